#include "context/page_api_scripts.h"

namespace quorvel::context {
namespace {

// The page bridge, window.__QUORVEL__. Its protocol with the shell:
//
// Page to program. core.invoke(cmd, args) posts the object {cmd, args} (args
// defaults to {}) to the WebKit script message handler "quorvel", registered
// with reply. The shell answers with the command's JSON result as text, which
// invoke parses and resolves with (a value that WebKit carries across itself
// loses the key order the program wrote), or with an error message, which
// WebKit hands to the page as a rejected Error; invoke then rejects with that
// message as a plain string.
//
// Subscriptions. event.listen(name, handler) invokes "plugin:event|listen"
// with {event: name, handler: id}, id a number unique within the page. Once
// that is answered the handler is registered and the promise resolves to an
// unlisten function, which drops the handler and invokes
// "plugin:event|unlisten" with {event: name, eventId: id}. A refused listen
// rejects like any invoke and registers nothing.
//
// Program to page. The shell evaluates
//   window.__QUORVEL__.__deliver(NAME, PAYLOAD)
// with NAME the event name and PAYLOAD the payload's compact JSON text, both
// written as JavaScript string literals. Every handler of that event is called
// with {event: NAME, payload: JSON.parse(PAYLOAD)}.
constexpr std::string_view core_bridge = R"js((() => {
  if (window.__QUORVEL__) return;

  async function invoke(cmd, args = {}) {
    let reply;
    try {
      reply = await window.webkit.messageHandlers.quorvel.postMessage({ cmd, args });
    } catch (err) {
      throw err instanceof Error ? err.message : err;
    }
    return JSON.parse(reply);
  }

  const listeners = new Map();
  let nextHandlerId = 1;

  async function listen(event, handler) {
    const id = nextHandlerId++;
    await invoke("plugin:event|listen", { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      listeners.get(event)?.delete(id);
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
  }

  function deliver(event, payloadJson) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const payload = JSON.parse(payloadJson);
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event, payload });
      } catch (err) {
        console.error(err);
      }
    }
  }

  Object.defineProperty(window, "__QUORVEL__", {
    value: { core: { invoke }, event: { listen }, __deliver: deliver },
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)js";

constexpr std::string_view notification_bridge = R"js((() => {
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  const { invoke } = bridge.core;
  bridge.notification = {
    isPermissionGranted: () => invoke("plugin:notification|is_permission_granted"),
    requestPermission: () => invoke("plugin:notification|request_permission"),
    sendNotification: (options) => invoke("plugin:notification|notify", { options }),
  };
})();
)js";

constexpr std::string_view shell_bridge = R"js((() => {
  const bridge = window.__QUORVEL__;
  if (!bridge) return;
  const { invoke } = bridge.core;
  bridge.shell = {
    open: (path, openWith) => invoke("plugin:shell|open", { path, with: openWith }),
  };
})();
)js";

}  // namespace

std::array<std::string_view, 3> page_api_scripts() { return {core_bridge, notification_bridge, shell_bridge}; }

}  // namespace quorvel::context
