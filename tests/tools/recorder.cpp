/*
 * recorder: a program for the process tests that writes down how it was started, then
 * ends the way it is told to.
 *
 * The record goes to the file named by RECORDER_OUT (written to a side file and renamed,
 * so a reader never sees half of it), or to standard output. One "key=value" per line:
 *   argc, then one "arg=" line per argument (backslash, line feed, carriage return and
 *   tab escaped as \\ \n \r \t); cwd; nice; pid; ppid; own_session (it leads a session);
 *   same_session and same_pgrp (as its parent's); fds (open descriptors, comma-
 *   separated); machine (uname -m); linux32 (the 32-bit personality is set); sigign and
 *   sigblk (the ignored and blocked signal masks, hexadecimal); grandchild (its pid);
 *   probe (the value of RECORDER_PROBE, or "(unset)"); parent_libs (the file names of
 *   the shared objects mapped in its parent, comma-separated, each once); tty_in and
 *   tty_out (the terminal on standard input and output, "" when none); ctty (it has a
 *   controlling terminal: /dev/tty opens); term (TERM, or "(unset)").
 *
 * What it does after the record, from the environment:
 *   RECORDER_GRANDCHILD=secs  first start a background grandchild that sleeps that long
 *                             (standard handles on /dev/null, nothing else open)
 *   RECORDER_SLEEP=secs       sleep that long
 *   RECORDER_SIGNAL=n         end by signal n
 *   RECORDER_EXIT=n           exit with n (default 0)
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "open_fds.h"

static std::string escape(const char *s)
{
    std::string out;
    for (; *s; ++s) {
        switch (*s) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += *s;
        }
    }
    return out;
}

static std::string status_field(const char *name)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return "";
    char line[256];
    std::string value;
    size_t n = strlen(name);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, name, n) == 0 && line[n] == ':') {
            const char *v = line + n + 1;
            while (*v == ' ' || *v == '\t')
                ++v;
            value = v;
            while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
                value.pop_back();
            break;
        }
    }
    fclose(f);
    return value;
}

static std::string parent_libs(pid_t ppid)
{
    std::string path = "/proc/" + std::to_string(ppid) + "/maps";
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return "";
    std::string out;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        const char *slash = strrchr(line, '/');
        if (!slash || !strstr(slash, ".so"))
            continue;
        std::string name(slash + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        if (("," + out + ",").find("," + name + ",") == std::string::npos)
            out += (out.empty() ? "" : ",") + name;
    }
    fclose(f);
    return out;
}

static std::string tty_name(int fd)
{
    const char *name = ttyname(fd);
    return name ? escape(name) : "";
}

/* Opened after the descriptors are listed, and closed at once, so fds stays true. */
static bool has_controlling_terminal()
{
    int fd;
    do
        fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

static int env_int(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

int main(int argc, char **argv)
{
    pid_t grandchild = 0;
    int grand_secs = env_int("RECORDER_GRANDCHILD", 0);
    if (grand_secs > 0) {
        grandchild = fork();
        if (grandchild == 0) {
            int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd)
                dup2(null, fd);
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            sleep(static_cast<unsigned>(grand_secs));
            _exit(0);
        }
    }

    std::string rec;
    rec += "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        rec += "arg=" + escape(argv[i]) + "\n";
    char cwd[4096];
    rec += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? escape(cwd) : "?") + "\n";
    errno = 0;
    rec += "nice=" + std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n";
    pid_t ppid = getppid();
    rec += "pid=" + std::to_string(getpid()) + "\n";
    rec += "ppid=" + std::to_string(ppid) + "\n";
    rec += "own_session=" + std::to_string(getsid(0) == getpid()) + "\n";
    rec += "same_session=" + std::to_string(getsid(0) == getsid(ppid)) + "\n";
    rec += "same_pgrp=" + std::to_string(getpgid(0) == getpgid(ppid)) + "\n";
    rec += "fds=" + open_fds() + "\n";
    struct utsname u;
    rec += std::string("machine=") + (uname(&u) == 0 ? u.machine : "?") + "\n";
    rec += "linux32=" + std::to_string((personality(0xffffffff) & PER_MASK) == PER_LINUX32) + "\n";
    rec += "sigign=" + status_field("SigIgn") + "\n";
    rec += "sigblk=" + status_field("SigBlk") + "\n";
    rec += "grandchild=" + std::to_string(grandchild) + "\n";
    rec += "parent_libs=" + parent_libs(ppid) + "\n";
    rec += "tty_in=" + tty_name(0) + "\n";
    rec += "tty_out=" + tty_name(1) + "\n";
    rec += "ctty=" + std::to_string(has_controlling_terminal()) + "\n";
    const char *term = getenv("TERM");
    rec += std::string("term=") + (term ? escape(term) : "(unset)") + "\n";
    const char *probe = getenv("RECORDER_PROBE");
    rec += std::string("probe=") + (probe ? escape(probe) : "(unset)") + "\n";

    const char *out = getenv("RECORDER_OUT");
    if (out && *out) {
        std::string tmp = std::string(out) + ".tmp";
        FILE *f = fopen(tmp.c_str(), "w");
        if (!f || fwrite(rec.data(), 1, rec.size(), f) != rec.size() || fclose(f) != 0 ||
            rename(tmp.c_str(), out) != 0) {
            perror("recorder");
            return 99;
        }
    } else {
        fwrite(rec.data(), 1, rec.size(), stdout);
        fflush(stdout);
    }

    int secs = env_int("RECORDER_SLEEP", 0);
    if (secs > 0)
        sleep(static_cast<unsigned>(secs));
    int sig = env_int("RECORDER_SIGNAL", 0);
    if (sig > 0) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return env_int("RECORDER_EXIT", 0);
}
