/*
 * An X server of the tests' own (Xvfb on a display it picks itself, -displayfd), and the
 * X tools that read its windows back: xdotool to find a window by its title and type
 * into it, xprop and xwininfo for its state and size. DISPLAY is set for the test's
 * process and what it starts; nothing depends on a desktop the machine may have.
 *
 * Every wait has a generous limit and waits on the thing itself (the display number on a
 * pipe, xdotool's --sync search), so a loaded machine is slower, not failing.
 */
#ifndef QUOR_TESTS_X_SERVER_H
#define QUOR_TESTS_X_SERVER_H

#include "support/helper_server.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quortest {

/* Runs argv (searched on PATH) and returns its standard output; standard error is
 * dropped. *status gets the exit status when given. */
inline std::string capture(const std::vector<std::string> &args, int *status = nullptr)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int st = -1;
    while (pid > 0 && waitpid(pid, &st, 0) == -1 && errno == EINTR) {
    }
    if (status)
        *status = st;
    return text;
}

struct x_server {
    static constexpr int width = 1024, height = 768;
    helper_server server;
    std::string display;

    /* Starts Xvfb and sets DISPLAY; FALSE when it does not come up within 60 seconds. */
    bool start()
    {
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        /* -noreset: a server that resets when its last client leaves refuses the next one
         * for a moment, and tests connect and leave all the time. */
        std::string number = server.start(
            [&screen](int fd) {
                return std::vector<std::string>{"Xvfb",     "-displayfd", std::to_string(fd),
                                                "-noreset", "-nolisten",  "tcp",
                                                "-screen",  "0",          screen};
            },
            60000);
        if (number.empty())
            return false;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }
};

/* The first window whose title matches the regular expression, waiting up to 30 s for
 * it to appear; "" when none does. */
inline std::string find_window(const std::string &title_regex)
{
    std::string out =
        capture({"timeout", "30", "xdotool", "search", "--sync", "--name", title_regex});
    size_t end = out.find('\n');
    return end == std::string::npos ? std::string() : out.substr(0, end);
}

inline bool window_exists(const std::string &id)
{
    int status;
    capture({"xwininfo", "-id", id}, &status);
    return status == 0;
}

/* The terminal's process (from _NET_WM_PID), or -1. */
inline pid_t window_pid(const std::string &id)
{
    std::string out = capture({"xdotool", "getwindowpid", id});
    return out.empty() ? -1 : atoi(out.c_str());
}

/* A line of xwininfo's answer, e.g. "Width" -> "1024". */
inline std::string window_info(const std::string &id, const std::string &field)
{
    std::string out = capture({"xwininfo", "-id", id});
    size_t at = out.find("  " + field + ": ");
    if (at == std::string::npos)
        return std::string();
    at += field.size() + 4;
    return out.substr(at, out.find('\n', at) - at);
}

inline std::string window_property(const std::string &id, const std::string &name)
{
    return capture({"xprop", "-id", id, name});
}

/* Focuses the window and types text into it as a keyboard would. */
inline void type_into(const std::string &id, const std::string &text)
{
    capture({"xdotool", "windowfocus", "--sync", id});
    if (!text.empty())
        capture({"xdotool", "type", "--delay", "20", text});
}

inline void press_keys(const std::string &id, const std::string &keys)
{
    capture({"xdotool", "windowfocus", "--sync", id});
    capture({"xdotool", "key", keys});
}


/* The windows that are children of the root, each as "id name" (xwininfo's words). */
inline std::vector<std::string> top_level_windows()
{
    std::vector<std::string> windows;
    std::string out = capture({"xwininfo", "-root", "-children"});
    size_t at = out.find("child");
    if (at == std::string::npos)
        return windows;
    at = out.find('\n', at);
    while (at != std::string::npos && at + 1 < out.size()) {
        size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, 2, "0x") == 0)
            windows.push_back(line.substr(first));
        at = end;
    }
    return windows;
}

} // namespace quortest

#endif /* QUOR_TESTS_X_SERVER_H */
