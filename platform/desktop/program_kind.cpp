/*
 * Graphical or console program (program_kind.h): the three rules, and the kept answer.
 *
 * The display client libraries of rule 2 are matched by the name up to ".so" (and SDL2's
 * "-2.0"), so libX11.so.6 counts and libX11-xcb.so.1 on its own does not (it is only ever
 * there beside libX11).
 *
 * The kept answer. Reading hundreds of desktop entries costs a few milliseconds, more than
 * the start itself, so the answer is kept between runs (kept_answers.h) and used while
 * everything it was read from is as it was: the program file, every applications folder
 * that was looked at (the missing ones too: creating one is a change), the entry that
 * decided (an edit in place moves its own times, not its folder's), and, when an Exec
 * name was searched along PATH, PATH's folders. The question carries PATH, HOME and the
 * XDG data variables, so another environment is another question. An entry edited in
 * place that did not decide, so that it now names the program, is seen once its folder
 * changes: stamping every entry would cost each start a stat per entry, hundreds of them,
 * and programs install entries by renaming them into place.
 */
#include "desktop/program_kind.h"

#include "desktop/desktop_entries.h"
#include "desktop/elf_needed.h"
#include "desktop/kept_answers.h"

#include "core/environment.h"
#include "core/guard.h"
#include "core/unix_path.h"

#include <quor/debug.h>

#include <cstring>
#include <ctime>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

const char *const display_libraries[] = {
    "libX11.so",   "libxcb.so",   "libwayland-client.so", "libgtk-3.so", "libgtk-4.so",
    "libgdk-3.so", "libQt5Gui.so", "libQt6Gui.so",        "libSDL2-2.0.so", "libSDL2.so",
    "libSDL3.so",  "libglfw.so",
};

bool is_display_library(const std::string &name)
{
    for (const char *lib : display_libraries) {
        size_t n = strlen(lib);
        if (name.compare(0, n, lib) == 0 && (name.size() == n || name[n] == '.'))
            return true;
    }
    return false;
}

program_verdict rules(const std::string &program, std::vector<looked_at> *looked)
{
    program_verdict v;
    struct stat st;
    if (looked && stat(program.c_str(), &st) == 0) {
        looked_at self;
        self.path = program;
        self.present = true;
        self.st = st;
        looked->push_back(self);
    }

    std::string key = program_key(program);
    entry_found entry;
    bool used_path = false;
    if (!key.empty() && find_desktop_entry(key, entry, looked, &used_path)) {
        v.kind = entry.terminal ? program_kind::console : program_kind::graphical;
        v.rule = "desktop entry " + entry.id + (entry.terminal ? ": console" : ": graphical");
    } else {
        std::vector<std::string> needed;
        elf_needed_names(program, needed);
        for (const std::string &lib : needed)
            if (is_display_library(lib)) {
                v.kind = program_kind::graphical;
                v.rule = "links " + lib + ": graphical";
                break;
            }
        if (v.rule.empty())
            v.rule = "console program";
    }

    if (looked && used_path) {
        for (const std::string &dir : unix_path_folders()) {
            looked_at l;
            l.path = dir;
            l.present = stat(l.path.c_str(), &l.st) == 0;
            looked->push_back(l);
        }
    }
    return v;
}

/* The question with every input it has from the environment. */
std::string question(const std::string &program)
{
    std::string q = program;
    for (const char *var : {"PATH", "HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        std::optional<std::string> value = unix_getenv(var);
        q += '\0';
        q += value ? "=" + *value : std::string("-");
    }
    return q;
}

/* The kept form of a verdict: its kind's letter, then the rule. */
std::string to_answer(const program_verdict &v)
{
    return (v.kind == program_kind::graphical ? "g" : "c") + v.rule;
}

bool from_answer(const std::string &a, program_verdict &v)
{
    if (a.size() < 2 || (a[0] != 'g' && a[0] != 'c'))
        return false;
    v.kind = a[0] == 'g' ? program_kind::graphical : program_kind::console;
    v.rule = a.substr(1);
    return true;
}

} // namespace

program_verdict classify_program_afresh(const std::string &unix_program)
{
    return rules(unix_program, nullptr);
}

program_verdict classify_program(const std::string &unix_program)
{
    std::string q = question(unix_program);
    std::string kept;
    program_verdict v;
    if (kept_answers::load(q, kept) && from_answer(kept, v)) {
        HOST_TRACE("%s: kept answer\n", unix_program.c_str());
        return v;
    }
    struct timespec read_start;
    clock_gettime(CLOCK_REALTIME, &read_start);
    std::vector<looked_at> looked;
    v = rules(unix_program, &looked);
    kept_answers::store(q, to_answer(v), looked, read_start);
    return v;
}

} // namespace host
