/*
 * elvet starting a graphical program on a desktop of the test's own (Xvfb, xterm as the
 * terminal, openbox where a state is asked for, the real xlogo): no window of ours beside
 * the program's, waiting and the exit code as for any start, a session of the program's
 * own, the trace line that names the rule; /max and /min on the program's own window
 * (also one a child of it opens, and a document's application), a trace line where no
 * window manager or no X display can give the state, the window helper that
 * holds nothing of the caller's, and a console window that xterm maximizes for real.
 */
#include "support/desktop_fixture.h"
#include "support/hermetic_desktop.h"
#include "support/proc_table.h"
#include "support/process_support.h"
#include "support/run_program.h"
#include "support/window_manager.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <vector>

using namespace quortest;

namespace {

class GraphicalE2E : public desktop_fixture {
protected:
    window_manager wm;

    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/xlogo", X_OK), 0) << "x11-apps is a test dependency";
        desktop_fixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *d : {"data", "data/applications", "share", "run"})
            mkdir((tmp / d).c_str(), 0700);
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (tmp / "share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        setenv("PATH", (tmp.path + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override
    {
        desktop_fixture::TearDown();
        for (const char *v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR"})
            unsetenv(v);
    }
    void start_window_manager()
    {
        mkdir((tmp / "config").c_str(), 0700);
        ASSERT_TRUE(wm.start(tmp / "config")) << "openbox did not start";
    }
    /* A program that a desktop entry of the test's own calls graphical. */
    std::string graphical_script(const std::string &name, const std::string &body)
    {
        std::string path = tmp / name;
        write_file(path, "#!/bin/sh\n" + body, 0755);
        write_file(tmp / "data/applications" + ("/" + name + ".desktop"),
                   "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + path +
                       "\nTerminal=false\n");
        return path;
    }
    /* The pid the first group of pattern finds in the trace, or -1. */
    pid_t traced_pid(const std::string &pattern)
    {
        std::smatch m;
        std::string text = err();
        if (!std::regex_search(text, m, std::regex(pattern)))
            return -1;
        pid_t pid = atoi(m[1].str().c_str());
        watch(pid);
        return pid;
    }
    /* The pid the process channel's trace gives for the started program, or -1. */
    pid_t started_pid() { return traced_pid("started pid ([0-9]+)"); }
};

TEST_F(GraphicalE2E, OpensNoWindowButTheProgramsOwn)
{
    /* What a user types: elvet xlogo */
    EXPECT_EQ(finish(spawn_elvet({"xlogo"}, "trace+console,trace+process")), 0) << err();
    pid_t program = started_pid();
    ASSERT_GT(program, 0) << err();
    std::string window = find_window("^xlogo$");
    ASSERT_FALSE(window.empty()) << "xlogo's window did not appear";
    /* A terminal window would have been there before elvet returned: it waits for it. */
    std::vector<std::string> windows = top_level_windows();
    ASSERT_EQ(windows.size(), 1u) << "windows: " << windows.size() << "\n" << err();
    EXPECT_NE(windows[0].find("\"xlogo\""), std::string::npos) << windows[0];
    EXPECT_NE(err().find("/usr/bin/xlogo: links libX11.so.6: graphical"), std::string::npos)
        << err();
    EXPECT_EQ(getsid(program), program) << "the program shares the caller's session";
}

TEST_F(GraphicalE2E, WaitStillWaitsAndPassesTheExitCodeOn)
{
    running_program elvet = spawn_elvet({"/wait", "xlogo"}, "trace+process");
    ASSERT_FALSE(find_window("^xlogo$").empty()) << err();
    pid_t program = started_pid();
    ASSERT_GT(program, 0) << err();
    EXPECT_EQ(getsid(program), program);
    EXPECT_NE(getsid(program), getsid(0));
    EXPECT_EQ(top_level_windows().size(), 1u);
    kill(program, SIGTERM);
    EXPECT_EQ(finish(elvet), 128 + SIGTERM) << err();
}

/* The question is asked only where its answer changes something: a new console on a
 * desktop with windows on. */
TEST_F(GraphicalE2E, AskedOnlyForANewConsoleOnADesktop)
{
    std::string viewer = graphical_script("viewer", "exit 0\n");
    struct row {
        const char *what;
        std::vector<std::string> args;
        const char *terminal; /* null: no DISPLAY */
        bool asked;
    } rows[] = {
        {"a new console on a desktop", {"/wait", z(viewer)}, "xterm", true},
        {"no desktop", {"/wait", z(viewer)}, nullptr, false},
        {"windows off", {"/wait", z(viewer)}, "none", false},
        {"the caller's console", {"/wait", "/b", z(viewer)}, "xterm", false},
    };
    for (const row &r : rows) {
        std::string display = x.display;
        setenv("QUORTERMINAL", r.terminal ? r.terminal : "xterm", 1);
        if (!r.terminal)
            unsetenv("DISPLAY");
        EXPECT_EQ(finish(spawn_elvet(r.args, "trace+console")), 0) << r.what << ": " << err();
        setenv("DISPLAY", display.c_str(), 1);
        bool asked = err().find("/viewer: desktop entry viewer.desktop: graphical") != std::string::npos;
        EXPECT_EQ(asked, r.asked) << r.what << ": " << err();
    }
}

/* A console program on the same desktop still gets its window. */
TEST_F(GraphicalE2E, ConsoleProgramStillGetsItsWindow)
{
    running_program elvet = spawn_elvet({"\"Console here\"", "/wait", "sleep", "60"}, "trace+console");
    std::string window = find_window("^Console here$");
    ASSERT_FALSE(window.empty()) << err();
    EXPECT_NE(err().find("/sleep: console program"), std::string::npos) << err();
    kill(elvet.pid(), SIGKILL);
    finish(elvet);
}

/* The states a window manager gives: /max both maximized states, /min Iconic. */
bool has_state(const std::string &window, bool maximized)
{
    x_watch x;
    return x.ok() && x.wait_for_state(window, maximized);
}

TEST_F(GraphicalE2E, MaxAndMinReachTheProgramsWindowAndOneItsChildOpens)
{
    start_window_manager();
    std::string parent = graphical_script("starts-xlogo", "/usr/bin/xlogo \"$@\" &\nwait\n");
    struct row {
        const char *what;
        const char *option;
        std::string program;
        bool maximized;
    } rows[] = {
        {"xlogo maximized", "/max", "xlogo", true},
        {"xlogo minimized", "/min", "xlogo", false},
        {"a child's window maximized", "/max", z(parent), true},
        {"a child's window minimized", "/min", z(parent), false},
    };
    int n = 0;
    for (const row &r : rows) {
        std::string title = "state-" + std::to_string(++n);
        EXPECT_EQ(finish(spawn_elvet({r.option, r.program, "-title", title}, "trace+process")), 0)
            << r.what << ": " << err();
        started_pid();
        std::string window = find_window("^" + title + "$");
        ASSERT_FALSE(window.empty()) << r.what << ": " << err();
        EXPECT_TRUE(has_state(window, r.maximized)) << r.what << "\n"
                                                   << window_property(window, "_NET_WM_STATE")
                                                   << window_property(window, "WM_STATE");
    }
}

TEST_F(GraphicalE2E, WithoutAWindowManagerTheStateIsATraceLine)
{
    EXPECT_EQ(finish(spawn_elvet({"/max", "xlogo", "-title", "no-wm"}, "trace+console,trace+process")), 0);
    started_pid();
    std::string window = find_window("^no-wm$");
    ASSERT_FALSE(window.empty()) << "the program did not run: " << err();
    EXPECT_NE(err().find("no window manager: the show state is a request that cannot be honoured"),
              std::string::npos) << err();
    EXPECT_EQ(window_property(window, "_NET_WM_STATE").find("MAXIMIZED"), std::string::npos);
    EXPECT_EQ(err().find(":warn:"), std::string::npos) << err();
}

/* On Wayland alone the helper has no windows to reach: the program runs, no helper. */
TEST_F(GraphicalE2E, OnWaylandAloneTheStateIsATraceLine)
{
    graphical_script("wayland-viewer", "exit 7\n");
    std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-quor-test", 1);
    running_program elvet = spawn_elvet({"/max", "/wait", "wayland-viewer"}, "trace+console");
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(finish(elvet), 7) << err();
    EXPECT_NE(err().find("wayland-viewer.desktop: graphical"), std::string::npos) << err();
    EXPECT_NE(err().find("no X display (Wayland alone)"), std::string::npos) << err();
    EXPECT_EQ(err().find("quor-window-state"), std::string::npos) << "the helper was started";
    EXPECT_EQ(err().find(":warn:"), std::string::npos) << err();
}

/* The descriptors of a process, as what they point at. */
std::vector<std::string> descriptors_of(pid_t pid)
{
    std::vector<std::string> links;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string target = e->d_name[0] == '.' ? "" : fd_link(pid, atoi(e->d_name));
            if (!target.empty())
                links.push_back(std::string(e->d_name) + " " + target);
        }
        closedir(d);
    }
    return links;
}

TEST_F(GraphicalE2E, HelperHoldsNothingOfTheCallerEndsWithTheProgramAndLeavesNoZombie)
{
    start_window_manager();
    /* Graphical by its entry, but it never opens a window: the helper keeps watching. */
    std::string quiet = graphical_script("no-window", "exec sleep 60\n");
    running_program elvet = spawn_elvet({"/max", "/wait", z(quiet)}, "trace+console,trace+process");
    pid_t helper = -1;
    for (int i = 0; i < 3000 && helper < 0 && process_stat(elvet.pid()).state != 'Z'; ++i) {
        helper = traced_pid("window helper \\(pid ([0-9]+)\\) watches");
        if (helper < 0)
            usleep(10000);
    }
    ASSERT_GT(helper, 0) << err();
    pid_t program = started_pid();
    ASSERT_GT(program, 0) << err();
    int helper_fd = pidfd_of(helper);

    stat_line helper_stat = process_stat(helper);
    ASSERT_NE(helper_stat.state, '?');
    EXPECT_NE(helper_stat.ppid, elvet.pid()) << "the helper is the caller's child";
    for (const std::string &fd : descriptors_of(helper)) {
        bool own = fd.find("/dev/null") != std::string::npos ||
                   fd.find("anon_inode:[pidfd]") != std::string::npos ||
                   fd.find("socket:") != std::string::npos;
        EXPECT_TRUE(own) << "the helper holds " << fd;
    }
    std::string children = read_file("/proc/" + std::to_string(elvet.pid()) + "/task/" +
                                     std::to_string(elvet.pid()) + "/children");
    std::istringstream in(children);
    for (pid_t child; in >> child;)
        EXPECT_NE(process_stat(child).state, 'Z') << "zombie " << child << " of elvet";

    kill(program, SIGTERM);
    EXPECT_EQ(finish(elvet), 128 + SIGTERM);
    EXPECT_TRUE(ended_within(helper_fd, 10000)) << "the helper outlived the program";
    close(helper_fd);
}

TEST_F(GraphicalE2E, DocumentsApplicationOpensMaximized)
{
    start_window_manager();
    hermetic_desktop desktop;
    ASSERT_TRUE(desktop.create(tool("appstub"))) << "cannot build the test desktop";
    /* xlogo refuses a file argument: the application is a script that runs it. */
    std::string viewer = tmp / "viewer";
    write_file(viewer, "#!/bin/sh\nexec /usr/bin/xlogo -title doc-window\n", 0755);
    write_file(desktop.root + "/data/applications/quor-text.desktop",
               "[Desktop Entry]\nType=Application\nName=viewer\nExec=" + viewer +
                   " %f\nMimeType=text/plain;\n");
    std::string report = tmp / "report.txt";
    write_file(report, "hello\n");
    program_run run;
    run.args = {"/max", "/unix", report};
    run.std_fds[1] = run.std_fds[2] = null_device;
    run.in_child = [&desktop, display = x.display] {
        desktop.apply();
        return setenv("DISPLAY", display.c_str(), 1) == 0;
    };
    EXPECT_EQ(finish(start_program(run)), 0);
    std::string window = find_window("^doc-window$");
    EXPECT_FALSE(window.empty()) << "the document's application did not open";
    if (!window.empty()) {
        EXPECT_TRUE(has_state(window, true)) << window_property(window, "_NET_WM_STATE");
        capture({"xdotool", "windowkill", window});
    }
    desktop.destroy();
}

/* A terminal's window found by its title, also where the terminal adds its own name (the
 * em dash konsole uses cannot be had from xlogo's Latin-1 title: checked by hand). */
TEST_F(GraphicalE2E, HelperFindsATerminalsWindowByItsTitle)
{
    start_window_manager();
    std::string helper = std::string(QUOR_ELVET);
    helper.replace(helper.rfind('/') + 1, std::string::npos, "quor-window-state");
    struct row {
        const char *title, *window_name;
    } rows[] = {
        {"Build", "Build"},
        {"Docs", "Docs - Terminal"},
    };
    std::vector<running_program> logos; /* each window stays to the end of the case */
    for (const row &r : rows) {
        program_run watcher;
        watcher.program = helper;
        watcher.args = {"minimized", "title", r.title};
        watcher.std_fds[1] = watcher.std_fds[2] = null_device;
        running_program started = start_program(watcher);
        watch(started.pid());
        /* The helper watches before the window exists, as a new console's does. */
        program_run logo;
        logo.program = "/usr/bin/xlogo";
        logo.args = {"-title", r.window_name};
        logo.std_fds[0] = inherited;
        logo.std_fds[1] = logo.std_fds[2] = null_device;
        logos.push_back(start_program(logo));
        watch(logos.back().pid());
        std::string window = find_window(std::string("^") + r.window_name + "$");
        ASSERT_FALSE(window.empty()) << r.window_name;
        EXPECT_TRUE(has_state(window, false)) << r.window_name;
        EXPECT_EQ(finish(started), 0) << "the helper did not end once done";
    }
}

TEST_F(GraphicalE2E, ConsoleWindowInXtermMaximizedForReal)
{
    start_window_manager();
    running_program elvet = spawn_elvet({"\"Maxed\"", "/max", "/wait", "sleep", "60"});
    std::string window = find_window("^Maxed$");
    ASSERT_FALSE(window.empty()) << err();
    EXPECT_TRUE(has_state(window, true)) << window_property(window, "_NET_WM_STATE");
    kill(elvet.pid(), SIGKILL);
    finish(elvet);
}

} // namespace
