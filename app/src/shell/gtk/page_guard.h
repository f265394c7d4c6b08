#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quorvel::shell::gtk {

// Keeps a window's web view an application rather than a browser: it stays
// on `home_uri`'s origin (a dropped file, a link or a script that would take
// it elsewhere is refused, and so are new windows), it offers no browser
// context menu (text keeps Cut, Copy and Paste), and it loads `home_uri`
// again whenever its web process ends, so a dead page never stays on screen.
void guard_page(WebKitWebView* view, std::string home_uri);

}  // namespace quorvel::shell::gtk
