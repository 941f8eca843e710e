/*
 * The runtime library's process calls beyond the start-up code: _wexecv.
 *
 *     const WCHAR *argv[] = {u"/bin/sh", u"-c", u"exit 3", nullptr};
 *     _wexecv(u"\\\\?\\unix/bin/sh", argv);   // returns only when the exec failed
 */
#ifndef QUOR_PROCESS_H
#define QUOR_PROCESS_H

#include <windows.h>

#include <cstdint>

extern "C++" {

/* Replaces the running program with cmdname (a DOS name or \\?\unix + a Unix name), in
 * the same process: same pid, descriptors that are not close-on-exec, terminal and
 * environment, so whoever waits for this process now waits for that program. argv is
 * the program's whole argument vector, argv[0] included, ended by a null entry. Signal
 * dispositions are those the process inherited when it started, as for CreateProcessW's
 * children. Returns -1 when the exec fails, with errno and the last error (the codes
 * of CreateProcessW: 2, 3, 5, 193, 206, 8) set, and the process as it was. */
intptr_t _wexecv(const WCHAR *cmdname, const WCHAR *const *argv);

} /* extern "C++" */

#endif /* QUOR_PROCESS_H */
