/*
 * QuorGetLoginShellW (quorunix.h): the user's login shell from the password database.
 *
 * Asked by the real user id, as login and su do, through getpwuid_r (the database may
 * be files, LDAP or anything NSS is configured for; the reentrant call keeps another
 * thread's lookup from overwriting the answer). No entry, or an entry with an empty
 * shell field, is no shell at all: what to use instead is the caller's choice (login
 * itself takes /bin/sh).
 */
#include "core/guard.h"
#include "text/text.h"

#include <quor/debug.h>
#include <quorunix.h>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

QUOR_DEFAULT_DEBUG_CHANNEL(environment);

DWORD QuorGetLoginShellW(LPWSTR buffer, DWORD size) try {
    HOST_TRACE("(%p, %u)\n", buffer, size);
    std::vector<char> scratch(4096);
    struct passwd entry, *found = nullptr;
    int err;
    while ((err = getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    if (err || !found || !found->pw_shell || !*found->pw_shell) {
        if (err && err != ENOENT && err != ESRCH)
            HOST_TRACE("password database: %s\n", strerror(err));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::u16string shell = host::utf8_to_utf16(found->pw_shell);
    if (!buffer)
        size = 0;
    if (size <= shell.size())
        return DWORD(shell.size() + 1);
    std::memcpy(buffer, shell.data(), shell.size() * sizeof(WCHAR));
    buffer[shell.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(shell.size());
} HOST_GUARD(DWORD(0))
