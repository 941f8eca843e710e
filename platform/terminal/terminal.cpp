/*
 * Finding and starting the terminal emulator of a new console's window (terminal.h).
 *
 * A terminal is known by the base name of the program it resolves to, symbolic links
 * followed, so Debian's x-terminal-emulator (an alternative: a chain of links) takes the
 * options of whatever it points at. lxterm and uxterm are xterm's wrappers. Terminals
 * that normally hand the window to a server of theirs and exit at once are asked to stay
 * (xfce4-terminal --disable-server, gnome-terminal --wait, konsole --nofork): the layer
 * watches the terminal's process to fall back at once when it dies before its console
 * host connects. Any other terminal gets what Debian promises for x-terminal-emulator:
 * -T title -e command.
 *
 * The terminal outlives the start by design, so it must not carry anything of the
 * caller's: a pipe the caller's caller reads would stay open for the window's lifetime.
 * It gets /dev/null for its standard handles and no other descriptor.
 */
#include "terminal/terminal.h"

#include <windows.h>

#include "core/environment.h"
#include "process/child_setup.h"

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

struct terminal_words {
    const char *kind;
    const char *title_option; /* a word before the title, or null */
    const char *title_prefix; /* glued to the title */
    const char *minimized;    /* null: no such option */
    const char *maximized;
    const char *stay;         /* keeps the terminal's process alive with its window, or null */
    const char *run;          /* the command's words follow */
};

const terminal_words known_terminals[] = {
    {"xterm", "-T", "", "-iconic", "-maximized", nullptr, "-e"},
    {"xfce4-terminal", nullptr, "--title=", "--minimize", "--maximize", "--disable-server", "-x"},
    {"gnome-terminal", nullptr, "--title=", nullptr, "--maximize", "--wait", "--"},
    {"konsole", "-p", "tabtitle=", nullptr, nullptr, "--nofork", "-e"},
};
const terminal_words promised = {"", "-T", "", nullptr, nullptr, nullptr, "-e"};

const char *const search_order[] = {"xterm", "xfce4-terminal", "gnome-terminal", "konsole"};

const terminal_words &words_of(const std::string &kind)
{
    for (const terminal_words &t : known_terminals)
        if (kind == t.kind)
            return t;
    return promised;
}

bool is_program(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

/* A name with a slash as it is; else the first program of that name on PATH. */
std::string resolve(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return is_program(name) ? name : std::string();
    std::string dirs = unix_getenv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_program(candidate))
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string kind_of(const std::string &program)
{
    std::string name = base_name(program);
    char *real = realpath(program.c_str(), nullptr);
    if (real) {
        name = base_name(real);
        free(real);
    }
    if (name == "lxterm" || name == "uxterm")
        return "xterm";
    for (const terminal_words &t : known_terminals)
        if (name == t.kind)
            return name;
    return std::string();
}

std::vector<std::string> split_words(const char *text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *p = text;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == 0)
                return words;
        } else {
            word += *p;
        }
    }
}

bool choose(const std::string &name, terminal_choice &out)
{
    out.program = resolve(name);
    if (out.program.empty())
        return false;
    out.kind = kind_of(out.program);
    return true;
}

} // namespace

terminal_lookup find_terminal(terminal_choice &out, std::string &wanted)
{
    out = terminal_choice();
    std::string configured = unix_getenv("QUORTERMINAL").value_or("");
    if (!configured.empty()) {
        std::vector<std::string> words = split_words(configured.c_str());
        if (words.size() == 1 && words[0] == "none")
            return terminal_lookup::off;
        if (!words.empty()) {
            wanted = words[0];
            if (!choose(words[0], out))
                return terminal_lookup::missing;
            out.words.assign(words.begin() + 1, words.end());
            return terminal_lookup::found;
        }
    }
    if (choose("x-terminal-emulator", out))
        return terminal_lookup::found;
    for (const char *name : search_order)
        if (choose(name, out))
            return terminal_lookup::found;
    wanted = "a terminal emulator";
    return terminal_lookup::missing;
}

window_show show_from_sw(int show)
{
    switch (show) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        return window_show::minimized;
    case SW_SHOWMAXIMIZED:
        return window_show::maximized;
    default:
        return window_show::normal;
    }
}

std::vector<std::string> terminal_command(const terminal_choice &t, const std::string &title,
                                          window_show show, const std::vector<std::string> &command,
                                          bool *show_honoured)
{
    const terminal_words &w = words_of(t.kind);
    std::vector<std::string> argv;
    argv.push_back(t.program);
    argv.insert(argv.end(), t.words.begin(), t.words.end());
    if (w.stay)
        argv.push_back(w.stay);
    if (w.title_option)
        argv.push_back(w.title_option);
    argv.push_back(w.title_prefix + title);
    const char *show_option = show == window_show::minimized   ? w.minimized
                              : show == window_show::maximized ? w.maximized
                                                               : nullptr;
    if (show_option)
        argv.push_back(show_option);
    *show_honoured = show == window_show::normal || show_option;
    argv.push_back(w.run);
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

namespace {

/* The terminal's side after the second fork: async-signal-safe calls only. */
[[noreturn]] void exec_terminal(char *const *argv)
{
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null < 0)
        _exit(127);
    for (int fd = 0; fd <= 2; ++fd)
        if (null != fd && dup2(null, fd) == -1)
            _exit(127);
    close_descriptors_from(3, nullptr, 0);
    set_dispositions(0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, environ);
    _exit(127);
}

bool write_all(int fd, const void *data, size_t len)
{
    ssize_t n;
    do
        n = write(fd, data, len);
    while (n == -1 && errno == EINTR);
    return n == static_cast<ssize_t>(len);
}

} // namespace

/*
 * The double fork: the middle process forks the terminal, reports its pid and waits for
 * the caller to let it go. While it waits, the terminal is its unreaped child, so the pid
 * cannot be reused and the caller's pidfd_open names the terminal for certain (even one
 * that has already exited). Then the middle process ends, the caller reaps it, and the
 * terminal belongs to init (or the nearest subreaper), never a zombie of the caller.
 */
int start_terminal(const std::vector<std::string> &args)
{
    if (__QUOR_IS_DEBUG_ON(TRACE, __quor_dbch___default)) {
        std::string line;
        for (const std::string &a : args)
            line += (line.empty() ? "" : " ") + a;
        TRACE("%s\n", line.c_str());
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int report[2], release[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(release, O_CLOEXEC) != 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        errno = err;
        return -1;
    }
    pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        close(release[1]); /* else the release below would never see its end */
        pid_t terminal = fork();
        if (terminal == 0)
            exec_terminal(argv.data());
        int result[2] = {terminal, terminal == -1 ? errno : 0};
        if (!write_all(report[1], result, sizeof result))
            _exit(1);
        char c;
        ssize_t n;
        do
            n = read(release[0], &c, 1);
        while (n == -1 && errno == EINTR);
        _exit(0);
    }
    int err = errno;
    close(report[1]);
    close(release[0]);
    int pidfd = -1;
    if (middle > 0) {
        int result[2] = {-1, EAGAIN};
        ssize_t n;
        do
            n = read(report[0], result, sizeof result);
        while (n == -1 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof result) && result[0] > 0) {
            pidfd = static_cast<int>(syscall(SYS_pidfd_open, result[0], 0));
            err = pidfd < 0 ? errno : 0;
        } else {
            err = n == static_cast<ssize_t>(sizeof result) ? result[1] : EAGAIN;
        }
    }
    close(release[1]);
    close(report[0]);
    if (middle > 0) {
        int status;
        while (waitpid(middle, &status, 0) == -1 && errno == EINTR) {
        }
    }
    errno = err;
    return pidfd;
}

} // namespace host
