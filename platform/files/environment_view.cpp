/*
 * The Windows view of the environment: GetEnvironmentVariableW, and host::env_lookup for
 * the names area (a drive's current folder, "=C:").
 *
 * Decisions where Windows behaviour cannot carry over:
 * - Values are the Unix environment's (core/environment.cpp), names ignoring case.
 * - PATH is shown in DOS form: each Unix entry through the drive table, joined with ';',
 *   an empty entry (the current directory) as ".", an entry that no drive maps left out.
 *   An entry with a component ending in a dot or a blank is shown in \\?\ form, which
 *   is taken as it stands: full-path rules would drop that dot or blank.
 *   A PATH that already holds ';' or '\' is taken as DOS form and left alone.
 * - Without PATHEXT in the Unix environment the view has ".COM;.EXE;.BAT;.CMD;": the
 *   empty last item lets a search find Unix programs, which have no suffix. A PATHEXT the
 *   user sets, even an empty one, is taken as it is.
 */
#include "core/environment.h"
#include "core/guard.h"
#include "files/names.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cstring>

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

std::u16string dos_path_list(std::string_view unix_path)
{
    if (unix_path.find(';') != std::string_view::npos ||
        unix_path.find('\\') != std::string_view::npos)
        return utf8_to_utf16(unix_path);
    std::u16string out;
    bool first = true;
    size_t i = 0;
    for (;;) {
        size_t j = unix_path.find(':', i);
        std::string_view entry =
            unix_path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        std::u16string dos;
        bool keep = true;
        if (entry.empty()) {
            dos = u".";
        } else if (entry[0] == '/') {
            keep = unix_to_dos(entry, dos);
            if (!keep)
                WARN("PATH entry %s is on no drive; left out\n",
                     quor_dbg_sprintf("%.*s", int(entry.size()), entry.data()));
            else if (needs_verbatim_form(entry))
                dos = u"\\\\?\\" + dos;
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
        if (keep) {
            if (!first)
                out += u';';
            out += dos;
            first = false;
        }
        if (j == std::string_view::npos)
            break;
        i = j + 1;
    }
    return out;
}

} // namespace

bool env_lookup(std::u16string_view name, std::u16string &value)
{
    std::string unix_value;
    if (!unix_env_value(name, unix_value)) {
        if (compare_folded(name, u"PATHEXT") == 0) {
            value = u".COM;.EXE;.BAT;.CMD;";
            return true;
        }
        return false;
    }
    if (compare_folded(name, u"PATH") == 0)
        value = dos_path_list(unix_value); /* reads QUORDRIVE_*: not under the environment's lock */
    else
        value = utf8_to_utf16(unix_value);
    return true;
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
