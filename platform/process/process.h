/*
 * Process handles for the other areas of the layer (process/process.cpp).
 */
#ifndef QUOR_PROCESS_PROCESS_H
#define QUOR_PROCESS_PROCESS_H

#include "core/errors.h"

#include <windows.h>

namespace host {

/* A process handle for a child that someone else started (the shell's GIO launch), or
 * ERROR_INVALID_PARAMETER when the pid names no process. */
result<HANDLE> process_handle_for_pid(int pid);

} // namespace host

#endif /* QUOR_PROCESS_PROCESS_H */
