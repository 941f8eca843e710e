/*
 * The Windows code for the errno of a failed process start, for every area that starts
 * processes (the shell's GIO launch as well as CreateProcessW): a process limit is a quota
 * (1816), a full descriptor table too many open files (4), only a failed allocation out of
 * memory (8); the rest as error_from_errno has them.
 */
#ifndef QUOR_START_ERROR_H
#define QUOR_START_ERROR_H

#include <windows.h>

namespace host {

DWORD error_from_create_errno(int err);

} // namespace host

#endif /* QUOR_START_ERROR_H */
