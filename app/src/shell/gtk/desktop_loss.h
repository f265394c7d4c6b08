#pragma once

namespace quorvel::shell::gtk {

// When the X server or the session bus goes away the desktop session is
// over: log one ERROR line that says which, then end the process with status
// 1 (without this the toolkit ends it silently). Call once, after GTK is
// initialised, on the main thread.
void end_with_the_desktop();

}  // namespace quorvel::shell::gtk
