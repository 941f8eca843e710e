/*
 * console_probe: a program for the console window tests that writes down the console it
 * was given, then does what it is told.
 *
 *   console_probe OUT exit N   record, then exit with N
 *   console_probe OUT read     record, then read a line from standard input
 *   console_probe OUT wait     record, then wait for a signal
 *
 * The record goes to OUT (written aside and renamed, so a reader never sees half of it),
 * one "key=value" per line: argc, stdin_tty and stdout_tty (isatty), tty (ttyname of standard
 * input), ctty (the controlling terminal is standard input's terminal), term (TERM),
 * own_session (it leads a session), pid, sigign (ignored signals, hexadecimal), fds (the
 * open descriptors). What happens next goes to OUT.event the same way: "line=TEXT" for a
 * line read, "signal=N" for SIGHUP, SIGINT, SIGQUIT or SIGTERM, after which the probe
 * ends by that signal as it would without a handler.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "open_fds.h"

static char event_path[4096], event_tmp[4096];

/* Async-signal-safe: the signal handler writes through it too. */
static void write_event(const char *text, size_t len)
{
    int fd = open(event_tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0) {
            text += n;
            len -= static_cast<size_t>(n);
        }
    }
    close(fd);
    rename(event_tmp, event_path);
}

static void on_signal(int sig)
{
    char text[16] = "signal=";
    size_t n = 7;
    if (sig >= 10)
        text[n++] = static_cast<char>('0' + sig / 10);
    text[n++] = static_cast<char>('0' + sig % 10);
    text[n++] = '\n';
    write_event(text, n);
    signal(sig, SIG_DFL);
    raise(sig);
}

static std::string ignored_signals()
{
    FILE *f = fopen("/proc/self/status", "r");
    std::string value;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "SigIgn:", 7) == 0) {
            value = line + 7;
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\n") + 1);
        }
    if (f)
        fclose(f);
    return value;
}

/* The controlling terminal is the one on standard input: its session is ours. */
static bool ctty_is_stdin()
{
    pid_t sid = tcgetsid(0);
    return sid != -1 && sid == getsid(0);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 99;
    std::string out = argv[1], mode = argv[2];
    snprintf(event_path, sizeof event_path, "%s.event", argv[1]);
    snprintf(event_tmp, sizeof event_tmp, "%s.event.tmp", argv[1]);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        if (mode == "wait" || s == SIGHUP)
            signal(s, on_signal);

    const char *tty = ttyname(0), *term = getenv("TERM");
    std::string rec = "argc=" + std::to_string(argc) + "\n";
    rec += "stdin_tty=" + std::to_string(isatty(0)) + "\n";
    rec += "stdout_tty=" + std::to_string(isatty(1)) + "\n";
    rec += std::string("tty=") + (tty ? tty : "") + "\n";
    rec += "ctty=" + std::to_string(ctty_is_stdin()) + "\n";
    rec += std::string("term=") + (term ? term : "(unset)") + "\n";
    rec += "own_session=" + std::to_string(getsid(0) == getpid()) + "\n";
    rec += "pid=" + std::to_string(getpid()) + "\n";
    rec += "sigign=" + ignored_signals() + "\n";
    rec += "fds=" + open_fds() + "\n";
    std::string tmp = out + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f || fwrite(rec.data(), 1, rec.size(), f) != rec.size() || fclose(f) != 0 ||
        rename(tmp.c_str(), out.c_str()) != 0)
        return 98;

    if (mode == "exit")
        return argc > 3 ? atoi(argv[3]) : 0;
    if (mode == "read") {
        char line[1024];
        if (!fgets(line, sizeof line, stdin))
            return 97;
        std::string text = std::string("line=") + line;
        if (text.back() != '\n')
            text += '\n';
        write_event(text.data(), text.size());
        return 0;
    }
    for (;;)
        pause();
}
