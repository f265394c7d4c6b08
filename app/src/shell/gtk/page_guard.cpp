/*
 * Installs three WebKit signal handlers on a window's web view so it only ever shows the
 * application's own pages. The navigation and crash handlers share one heap Guard holding the home
 * address and its origin; the context-menu handler needs no data. Navigation decisions are
 * accepted only for same-origin navigation actions, every other request decision is ignored, and
 * responses are left to WebKit. After the web process ends, the page loads the home address again,
 * and browser entries are stripped from context menus before they show.
 */
#include "shell/gtk/page_guard.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "logging/log.h"
#include "logging/targets.h"
#include "shell/access_control.h"
#include "util/quoted.h"

namespace quorvel::shell::gtk {
namespace {

// Filled once by guard_page: home_uri is what a crashed page reloads, and home_origin is computed
// once so each navigation decision costs only one origin_of call on the target.
struct Guard {
  std::string home_uri;
  std::string home_origin;
};

// Turns the termination reason into the phrase completing the log line; a reason not listed here
// reads "ended".
std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by the program";
  }
  return "ended";
}

// The page's state lives in the program: a fresh load asks for it, as at start.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  const auto* guard = static_cast<const Guard*>(data);
  logging::warn(logging::targets::kShell, "web-process-terminated: the page's web process {}; loading the page again",
                termination_reason(reason));
  webkit_web_view_load_uri(view, guard->home_uri.c_str());
}

// Returning TRUE means the decision was settled here, while FALSE hands it to WebKit's default
// policy. New-window requests are not navigation actions, so they fall through to the ignore
// branch.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;  // every response comes from the app's own scheme
  }
  const auto* guard = static_cast<const Guard*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without a URI becomes an empty target, so it is never dereferenced and is still
  // logged.
  const std::string_view target = uri == nullptr ? "" : uri;
  // Addresses the page means to open go through the shell's "open" command.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin_of(target) == guard->home_origin) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  logging::warn(logging::targets::kShell, "navigation to {} refused: the window shows only the application",
                util::quoted(target));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Separators survive only in editable contexts, and the second pass below trims them. Elsewhere
// only Copy stays, so a menu of Back, Copy and Reload over selected text keeps just Copy.
bool is_kept(WebKitContextMenuItem* item, bool editable) {
  if (webkit_context_menu_item_is_separator(item)) {
    return editable;
  }
  constexpr std::array kEditing = {WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                   WEBKIT_CONTEXT_MENU_ACTION_PASTE,  WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                                   WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
  const auto action = webkit_context_menu_item_get_stock_action(item);
  if (!editable) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
  }
  return std::ranges::find(kEditing, action) != kEditing.end();
}

// Only what edits text stays: a text field keeps Cut, Copy and Paste, a
// selection keeps Copy, and everything else (Back, Reload, Inspect...) goes.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
  // Items are collected first and removed afterwards, because removing them inside the walk would
  // change the list being walked.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (!is_kept(item, editable)) {
      dropped.push_back(item);
    }
  }
  for (auto* item : dropped) {
    webkit_context_menu_remove(menu, item);
  }
  // Separators left at either end or side by side.
  std::vector<WebKitContextMenuItem*> loose;
  // after_item records that a real item has been seen; pending is a separator following an item,
  // kept only if another item follows it. For Sep, Cut, Sep, Sep, Paste, Sep, the first Sep goes
  // (nothing before it), the fourth goes (one is already pending), Paste clears pending, and the
  // last Sep goes after the loop, leaving Cut, Sep, Paste.
  bool after_item = false;
  WebKitContextMenuItem* pending = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      after_item = true;
      pending = nullptr;
    } else if (!after_item || pending != nullptr) {
      loose.push_back(item);
    } else {
      pending = item;
    }
  }
  if (pending != nullptr) {
    loose.push_back(pending);
  }
  for (auto* item : loose) {
    webkit_context_menu_remove(menu, item);
  }
  // TRUE stops WebKit from showing a menu with nothing left in it; FALSE shows the trimmed menu.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void guard_page(WebKitWebView* view, std::string home_uri) {
  // The Guard is owned by the view's data entry and deleted by the lambda when the view is
  // finalized, so it outlives every signal emission from that view.
  auto* guard = new Guard{home_uri, origin_of(home_uri)};
  g_object_set_data_full(G_OBJECT(view), "quorvel-page-guard", guard,
                         [](gpointer data) { delete static_cast<Guard*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), guard);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace quorvel::shell::gtk
