/*
 * The show state of a window that is not the layer's to open: a graphical program's first
 * top-level window (started directly or by the shell), or a console window whose terminal
 * has no option for the state. The window helper (quor-window-state, in libexec beside
 * the console host) asks the window manager for it; it is started detached and never
 * waited for.
 */
#ifndef QUOR_WINDOW_STATE_H
#define QUOR_WINDOW_STATE_H

#include <string>
#include <sys/types.h>

namespace host {

/* The state a window is asked for, from the SW_* value a start gives (anything but a
 * minimized or maximized one is normal). */
enum class window_show { normal, minimized, maximized };
window_show show_from_sw(int show);

/* For a graphical program just started as pid (pidfd: its pidfd, or -1 to open one; the
 * caller keeps its own), with the SW_* state show (-1: none given). Nothing for a normal
 * state; a trace line where the state cannot be had (no X display, no window manager). */
void request_program_window_state(pid_t pid, int pidfd, int show) noexcept;

/* For a console window about to open with the title given: the helper watches for a new
 * window of that title. Returns the helper's pidfd (the caller ends it if no window comes,
 * and closes it), or -1 when nothing was started. */
int request_titled_window_state(const std::string &title, int show);

} // namespace host

#endif /* QUOR_WINDOW_STATE_H */
