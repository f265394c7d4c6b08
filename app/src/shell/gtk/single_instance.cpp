#include "shell/gtk/single_instance.h"

#include <gtk/gtk.h>

#include "logging/log.h"
#include "logging/targets.h"

namespace quorvel::shell::gtk {

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& app_id) {
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  if (!g_application_id_is_valid(app_id.c_str())) {
    logging::warn(logging::targets::kShell, "the session bus cannot keep a second copy out: invalid application id {}",
                  app_id);
    instance->claim_by_lock();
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
    logging::warn(logging::targets::kShell, "the session bus cannot keep a second copy out: {}", error->message);
    g_error_free(error);
    g_clear_object(&instance->application_);
    instance->claim_by_lock();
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

void SingleInstance::claim_by_lock() {
  lock_ = app::InstanceLock::take();
  first_ = lock_->state() == app::InstanceLock::State::Held;
  unguarded_ = lock_->state() == app::InstanceLock::State::Unavailable;
}

SingleInstance::~SingleInstance() { g_clear_object(&application_); }

void SingleInstance::on_second_start(std::function<void()> handler) { on_second_start_ = std::move(handler); }

}  // namespace quorvel::shell::gtk
