/*
 * The shell's direct start of a program (launch/create_process.cpp).
 */
#ifndef QUOR_LAUNCH_LAUNCH_H
#define QUOR_LAUNCH_LAUNCH_H

#include "core/errors.h"

#include <windows.h>

#include <string>
#include <vector>

namespace host {

/* Starts a program like CreateProcessW: Unix name, arguments, working directory (Unix name
 * or empty), creation flags (CREATE_NEW_CONSOLE gives it a console of its own; without
 * it, it shares the caller's) and the SW_* show state of a new console's window (-1:
 * none). Returns a process HANDLE, or the code CreateProcessW would fail with. */
result<HANDLE> start_process(const std::string &unix_program,
                             const std::vector<std::string> &argv, const std::string &unix_dir,
                             DWORD flags, int show);

} // namespace host

#endif /* QUOR_LAUNCH_LAUNCH_H */
