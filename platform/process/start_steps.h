/*
 * The steps of a start that CreateProcessW and the shell's start share (process.cpp): the
 * program and its arguments, the working folder, the attributes, the options, the
 * standard handles; and the handles a finished start hands back. The console step and
 * the start itself are the caller's (launch/create_process.cpp).
 */
#ifndef QUOR_PROCESS_START_STEPS_H
#define QUOR_PROCESS_START_STEPS_H

#include "core/handles.h"
#include "process/child_start.h"

#include <windows.h>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

/* The program (the application name, else the line's first word) by its Unix name, then
 * the line's other words as its arguments; each step gives ERROR_SUCCESS or its code. */
DWORD resolve_program(LPCWSTR app_name, LPCWSTR cmd_line, spawn_request &req);
/* The working folder must be one: ERROR_DIRECTORY when it is missing or not a folder,
 * ERROR_FILENAME_EXCED_RANGE when its name is over the system's limit. */
DWORD check_directory(const std::string &unix_dir);
/* The DOS working folder (null: the caller's) into req.dir, checked as above. */
DWORD resolve_directory(LPCWSTR current_dir, spawn_request &req);
/* The extended start-up information: the machine the child runs as. */
DWORD read_attributes(DWORD flags, const STARTUPINFOW *startup_info, spawn_request &req);
/* Priority, console, handle inheritance and environment from the flags and arguments. */
void read_options(DWORD flags, BOOL inherit_handles, LPVOID environment, spawn_request &req);
/* STARTF_USESTDHANDLES: the child's descriptors 0 to 2, their objects held in `held`
 * until the start is over. */
void read_std_handles(const STARTUPINFOW &si, spawn_request &req,
                      std::vector<object_ref<object>> &held);

/* After a start that failed with `code` ERROR_FILE_NOT_FOUND: when the program is there,
 * a script whose interpreter is missing, a warn line names the interpreter (the code
 * stays exec's). */
void tell_missing_interpreter(const std::string &program, DWORD code);
/* The process object of a start, made (and entered as a pending_handle) before its child
 * is started, so that nothing is left to fail once the child runs; started_process fills
 * it in. Dropped unfilled, it reaps nothing. */
std::unique_ptr<object> unstarted_process();
void started_process(object *process, pid_t pid, int pidfd);
/* The thread object whose handle CreateProcessW hands back beside it. */
std::unique_ptr<object> new_thread_object();

} // namespace host

#endif /* QUOR_PROCESS_START_STEPS_H */
