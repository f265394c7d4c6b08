#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "context/application_context.h"

namespace quorvel::app {

inline constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;

// Builds the application context from the embedded assets on a thread of its
// own with an 8 MiB stack, and waits for it. Fails with "unable to create
// thread with 8MiB stack: {reason}", or with the reason the context failed
// while it was being built.
std::expected<context::ApplicationContext, std::string> build_context_on_thread();

}  // namespace quorvel::app
