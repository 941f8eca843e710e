/*
 * New consoles (see new_console.h). Without a window the child's console is a session of
 * its own: it keeps the standard handles and no longer receives the terminal's CTRL+C or
 * hang-up.
 */
#include "console/new_console.h"

#include "host.h"

#include <unistd.h>

namespace host {

new_console::~new_console()
{
    if (tty >= 0)
        close(tty);
    if (host >= 0)
        close(host);
}

bool open_new_console(const std::string &, const WCHAR *, int, new_console &out)
{
    out.tty = -1;
    out.host = -1;
    out.term.clear();
    return true;
}

void attach_new_console(new_console &console, int)
{
    if (console.tty >= 0)
        close(console.tty);
    if (console.host >= 0)
        close(console.host);
    console.tty = console.host = -1;
}

} // namespace host
