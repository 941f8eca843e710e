/*
 * elvet's console window in each terminal emulator of Debian that is installed (a test
 * whose terminal is missing skips and says so; `scripts/deps.sh terminals` installs the
 * set), on an X server and a session bus of the test's own, in a home of its own.
 *
 * Each one with a window of the same terminal already open, as on any desktop, and a
 * title made to configure the terminal: the window opens with that title as text, the
 * program runs on the window's terminal with its exit code passed back, the terminal
 * and the console host are untouched by what the title says (no setting, no folder, no
 * variable), and the window closes when the program ends.
 *
 * And, under openbox, each state a terminal has no option for: the window manager is
 * asked for it, and the window has it.
 */
#include "support/desktop_fixture.h"
#include "support/proc_table.h"
#include "support/process_support.h"
#include "support/run_program.h"
#include "support/session_bus.h"
#include "support/window_manager.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace quortest;

namespace {

struct terminal_case {
    const char *name;
    std::vector<std::string> first_window; /* how a user opens a window of it, to stay open */
};

const terminal_case terminals[] = {
    {"xterm", {"xterm", "-e", "sleep", "600"}},
    {"xfce4-terminal", {"xfce4-terminal", "-x", "sleep", "600"}},
    {"gnome-terminal", {"gnome-terminal", "--", "sleep", "600"}},
    {"konsole", {"konsole", "-e", "sleep", "600"}},
    {"lxterminal", {"lxterminal", "-e", "sleep", "600"}},
    {"mate-terminal", {"mate-terminal", "-x", "sleep", "600"}},
    {"tilix", {"tilix", "-e", "sleep 600"}},
    {"terminator", {"terminator", "-x", "sleep", "600"}},
    {"kitty", {"kitty", "sleep", "600"}},
    {"alacritty", {"alacritty", "-e", "sleep", "600"}},
};

/* Tests are named by the terminal, not by the bytes of the row. */
void PrintTo(const terminal_case &t, std::ostream *os) { *os << t.name; }

/* Settings konsole's -p would take, a folder and a variable, %-formats, ${...}, a quote
 * and an option at the front. */
const char hostile_title[] = "-x;Directory=/etc;Environment=QUOR_INJECTED=1 %d ${id} 'q";

/* The program of that name on PATH, or "" when there is none. */
std::string on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

/* A regular expression for the text as it is. */
std::string literally(const std::string &text)
{
    std::string re;
    for (char c : text) {
        if (strchr(".[](){}*+?|^$\\", c))
            re += '\\';
        re += c;
    }
    return re;
}

std::string environ_of(pid_t pid)
{
    std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
    for (char &c : env)
        if (c == 0)
            c = '\n';
    return "\n" + env;
}

std::string cwd_of(pid_t pid)
{
    char buf[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

/* The console hosts running now with this runtime folder (other tests run theirs). */
std::vector<pid_t> console_hosts(const std::string &runtime)
{
    std::vector<pid_t> hosts;
    for (pid_t pid : all_processes())
        if (read_file("/proc/" + std::to_string(pid) + "/comm") == "quor-console-ho\n" &&
            environ_of(pid).find("\nXDG_RUNTIME_DIR=" + runtime + "\n") != std::string::npos)
            hosts.push_back(pid);
    return hosts;
}

/* The first window whose name matches, waiting up to 30 s and looking every 100 ms; ""
 * when none does. The whole tree: a window manager puts each client in a frame of its
 * own. xwininfo, not xdotool: xdotool cannot read a name that holds characters outside
 * Latin-1 (konsole's " — Konsole"). */
std::string find_window_named(const std::regex &name)
{
    static const std::regex line("^ *(0x[0-9a-f]+) \"(.*)\": \\(");
    for (int waited = 0; waited <= 30000; waited += 100) {
        std::istringstream list(capture({"xwininfo", "-root", "-tree"}));
        std::smatch m;
        for (std::string l; std::getline(list, l);)
            if (std::regex_search(l, m, line) && std::regex_search(m[2].str(), name))
                return m[1].str();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
}

/* Waits up to timeout_ms for the window to be gone, looking every 100 ms. */
bool window_gone_within(const std::string &id, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 100) {
        if (!window_exists(id))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

/* A desktop of the test's own for the terminal a case names (Param has `name`). */
template <class Param> class terminal_desktop : public ::testing::TestWithParam<Param> {
protected:
    using ::testing::TestWithParam<Param>::GetParam;

    temp_dir tmp;
    x_server x;
    session_bus bus;
    std::string probe = z(tool("console_probe"));
    std::string rec = tmp / "rec";
    std::string work = tmp / "work";
    std::vector<int> watched; /* pidfds killed at the end, whatever happens */
    std::vector<std::pair<std::string, std::string>> saved_env;

    void set(const char *name, const std::string &value)
    {
        const char *old = getenv(name);
        saved_env.emplace_back(name, old ? std::string("=") + old : std::string());
        setenv(name, value.c_str(), 1);
    }
    void unset(const char *name)
    {
        const char *old = getenv(name);
        saved_env.emplace_back(name, old ? std::string("=") + old : std::string());
        unsetenv(name);
    }

    void SetUp() override
    {
        const Param &t = GetParam();
        if (on_path(t.name).empty())
            GTEST_SKIP() << t.name << " is not installed (scripts/deps.sh terminals installs it)";
        if (std::string(t.name) == "gnome-terminal" && on_path("dbus-daemon").empty())
            GTEST_SKIP() << "gnome-terminal opens windows through a session bus, and dbus-daemon "
                            "is not installed (scripts/deps.sh terminals installs it)";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        for (const char *d : {"home", "run", "work"})
            ASSERT_EQ(mkdir((tmp / d).c_str(), 0700), 0);
        /* A home of the test's own: no settings of the machine's user, nothing left there. */
        set("HOME", tmp / "home");
        set("XDG_CONFIG_HOME", tmp / "home/.config");
        set("XDG_CACHE_HOME", tmp / "home/.cache");
        set("XDG_DATA_HOME", tmp / "home/.local/share");
        set("XDG_RUNTIME_DIR", tmp / "run");
        set("GSETTINGS_BACKEND", "memory");
        set("NO_AT_BRIDGE", "1");
        set("LANG", "C.UTF-8");
        set("QUORTERMINAL", t.name);
        for (const char *v : {"WAYLAND_DISPLAY", "QUORDEBUG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                              "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP"})
            unset(v);
        if (!on_path("dbus-daemon").empty()) {
            ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
        }
    }
    void TearDown() override
    {
        for (int fd : watched)
            kill_pidfd(fd);
        /* Gone before their home is removed under them. */
        for (int fd : watched) {
            ended_within(fd, 10000);
            close(fd);
        }
        for (auto it = saved_env.rbegin(); it != saved_env.rend(); ++it) {
            if (it->second.empty())
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str() + 1, 1);
        }
    }
    int watch(pid_t pid)
    {
        int fd = pidfd_of(pid);
        if (fd >= 0)
            watched.push_back(fd);
        return fd;
    }

    /* Runs args (a program by its path or on PATH) in the work folder, on /dev/null or
     * the given files; watched. */
    running_program spawn(const std::vector<std::string> &args, const std::string &out = "/dev/null",
                          const std::string &err = "/dev/null")
    {
        program_run run;
        run.program = args[0].find('/') == std::string::npos ? on_path(args[0]) : args[0];
        run.args.assign(args.begin() + 1, args.end());
        run.dir = work;
        running_program started = start_program_to_files(run, out, err);
        watch(started.pid());
        return started;
    }
    std::string err() { return read_file(tmp / "stderr"); }
};

using Terminals = terminal_desktop<terminal_case>;

TEST_P(Terminals, WindowWithAHostileTitleBesideAnOpenOne)
{
    const terminal_case &t = GetParam();

    /* The window a user already has open: single-instance terminals would hand the next
     * window to it and exit. */
    running_program first = spawn(t.first_window);
    std::string first_window = capture({"timeout", "60", "xdotool", "search", "--sync",
                                        "--onlyvisible", "--classname", "."});
    ASSERT_FALSE(first_window.empty()) << "the first " << t.name << " window did not open";
    for (std::string id; !first_window.empty();) {
        id = first_window.substr(0, first_window.find('\n'));
        first_window.erase(0, id.size() + 1);
        if (pid_t p = window_pid(id); p > 0)
            watch(p);
    }

    setenv("QUORDEBUG", "warn+console", 1);
    running_program elvet = spawn(
        {QUOR_ELVET, std::string("\"") + hostile_title + "\"", "/wait", probe, rec, "wait"},
        tmp / "stdout", tmp / "stderr");
    unsetenv("QUORDEBUG");
    record r = read_record(rec, 60000);
    ASSERT_TRUE(r.ok) << "the program did not start: " << err();
    int program = watch(atoi(r["pid"].c_str()));
    EXPECT_EQ(r["stdin_tty"], "1") << "no window: " << err();
    EXPECT_EQ(r["ctty"], "1");

    /* The title as text; konsole and tilix add their name to it, and tilix expands ${id}
     * in whatever title it shows, its own or the program's. */
    std::string title = literally(hostile_title);
    if (std::string(t.name) == "tilix")
        title.replace(title.find("\\$\\{id\\}"), 8, "[0-9]+");
    std::string window = find_window_named(std::regex("^(Tilix: )?" + title + "( — Konsole)?$"));
    EXPECT_FALSE(window.empty()) << "no window titled " << title << "; " << err()
                                 << capture({"xwininfo", "-root", "-children"});

    /* Nothing the title says reached the terminal or the console host. */
    std::vector<pid_t> hosts = console_hosts(tmp / "run");
    ASSERT_EQ(hosts.size(), 1u) << "console hosts running";
    EXPECT_EQ(cwd_of(hosts[0]), work) << "the console host's folder";
    EXPECT_EQ(environ_of(hosts[0]).find("QUOR_INJECTED"), std::string::npos);
    if (!window.empty()) {
        pid_t terminal = window_pid(window);
        if (terminal > 0) {
            EXPECT_EQ(environ_of(terminal).find("QUOR_INJECTED"), std::string::npos);
        }
    }

    kill(atoi(r["pid"].c_str()), SIGTERM);
    EXPECT_EQ(finish(elvet), 128 + SIGTERM) << err();
    EXPECT_TRUE(ended_within(program, 10000));
    if (!window.empty()) {
        EXPECT_TRUE(window_gone_within(window, 30000)) << "the window stayed open";
    }
    EXPECT_EQ(err(), "") << "elvet warned";
}

/* Test names from the terminal's name (and the state's, where a case has one). */
std::string case_name(const char *terminal, const char *suffix = "")
{
    std::string name;
    for (const char *p = terminal; *p; ++p)
        name += (*p == '-' ? '_' : *p);
    return name + suffix;
}

INSTANTIATE_TEST_SUITE_P(Debian, Terminals, ::testing::ValuesIn(terminals),
                         [](const ::testing::TestParamInfo<terminal_case> &info) {
                             return case_name(info.param.name);
                         });

/* A state the terminal has no option for: the window helper finds the new window by
 * its title and asks the window manager for the state. */
struct state_case {
    const char *name;
    bool maximized;
};

void PrintTo(const state_case &c, std::ostream *os)
{
    *os << c.name << (c.maximized ? " /max" : " /min");
}

const state_case states_without_an_option[] = {
    {"gnome-terminal", false}, {"konsole", false},    {"konsole", true},
    {"lxterminal", false},     {"lxterminal", true},  {"mate-terminal", false},
    {"terminator", false},     {"alacritty", false},
};

using TerminalStates = terminal_desktop<state_case>;

TEST_P(TerminalStates, WindowManagerGivesTheState)
{
    const state_case &c = GetParam();
    window_manager wm;
    ASSERT_TRUE(wm.start(tmp / "home/.config")) << "openbox did not start";

    setenv("QUORDEBUG", "warn+console", 1);
    running_program elvet = spawn(
        {QUOR_ELVET, "\"Stated\"", c.maximized ? "/max" : "/min", "/wait", probe, rec, "wait"},
        tmp / "stdout", tmp / "stderr");
    unsetenv("QUORDEBUG");
    record r = read_record(rec, 60000);
    ASSERT_TRUE(r.ok) << "the program did not start: " << err();
    int program = watch(atoi(r["pid"].c_str()));

    std::string window = find_window_named(std::regex("^Stated( — Konsole)?$"));
    ASSERT_FALSE(window.empty()) << err() << capture({"xwininfo", "-root", "-tree"});
    x_watch states;
    EXPECT_TRUE(states.wait_for_state(window, c.maximized))
        << window_property(window, "_NET_WM_STATE") << window_property(window, "WM_STATE");

    kill(atoi(r["pid"].c_str()), SIGTERM);
    EXPECT_EQ(finish(elvet), 128 + SIGTERM) << err();
    EXPECT_TRUE(ended_within(program, 10000));
    EXPECT_EQ(err(), "") << "elvet warned";
}

INSTANTIATE_TEST_SUITE_P(Debian, TerminalStates, ::testing::ValuesIn(states_without_an_option),
                         [](const ::testing::TestParamInfo<state_case> &info) {
                             return case_name(info.param.name, info.param.maximized ? "_max" : "_min");
                         });

} // namespace
