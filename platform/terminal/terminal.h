/*
 * The terminal emulator of a new console's window: which one, its words for the title,
 * the show state and the command, and its start.
 */
#ifndef QUOR_TERMINAL_TERMINAL_H
#define QUOR_TERMINAL_TERMINAL_H

#include "desktop/window_state.h"

#include <string>
#include <vector>

namespace host {

struct terminal_choice {
    std::string program;            /* resolved, absolute */
    std::vector<std::string> words; /* leading words given with it in QUORTERMINAL */
    std::string kind;               /* the known terminal whose options it takes, or "" */
};

enum class terminal_lookup { found, off, missing };

/* QUORTERMINAL ("none": off), else x-terminal-emulator, else the known terminals on PATH
 * (xterm first). A Debian NAME.wrapper is known as NAME, and NAME is the program. On
 * missing, `wanted` names what was looked for. */
terminal_lookup find_terminal(terminal_choice &out, std::string &wanted);

/* The terminal's command line: its program and words, the words that keep it in a process
 * of its own, the title where it takes it as plain text (else a neutral one made from
 * `program`, or none), the show state (when it has an option for it; *show_honoured
 * says whether that option alone gives the window the state) and the command to run. */
std::vector<std::string> terminal_command(const terminal_choice &t, const std::string &title,
                                          const std::string &program, window_show show,
                                          const std::vector<std::string> &command,
                                          bool *show_honoured);

/* The title a command line carries when the real one is left to the escape sequence:
 * the program's base name in letters, digits and ._+ only ("console" when none is left). */
std::string neutral_title(const std::string &program);

/* Starts argv[0] detached from the caller: standard handles on /dev/null, no other
 * descriptor, a session of its own, default signals, and reparented (started by a middle
 * process that then ends) so it is never the caller's zombie. Returns a pidfd of the
 * terminal, or -1 with errno set (also when it could not be executed). */
int start_terminal(const std::vector<std::string> &argv);

} // namespace host

#endif /* QUOR_TERMINAL_TERMINAL_H */
