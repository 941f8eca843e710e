/*
 * _wexecv (process.h): the running program replaced by another in the same process.
 *
 * On Windows the runtime library emulates this with a new process and an exit; a Unix
 * host can do it for real, and that is the point of asking for it: the pid stays, so a
 * parent that waits (a launcher with /wait, a console host that keeps the window open
 * while its program lives) now waits for the new program and reads its exit status.
 *
 * The new program starts as a child of CreateProcessW would (child_start.cpp): with the
 * signal dispositions this process inherited, not with what it changed since (an
 * ignored CTRL+C), no signal blocked, the Unix environment as this process received it.
 * When exec fails, all of that is put back as it was and the call returns -1.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "files/names.h"
#include "process/binarytype.h"
#include "process/child_setup.h"
#include "process/child_start.h"
#include "text/text.h"

#include <process.h>
#include <quor/debug.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace {

DWORD exec_error(int err, const std::string &program)
{
    if (err == ENOENT && !host::parent_dir_exists(program))
        return ERROR_PATH_NOT_FOUND;
    return host::error_from_errno(err);
}

} // namespace

intptr_t _wexecv(const WCHAR *cmdname, const WCHAR *const *argv) try {
    HOST_TRACE("(%s, %s)\n", debugstr_w(cmdname), argv ? debugstr_w(argv[0]) : "NULL");
    if (!cmdname || !argv || !argv[0]) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    host::result<std::string> unix_name = host::unix_name_of(cmdname);
    if (!unix_name) {
        errno = ENOENT;
        SetLastError(unix_name.code);
        return -1;
    }
    const std::string &program = unix_name.value;
    std::vector<std::string> args;
    for (const WCHAR *const *a = argv; *a; ++a)
        args.push_back(host::utf16_to_utf8(*a));
    std::vector<char *> ptrs;
    for (std::string &a : args)
        ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);

    /* Saved first, so that a failed exec leaves the process as it was: the kernel's records
     * whole, since set_dispositions resets the C library's own signals too. */
    host::kernel_sigaction saved[65] = {};
    bool have[65] = {};
    fflush(nullptr);
    /* Nothing may run a handler of this program once its dispositions are changed. */
    uint64_t old = host::block_all_signals();
    for (int s = 1; s <= 64; ++s)
        have[s] = syscall(SYS_rt_sigaction, s, nullptr, &saved[s], sizeof(uint64_t)) == 0;
    host::set_dispositions(host::inherited_ignored_signals());
    host::set_signal_mask(0);
    execve(program.c_str(), ptrs.data(), environ);
    int err = errno;

    host::block_all_signals();
    for (int s = 1; s <= 64; ++s)
        if (have[s] && s != SIGKILL && s != SIGSTOP)
            syscall(SYS_rt_sigaction, s, &saved[s], nullptr, sizeof(uint64_t));
    host::set_signal_mask(old);
    HOST_TRACE("exec of %s failed: %s\n", program.c_str(), strerror(err));
    SetLastError(exec_error(err, program));
    errno = err;
    return -1;
} HOST_GUARD(intptr_t(-1))
