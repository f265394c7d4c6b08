#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "logging/log.h"
#include "logging/targets.h"
#include "util/os_error.h"

namespace quorvel::shell::gtk {
namespace {}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& app_id) {
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  if (!g_application_id_is_valid(app_id.c_str())) {
    logging::warn(logging::targets::kShell, "a second copy is not kept out: invalid application id {}", app_id);
    return instance;
  }
  // A GTK one, whose windows the desktop pairs with the application, when GTK
  // can start: registering one starts GTK, and ends the process without a
  // display. Without one the shell reports that itself, later.
  instance->application_ = gtk_init_check(nullptr, nullptr)
                               ? G_APPLICATION(gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS))
                               : g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(instance->application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<SingleInstance*>(data);
                     if (self->on_second_start_) {
                       self->on_second_start_();
                     }
                   }),
                   instance.get());
  GError* error = nullptr;
  if (!g_application_register(instance->application_, nullptr, &error)) {
    logging::warn(logging::targets::kShell, "a second copy is not kept out: {}", error->message);
    g_error_free(error);
    g_clear_object(&instance->application_);
    return instance;
  }
  auto* bus = g_application_get_dbus_connection(instance->application_);
  if (bus == nullptr) {
    // Registered without a session bus: nobody else can see this copy.
    g_clear_object(&instance->application_);
    instance->claim_by_lock();
    return instance;
  }
  if (g_application_get_is_remote(instance->application_)) {
    instance->first_ = false;
    g_application_activate(instance->application_);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return instance;
}

// The lock lasts as long as this process: the kernel lets it go with the
// descriptor, so a copy that crashed leaves no stale lock behind.
void SingleInstance::claim_by_lock() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || !std::filesystem::path(runtime).is_absolute()) {
    logging::warn(logging::targets::kShell, "a second copy is not kept out: no session bus and no XDG_RUNTIME_DIR");
    return;
  }
  const auto lock_path = std::filesystem::path(runtime) / "quorvel.lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    logging::warn(logging::targets::kShell, "a second copy is not kept out: cannot open {}: {}", lock_path.string(),
                  util::os_error_text(std::error_code(errno, std::generic_category())));
    return;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      first_ = false;
    } else {
      logging::warn(logging::targets::kShell, "a second copy is not kept out: cannot lock {}: {}", lock_path.string(),
                    util::os_error_text(std::error_code(errno, std::generic_category())));
    }
  }
}

SingleInstance::~SingleInstance() {
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
  }
  g_clear_object(&application_);
}

void SingleInstance::on_second_start(std::function<void()> handler) { on_second_start_ = std::move(handler); }

}  // namespace quorvel::shell::gtk
