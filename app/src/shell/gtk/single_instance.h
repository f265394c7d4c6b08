#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/instance_lock.h"

namespace quorvel::shell::gtk {

// The one copy of the program in a desktop session. The first copy owns the
// application's name on the session bus; a later start finds it there, asks
// it to show itself and learns that it is not the first. Without a session
// bus a lock file keeps the second copy out instead (app::InstanceLock).
class SingleInstance {
 public:
  // Claims the session for the application `app_id` (a bus name). When the
  // bus cannot be used (there is none, it refuses, or the id is not valid) a
  // lock file decides; when no lock file can be had either, this copy is
  // unguarded, with a warning logged.
  static std::unique_ptr<SingleInstance> claim(const std::string& app_id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False in a second copy, which has already asked the first to show itself.
  bool first() const { return first_; }
  // True when nothing could keep a second copy out: this copy must not run,
  // since two would hear every finished task twice.
  bool unguarded() const { return unguarded_; }
  // The application registered on the session bus; null without one.
  GApplication* application() const { return application_; }
  // Runs `handler` on the main thread each time a later start asks.
  void on_second_start(std::function<void()> handler);

 private:
  SingleInstance() = default;
  void claim_by_lock();

  bool first_ = true;
  bool unguarded_ = false;
  GApplication* application_ = nullptr;
  std::optional<app::InstanceLock> lock_;
  std::function<void()> on_second_start_;
};

}  // namespace quorvel::shell::gtk
