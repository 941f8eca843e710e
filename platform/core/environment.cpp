/*
 * The environment: GetEnvironmentVariableW, and host::unix_getenv for the other areas.
 *
 * Decisions where Windows behaviour cannot carry over:
 * - The environment is read once from the Unix environment (again only through the test
 *   seam, testing_seam.h). Programs the layer starts get the Unix environment itself, so
 *   nothing here is ever written back.
 * - Names compare ignoring case, as on Windows; when the Unix environment holds several
 *   spellings of one name, the exact spelling wins, else the first in the environment.
 *   As on Windows, a name may begin with '=' ("=C:"): it ends at the next '='.
 * - PATH is shown in DOS form: each Unix entry through the drive table, joined with ';',
 *   an empty entry (the current directory) as ".", an entry that no drive maps left out.
 *   An entry with a component ending in a dot or a blank is shown in \\?\ form, which
 *   is taken as it stands: full-path rules would drop that dot or blank.
 *   A PATH that already holds ';' or '\' is taken as DOS form and left alone.
 * - Without PATHEXT in the Unix environment the view has ".COM;.EXE;.BAT;.CMD;": the
 *   empty last item lets a search find Unix programs, which have no suffix. A PATHEXT the
 *   user sets, even an empty one, is taken as it is.
 */
#include "files/names.h"
#include "testing_seam.h"

#include <quor/debug.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(environment);

namespace host {

namespace {

/* One snapshot, replaced only by the test seam; nothing outside the lock points into it
 * (unix_getenv hands out copies). */
std::mutex env_lock;
std::vector<std::string> *env_snapshot;
std::atomic<unsigned> generation{1};

void load_locked()
{
    auto fresh = std::make_unique<std::vector<std::string>>();
    for (char **e = environ; e && *e; e++)
        fresh->emplace_back(*e);
    delete env_snapshot;
    env_snapshot = fresh.release();
}

std::vector<std::string> &snapshot()
{
    if (!env_snapshot)
        load_locked();
    return *env_snapshot;
}

/* Where the name of "NAME=value" ends: the first '=' after the first character. */
size_t name_end(const std::string &entry)
{
    size_t eq = entry.find('=', 1);
    return eq == std::string::npos ? entry.size() : eq;
}

bool names_equal_ignoring_case(std::string_view unix_name, std::u16string_view name)
{
    bool ascii = true;
    for (unsigned char b : unix_name)
        if (b >= 0x80)
            ascii = false;
    if (ascii) {
        if (unix_name.size() != name.size())
            return false;
        for (size_t i = 0; i < name.size(); i++)
            if (fold_case(char16_t(static_cast<unsigned char>(unix_name[i]))) != fold_case(name[i]))
                return false;
        return true;
    }
    return compare_folded(utf8_to_utf16(unix_name), name) == 0;
}

/* The Unix value for a Windows name, or null. */
const std::string *find_unix(std::u16string_view name, size_t &value_at)
{
    const std::string exact = utf16_to_utf8(name);
    const std::string *first = nullptr;
    for (const std::string &entry : snapshot()) {
        size_t end = name_end(entry);
        if (end == entry.size())
            continue;
        std::string_view n(entry.data(), end);
        if (n == exact) {
            value_at = end + 1;
            return &entry;
        }
        if (!first && names_equal_ignoring_case(n, name)) {
            first = &entry;
            value_at = end + 1;
        }
    }
    return first;
}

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

std::optional<std::string> unix_getenv(const char *name)
{
    std::lock_guard<std::mutex> guard(env_lock);
    size_t len = std::strlen(name);
    for (const std::string &entry : snapshot())
        if (entry.size() > len && entry[len] == '=' && entry.compare(0, len, name) == 0)
            return entry.substr(len + 1);
    return std::nullopt;
}

unsigned environment_generation() { return generation.load(std::memory_order_acquire); }

void testing_reload_environment()
{
    std::lock_guard<std::mutex> guard(env_lock);
    load_locked();
    generation.fetch_add(1, std::memory_order_acq_rel);
}

bool env_lookup(std::u16string_view name, std::u16string &value)
{
    std::string unix_value;
    bool found;
    {
        std::lock_guard<std::mutex> guard(env_lock);
        size_t at = 0;
        const std::string *entry = find_unix(name, at);
        found = entry != nullptr;
        if (found)
            unix_value = entry->substr(at);
    }
    if (!found) {
        if (compare_folded(name, u"PATHEXT") == 0) {
            value = u".COM;.EXE;.BAT;.CMD;";
            return true;
        }
        return false;
    }
    if (compare_folded(name, u"PATH") == 0)
        value = dos_path_list(unix_value); /* outside the lock: it reads QUORDRIVE_* */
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
