/*
 * A new console for a child started with CREATE_NEW_CONSOLE: on a desktop, a terminal
 * window whose terminal the layer's console host hands back to the starting process;
 * elsewhere (or when no window can be had) nothing, and the child gets a session of its
 * own on the caller's standard handles.
 *
 * The start itself is CreateProcessW's (launch/create_process.cpp): it starts the child as
 * every direct start is started, with `tty` (when there is one) as its controlling
 * terminal and standard handles and `term` as its TERM, then gives the child's pidfd to
 * the console host, which keeps the window open while the child lives.
 */
#ifndef QUOR_NEW_CONSOLE_H
#define QUOR_NEW_CONSOLE_H

#include <windows.h>

#include <string>

namespace host {

struct new_console {
    int tty = -1;     /* the window's terminal (close-on-exec), or -1: no window */
    std::string term; /* the window's TERM; empty keeps the caller's */
    int host = -1;    /* the connection to the console host, which takes the child's pidfd */
    bool graphical = false; /* a graphical program on a desktop: no window of ours */

    new_console() = default;
    new_console(const new_console &) = delete;
    new_console &operator=(const new_console &) = delete;
    ~new_console();
};

/* Opens a window for a start whose program (its Unix name, already resolved) is checked
 * before anything is shown. Returns the code only when the program cannot be started at
 * all (no window was opened); ERROR_SUCCESS otherwise, with out.tty -1 when
 * the child is to get a session of its own instead of a window (out.graphical set when
 * that is because it is a graphical program on a desktop). `title` is the window's
 * title (null: the application's name), `show` the SW_* state (or -1: none given). */
DWORD open_new_console(const std::string &unix_program, const WCHAR *title, int show,
                      new_console &out);
/* After the child has started: the console host gets its pidfd, and out's descriptors
 * are closed. */
void attach_new_console(new_console &console, int pidfd);


} // namespace host

#endif /* QUOR_NEW_CONSOLE_H */
