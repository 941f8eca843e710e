/*
 * The process entry: turns the Unix argument vector and environment into wide strings and
 * calls the program's wmain; a return from it ends the process through exit with that
 * value, as the Windows runtime does (atexit handlers run, the streams are flushed).
 *
 * The arguments arrive already split by the Unix shell, so they are taken word for word:
 * no re-splitting, no wildcard expansion. Their bytes become UTF-16 losslessly (bytes that
 * are not UTF-8 become U+DC80..U+DCFF), so a name survives the trip back to the file
 * system. The converted vectors live until the process ends.
 *
 * A standard descriptor that the caller left closed is held by a placeholder, so that
 * nothing opened later takes its number and receives what was meant for it.
 *
 * Signal state is inherited across exec; the launcher must be able to wait for what it
 * starts, so an inherited "ignore" for SIGCHLD (children would be reaped by the kernel
 * before anyone waits) is put back to the default, and an inherited blocked mask is
 * cleared. SIGPIPE is ignored: a write to a pipe whose reader has gone fails as that
 * write's error, as on Windows, instead of ending the launcher with a signal that would
 * replace its exit code. Programs it starts get the default back (CreateProcessW resets
 * every ignored signal, the shell's child setup resets SIGPIPE).
 */
#include <windows.h>

#include "host.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

int wmain(int argc, WCHAR **argv, WCHAR **envp);

namespace {

WCHAR *wide_copy(const char *s)
{
    std::u16string w = host::utf8_to_utf16(std::string_view(s, strlen(s)));
    WCHAR *copy = new WCHAR[w.size() + 1];
    memcpy(copy, w.data(), w.size() * sizeof(WCHAR));
    copy[w.size()] = 0;
    return copy;
}

WCHAR **wide_vector(char **v, int count)
{
    WCHAR **out = new WCHAR *[static_cast<size_t>(count) + 1];
    for (int i = 0; i < count; i++)
        out[i] = wide_copy(v[i]);
    out[count] = nullptr;
    return out;
}

void reset_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

int main(int argc, char **argv, char **envp)
{
    host::hold_closed_std_streams();
    reset_signals();
    int envc = 0;
    while (envp && envp[envc])
        envc++;
    WCHAR **wargv = wide_vector(argv, argc);
    WCHAR **wenvp = wide_vector(envp, envc);
    exit(wmain(argc, wargv, wenvp));
}
