/*
 * Builds the application context on a thread with an 8 MiB stack and waits for it. Its failures
 * become one error text: the thread did not start, the build threw, no context was placed, or the
 * built context's access control holds an error.
 */
#include "app/context_thread.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "context/embedded_asset_data.h"
#include "platform/sized_thread.h"
#include "util/os_error.h"

namespace quorvel::app {

std::expected<context::ApplicationContext, std::string> build_context_on_thread() {
  std::optional<context::ApplicationContext> place;
  std::string failure;
  const auto ran = platform::run_on_sized_thread(kContextThreadStackBytes, [&] {
    // Nothing thrown may leave the thread; memory running out is the only
    // thing that can throw here.
    try {
      context::build_generated_context_thunk(context::embedded_asset_source(), place);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!ran) {
    return std::unexpected(
        fmt::format("unable to create thread with 8MiB stack: {}", util::os_error_text(ran.error())));
  }
  if (place && !place->access_control) {
    failure = place->access_control.error();
  }
  // An empty place with no exception text still fails, with an empty reason after the colon.
  if (!place || !failure.empty()) {
    return std::unexpected(fmt::format("the application context failed while it was being created: {}", failure));
  }
  return std::move(*place);
}

}  // namespace quorvel::app
