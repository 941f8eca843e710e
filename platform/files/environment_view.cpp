/*
 * The Windows view of the environment: GetEnvironmentVariableW, and host::env_lookup for
 * the names area (a drive's current folder, "=C:").
 *
 * Decisions where Windows behaviour cannot carry over:
 * - Values are the Unix environment's (core/environment.cpp), names ignoring case.
 * - PATH is shown in DOS form: each Unix entry through the drive table, joined with ';',
 *   an empty entry (the current directory) as ".". An entry with a component ending in a
 *   dot or a blank is shown in \\?\ form, which is taken as it stands: full-path rules
 *   would drop that dot or blank. An entry that no drive maps (Z: mapped elsewhere or
 *   away) is shown as \\?\unix + its Unix name, so it is still searched rather than
 *   silently lost. A PATH that already holds ';' or '\' is taken as DOS form and left
 *   alone.
 * - The platform's system folder (libexec/elvet/system32, found relative to the running
 *   program) ends the DOS view of PATH, as system32 is on every PATH on Windows: added
 *   unless an entry names it already, and the whole view when PATH is unset. Only the
 *   view: children receive the Unix PATH as it was.
 * - Without PATHEXT in the Unix environment the view has ".COM;.EXE;.BAT;.CMD;": the
 *   empty last item lets a search find Unix programs, which have no suffix. A PATHEXT the
 *   user sets, even an empty one, is taken as it is.
 */
#include "core/environment.h"
#include "core/guard.h"
#include "core/libexec.h"
#include "files/names.h"
#include "testing_seam.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

QUOR_DEFAULT_DEBUG_CHANNEL(environment);

namespace host {

namespace {

/* Whether a component ends in a dot or a blank, which a DOS name drops when it is made
 * full: such a folder is reachable only by a name taken as it stands ("." and ".."
 * mean the same on both sides). */
bool needs_verbatim_form(std::string_view unix_name)
{
    size_t a = 0;
    while (a < unix_name.size()) {
        size_t b = unix_name.find('/', a);
        if (b == std::string_view::npos)
            b = unix_name.size();
        std::string_view comp = unix_name.substr(a, b - a);
        if (!comp.empty() && comp != "." && comp != ".." &&
            (comp.back() == '.' || comp.back() == ' '))
            return true;
        a = b + 1;
    }
    return false;
}

/* One absolute Unix PATH entry in the form a search can use. */
std::u16string dos_entry(std::string_view entry)
{
    result<std::u16string> dos = unix_to_dos(entry);
    if (!dos) {
        HOST_TRACE("PATH entry %s is on no drive; shown by its Unix name\n",
                   quor_dbg_sprintf("%.*s", int(entry.size()), entry.data()));
        return u"\\\\?\\unix" + utf8_to_utf16(entry);
    }
    if (needs_verbatim_form(entry))
        return u"\\\\?\\" + dos.value;
    return dos.value;
}

std::u16string dos_path_list(std::string_view unix_path)
{
    if (unix_path.find(';') != std::string_view::npos ||
        unix_path.find('\\') != std::string_view::npos)
        return utf8_to_utf16(unix_path);
    std::u16string out;
    size_t i = 0;
    for (;;) {
        size_t j = unix_path.find(':', i);
        std::string_view entry =
            unix_path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        std::u16string dos;
        if (entry.empty()) {
            dos = u".";
        } else if (entry[0] == '/') {
            dos = dos_entry(entry);
        } else {
            /* A relative entry stays relative, in DOS form. */
            size_t a = 0;
            while (a <= entry.size()) {
                size_t b = entry.find('/', a);
                if (b == std::string_view::npos)
                    b = entry.size();
                if (a)
                    dos += u'\\';
                dos += dos_component(entry.substr(a, b - a));
                a = b + 1;
            }
        }
        if (i)
            out += u';';
        out += dos;
        if (j == std::string_view::npos)
            break;
        i = j + 1;
    }
    return out;
}

/* ---- The system folder ---- */

std::mutex system_folder_lock;
bool system_folder_known;
std::string system_folder_unix; /* empty: there is none */

/* Its Unix name, made canonical once ("bin/../libexec" would never compare equal). */
std::string system_folder()
{
    std::lock_guard<std::mutex> guard(system_folder_lock);
    if (!system_folder_known) {
        std::string found = libexec_entry("system32", true);
        char real[PATH_MAX];
        if (!found.empty() && realpath(found.c_str(), real))
            found = real;
        system_folder_unix = found;
        system_folder_known = true;
    }
    return system_folder_unix;
}

/* A list entry as a search would take it, for comparing with the system folder (never
 * a root): no enclosing quotes, no trailing separators. */
std::u16string_view bare_entry(std::u16string_view e)
{
    if (!e.empty() && e.back() == '"')
        e.remove_suffix(1);
    if (!e.empty() && e.front() == '"')
        e.remove_prefix(1);
    while (e.size() > 1 && (e.back() == '\\' || e.back() == '/'))
        e.remove_suffix(1);
    return e;
}

/* Whether the DOS list names dir among its entries, ignoring case as DOS names do. */
bool list_holds(std::u16string_view list, std::u16string_view dir)
{
    std::u16string_view want = bare_entry(dir);
    bool inside_quotes = false;
    size_t start = 0;
    for (size_t k = 0; k <= list.size(); k++) {
        if (k < list.size() && list[k] == '"')
            inside_quotes = !inside_quotes;
        if (k == list.size() || (list[k] == ';' && !inside_quotes)) {
            if (compare_folded(bare_entry(list.substr(start, k - start)), want) == 0)
                return true;
            start = k + 1;
        }
    }
    return false;
}

/* The DOS view of PATH: the Unix list (null: unset) with the system folder at its end. */
bool dos_path(const std::string *unix_path, std::u16string &value)
{
    std::string folder = system_folder();
    if (!unix_path && folder.empty())
        return false;
    value = unix_path ? dos_path_list(*unix_path) : std::u16string();
    if (folder.empty())
        return true;
    std::u16string dos = dos_entry(folder);
    if (!unix_path)
        value = dos;
    else if (!list_holds(value, dos))
        value += u';' + dos;
    return true;
}

} // namespace

bool env_lookup(std::u16string_view name, std::u16string &value)
{
    std::string unix_value;
    bool found = unix_env_value(name, unix_value);
    /* The DOS view reads QUORDRIVE_*: not under the environment's lock. */
    if (compare_folded(name, u"PATH") == 0)
        return dos_path(found ? &unix_value : nullptr, value);
    if (!found) {
        if (compare_folded(name, u"PATHEXT") == 0) {
            value = u".COM;.EXE;.BAT;.CMD;";
            return true;
        }
        return false;
    }
    value = utf8_to_utf16(unix_value);
    return true;
}

void set_system_folder(const std::string &path)
{
    std::lock_guard<std::mutex> guard(system_folder_lock);
    system_folder_unix = path;
    system_folder_known = !path.empty();
}

} // namespace host

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) try {
    HOST_TRACE("(%s, %p, %u)\n", debugstr_w(name), buffer, size);
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string value;
    if (!host::env_lookup(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (!buffer)
        size = 0;
    if (size <= value.size())
        return DWORD(value.size() + 1); /* the size needed, terminator included */
    std::memcpy(buffer, value.data(), value.size() * sizeof(WCHAR));
    buffer[value.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(value.size());
} HOST_GUARD(DWORD(0))
