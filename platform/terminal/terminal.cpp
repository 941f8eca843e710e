/*
 * Finding and starting the terminal emulator of a new console's window (terminal.h).
 *
 * A terminal is known by the base name of the program it resolves to, symbolic links
 * followed, so Debian's x-terminal-emulator (an alternative: a chain of links) takes the
 * options of whatever it points at. lxterm, uxterm and koi8rxterm are xterm's wrappers
 * and take its options. Debian's NAME.wrapper scripts translate xterm's -T and -e for
 * the terminal NAME and lose everything else (the show state, the words that keep it in
 * its own process): they are known as NAME, and NAME itself is started with its own
 * words, from the wrapper's folder or else from PATH.
 *
 * Each terminal is asked to stay in a process of its own while its window is open:
 * several hand a new window to a copy that is already running and exit at once, which
 * is the normal case on a desktop with a terminal open (lxterminal --no-remote,
 * mate-terminal --disable-factory, xfce4-terminal --disable-server, konsole --nofork,
 * tilix --new-process, terminator --no-dbus; gnome-terminal always hands the window to
 * its server, and --wait keeps the process that asked). The layer watches that process
 * to fall back at once when it dies before its console host connects.
 *
 * The title is the caller's text, and terminals parse their title options in ways of
 * their own: konsole's -p splits settings at ';' (a title could set Environment= and
 * load a library into the terminal), gnome-terminal cuts the title at ';', tilix expands
 * ${...} in it, xfce4-terminal %d (with no way to write a plain '%'), and any title given as a separate word that begins with '-' is an
 * option to the next terminal that parses loosely. So a title reaches a terminal's
 * command line only where that terminal takes it as plain text, glued to its option
 * (--title=TEXT) or, for xterm, as the argument word of -T (Xt takes the next word
 * whole) unless it begins with '-'. Everywhere else the console host's OSC 0 alone sets
 * it, and the command line carries a neutral title: the program's base name, in
 * letters, digits and ._+ only. That is also the rule for a terminal the layer does not
 * know, which gets what Debian promises for x-terminal-emulator: -T title -e command.
 * kitty, alacritty and terminator have plain title options, but theirs pin the title for
 * the window's lifetime; a console's program may set its own title, so there too the
 * escape sequence sets it.
 *
 * The command the terminal runs is the console host with the meeting point and its
 * token, never the title: konsole expands $NAME in the words after -e, and tilix joins
 * them and splits them again by shell quoting.
 *
 * The table holds fixed-size texts and no pointers, so there is nothing in it for the
 * loader to relocate. Its word lists are blank-separated and hold no caller's text.
 *
 * The terminal outlives the start by design, so it must not carry anything of the
 * caller's: a pipe the caller's caller reads would stay open for the window's lifetime.
 * It gets /dev/null for its standard handles and no other descriptor.
 */
#include "terminal/terminal.h"

#include <windows.h>

#include "core/environment.h"
#include "core/guard.h"
#include "core/unix_path.h"
#include "process/child_setup.h"
#include "process/detached_start.h"

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

enum class title_form : unsigned char {
    word,   /* `title` is the option; the title follows as the next word */
    glued,  /* `title` is glued in front of the title: one word */
    escape, /* the title is the escape sequence's alone; `title` holds fixed words, if any */
};

struct terminal_words {
    char kind[16];
    title_form form;
    char title[32];
    char stay[20];      /* keeps the terminal's process alive with its window */
    char minimized[24]; /* "": no such option */
    char maximized[36];
    char run[4];        /* the command's words follow ("": directly) */
};

const terminal_words known_terminals[] = {
    {"xterm", title_form::word, "-T", "", "-iconic", "-maximized", "-e"},
    {"xfce4-terminal", title_form::escape, "--dynamic-title-mode=replace", "--disable-server", "--minimize", "--maximize", "-x"},
    {"gnome-terminal", title_form::escape, "", "--wait", "", "--maximize", "--"},
    {"konsole", title_form::escape, "-p tabtitle=%w", "--nofork", "", "", "-e"},
    {"lxterminal", title_form::glued, "--title=", "--no-remote", "", "", "-e"},
    {"mate-terminal", title_form::glued, "--title=", "--disable-factory", "", "--maximize", "-x"},
    {"tilix", title_form::escape, "", "--new-process", "--minimize", "--maximize", "-x"},
    {"terminator", title_form::escape, "", "--no-dbus", "", "--maximise", "-x"},
    {"kitty", title_form::escape, "", "", "--start-as=minimized", "--start-as=maximized", ""},
    {"alacritty", title_form::escape, "", "", "", "-o window.startup_mode=Maximized", "-e"},
};
const terminal_words promised = {"", title_form::word, "-T", "", "", "", "-e"};

const terminal_words &words_of(const std::string &kind)
{
    for (const terminal_words &t : known_terminals)
        if (kind == t.kind)
            return t;
    return promised;
}

bool is_known(const std::string &name)
{
    for (const terminal_words &t : known_terminals)
        if (name == t.kind)
            return true;
    return false;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

/* Sets out.kind, and out.program to the terminal a Debian wrapper stands for. */
void know(terminal_choice &out)
{
    std::string real = out.program;
    if (char *r = realpath(out.program.c_str(), nullptr)) {
        real = r;
        free(r);
    }
    std::string name = base_name(real);
    if (name == "lxterm" || name == "uxterm" || name == "koi8rxterm") {
        out.kind = "xterm";
        return;
    }
    static const char suffix[] = ".wrapper";
    const size_t suffix_len = sizeof suffix - 1;
    if (name.size() > suffix_len && name.compare(name.size() - suffix_len, suffix_len, suffix) == 0) {
        std::string wrapped = name.substr(0, name.size() - suffix_len);
        if (!is_known(wrapped))
            return;
        std::string program = find_unix_program(folder_of(real) + "/" + wrapped);
        if (program.empty())
            program = find_unix_program(wrapped);
        if (program.empty())
            return; /* the wrapper alone: it takes -T and -e */
        out.program = program;
        out.kind = wrapped;
        return;
    }
    if (is_known(name))
        out.kind = name;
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

void append_words(std::vector<std::string> &argv, const char *words)
{
    for (std::string &w : split_words(words))
        argv.push_back(std::move(w));
}

bool choose(const std::string &name, terminal_choice &out)
{
    out.program = find_unix_program(name);
    if (out.program.empty())
        return false;
    out.kind.clear();
    know(out);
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
    for (const terminal_words &t : known_terminals)
        if (choose(t.kind, out))
            return terminal_lookup::found;
    wanted = "a terminal emulator";
    return terminal_lookup::missing;
}

std::string neutral_title(const std::string &program)
{
    std::string title;
    for (char c : base_name(program)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '+';
        if (plain)
            title += c;
    }
    return title.empty() ? std::string("console") : title;
}

std::vector<std::string> terminal_command(const terminal_choice &t, const std::string &title,
                                          const std::string &program, window_show show,
                                          const std::vector<std::string> &command,
                                          bool *show_honoured)
{
    const terminal_words &w = words_of(t.kind);
    std::vector<std::string> argv;
    argv.push_back(t.program);
    argv.insert(argv.end(), t.words.begin(), t.words.end());
    append_words(argv, w.stay);
    switch (w.form) {
    case title_form::word:
        argv.push_back(w.title);
        /* An unknown terminal may parse its title any way it likes. */
        argv.push_back(t.kind.empty() || title.empty() || title[0] == '-' ? neutral_title(program)
                                                                          : title);
        break;
    case title_form::glued:
        argv.push_back(w.title + title);
        break;
    case title_form::escape:
        append_words(argv, w.title);
        break;
    }
    const char *show_words = show == window_show::minimized   ? w.minimized
                             : show == window_show::maximized ? w.maximized
                                                              : "";
    append_words(argv, show_words);
    /* xterm's -maximized only sizes the window to the screen; the window manager still
     * sees a normal window (no "restore"), so the state is asked of it as well. */
    bool sized_only = t.kind == "xterm" && show == window_show::maximized;
    *show_honoured = show == window_show::normal || (*show_words && !sized_only);
    append_words(argv, w.run);
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

namespace {

/* The terminal's own step: a session of its own, /dev/null for its standard handles and
 * no other descriptor, every signal at its default. */
CHILD_SIDE void terminal_setup(void *, child_report *report)
{
    detach_standard_handles(report);
    close_descriptors_from(3, nullptr, 0);
    set_dispositions(0);
}

} // namespace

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

    child_report report;
    pid_t terminal;
    int pidfd = start_detached(argv.data(), terminal_setup, nullptr, &terminal, &report);
    if (pidfd < 0 && report.stage != stage_none) {
        int err = errno;
        HOST_TRACE("terminal: stage %d: %s\n", report.stage, strerror(report.err));
        errno = err;
    }
    return pidfd;
}

} // namespace host
