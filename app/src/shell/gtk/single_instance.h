#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::shell::gtk {

// The one copy of the program in a desktop session. The first copy owns the
// application's name on the session bus; a later start finds it there, asks
// it to show itself and learns that it is not the first. Without a session
// bus a lock file in XDG_RUNTIME_DIR keeps the second copy out instead.
class SingleInstance {
 public:
  // Claims the session for the application `app_id` (a bus name). When the
  // claim cannot be checked (no bus and no runtime folder, or the bus refuses)
  // this copy counts as the first, with a warning logged.
  static std::unique_ptr<SingleInstance> claim(const std::string& app_id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False in a second copy, which has already asked the first to show itself.
  bool first() const { return first_; }
  // The application registered on the session bus; null without one.
  GApplication* application() const { return application_; }
  // Runs `handler` on the main thread each time a later start asks.
  void on_second_start(std::function<void()> handler);

 private:
  SingleInstance() = default;
  void claim_by_lock();

  bool first_ = true;
  GApplication* application_ = nullptr;
  int lock_fd_ = -1;
  std::function<void()> on_second_start_;
};

}  // namespace quorvel::shell::gtk
