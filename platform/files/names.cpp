/*
 * Drives and names: the drive table, DOS <-> Unix names, GetFullPathNameW and
 * GetCurrentDirectoryW.
 *
 * Decisions where Windows behaviour cannot carry over:
 * - Drive letters map to Unix directories: Z: is "/" unless QUORDRIVE_Z says otherwise,
 *   any QUORDRIVE_X=/dir maps X:, an empty value unmaps. A relative value is taken
 *   against the working directory at the time the table is read.
 * - A DOS component that exists as written is taken as it is; otherwise the directory is
 *   searched ignoring case, and of several matches the first in byte order wins. A last
 *   component that does not exist is kept as written, so callers can create it.
 * - A Unix name becomes a DOS name through the drive with the longest directory that
 *   holds it (the directory as configured or its resolved form). Characters a DOS name
 *   cannot hold travel as U+F000 + the character. A Unix name that really contains such
 *   a private-use character reads back as the plain character; nothing else is lost.
 * - "\\?\unix/..." is a raw Unix name (backslashes in it are ordinary characters).
 *   "\\?\X:\..." is taken without normalisation, but "." and ".." components are refused
 *   (path not found) rather than letting the Unix side climb out of the drive.
 * - UNC and "\\.\" names have nothing behind them here: path not found. GetFullPathNameW
 *   still normalises them, since that is string work only.
 * - Legacy device names (NUL, CON, COM1, ...) are ordinary names: a Unix file system has
 *   no such devices, and "nul" may well be a file.
 */
#include "core/environment.h"
#include "core/errors.h"
#include "core/guard.h"
#include "files/names.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace host {

namespace {

/* ---- The drive table ---- */

struct drive {
    std::string dir;  /* as configured, absolute, no trailing '/' except for "/" itself */
    std::string real; /* its resolved form when that differs, else empty */
};

std::mutex drives_lock;
unsigned drives_generation; /* of the environment the table was read from; 0: never */
drive drive_table[26];

/* The Unix working directory, or the code of why it cannot be had (removed, no memory). */
result<std::string> working_directory()
{
    std::unique_ptr<char, void (*)(void *)> cwd(getcwd(nullptr, 0), free);
    if (!cwd)
        return failure{error_from_errno(errno)};
    return std::string(cwd.get());
}

std::string clean_dir(std::string d)
{
    if (d.empty())
        return d;
    if (d[0] != '/') {
        result<std::string> cwd = working_directory();
        if (!cwd)
            return std::string();
        d = cwd.value + "/" + d;
    }
    std::string out;
    for (char c : d)
        if (c != '/' || out.empty() || out.back() != '/')
            out.push_back(c);
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

/* Reads the table afresh into a local one and makes that current last: an allocation that
 * fails on the way leaves the table marked stale, so the next name reads it again rather
 * than finding every drive unmapped for the rest of the run. */
void load_drives_locked()
{
    unsigned generation = environment_generation();
    drive fresh[26];
    for (int i = 0; i < 26; i++) {
        char var[] = "QUORDRIVE_A";
        var[10] = char('A' + i);
        std::optional<std::string> value = unix_getenv(var);
        drive &d = fresh[i];
        if (value)
            d.dir = clean_dir(*value);
        else if (i == 'Z' - 'A')
            d.dir = "/";
        if (d.dir.empty())
            continue;
        std::unique_ptr<char, void (*)(void *)> r(realpath(d.dir.c_str(), nullptr), free);
        if (r && d.dir != r.get())
            d.real = r.get();
    }
    for (int i = 0; i < 26; i++)
        drive_table[i] = std::move(fresh[i]);
    drives_generation = generation;
}

/* The Unix directory of a drive letter, or empty when it is not mapped. */
std::string drive_dir(char16_t letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = char16_t(letter - 32);
    if (letter < 'A' || letter > 'Z')
        return std::string();
    std::lock_guard<std::mutex> guard(drives_lock);
    if (drives_generation != environment_generation())
        load_drives_locked();
    return drive_table[letter - 'A'].dir;
}

/* Length of dir when path is dir itself or lies below it, else 0. */
size_t prefix_length(const std::string &dir, std::string_view path)
{
    if (dir.empty())
        return 0;
    if (dir == "/")
        return 1;
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0)
        return 0;
    if (path.size() > dir.size() && path[dir.size()] != '/')
        return 0;
    return dir.size();
}

/* ---- DOS character set ---- */

bool dos_forbidden(unsigned c)
{
    return (c >= 1 && c <= 31) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
           c == '?' || c == '\\' || c == '|';
}

bool is_sep(char16_t c) { return c == '\\' || c == '/'; }

bool is_letter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char16_t upper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

/* ---- Case-insensitive lookup in one directory ---- */

bool ascii_only(std::string_view s)
{
    for (unsigned char b : s)
        if (b >= 0x80)
            return false;
    return true;
}

enum class search { found, absent };

/* The entry of directory dir whose name matches comp ignoring case (first in byte order).
 * A kept listing's answer is confirmed before it is used: should the entry be gone, or
 * the listing be damaged, the folder is read again. A folder that may be searched but not
 * read has nothing to add to the exact name the caller tried; any other failure to read
 * it is a failure (its code), not an absence. */
result<search> find_ignoring_case(const std::string &dir, std::u16string_view comp,
                                  std::string &entry)
{
    const std::string &d = dir.empty() ? std::string("/") : dir;
    unique_fd fd(open_retry(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        if (err == EACCES || err == ENOENT || err == ENOTDIR)
            return search::absent;
        return failure{error_from_errno(err)};
    }
    result<std::shared_ptr<const listing>> names = directory_names(fd.get(), d);
    if (!names)
        return failure{names.code};
    listing::answer a = names.value->lookup(comp, entry);
    struct stat st;
    if (a == listing::absent)
        return search::absent;
    if (a == listing::found && fstatat(fd.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return search::found;
    /* Gone since the listing was kept, or the listing is damaged: the folder decides. */
    if (fstat(fd.get(), &st) != 0)
        return failure{error_from_errno(errno)};
    names = read_names(fd.get(), st, d);
    if (!names)
        return failure{names.code};
    return names.value->lookup(comp, entry) == listing::found ? search::found : search::absent;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* Joins the components to the drive's directory, resolving each one that does not exist
 * as written by a case-insensitive search. */
result<std::string> resolve_components(const std::string &base,
                                       const std::vector<std::u16string_view> &comps)
{
    std::string root = base == "/" ? std::string() : base;
    std::string whole = root;
    std::vector<std::string> unix_comps;
    for (auto c : comps) {
        unix_comps.push_back(unix_component(c));
        whole += "/" + unix_comps.back();
    }
    if (comps.empty())
        return base;
    /* Usually everything exists as written: one lstat. */
    if (exists(whole))
        return whole;
    std::string cur = root;
    for (size_t i = 0; i < comps.size(); i++) {
        bool last = i + 1 == comps.size();
        std::string candidate = cur + "/" + unix_comps[i];
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            cur = candidate; /* exists, or an error the final operation will report */
            continue;
        }
        if (errno == ENOTDIR)
            return failure{ERROR_PATH_NOT_FOUND};
        std::string entry;
        result<search> found = find_ignoring_case(cur, comps[i], entry);
        if (!found)
            return failure{found.code};
        if (found.value == search::found)
            cur += "/" + entry;
        else if (last)
            cur = candidate;
        else
            return failure{ERROR_PATH_NOT_FOUND};
    }
    return cur;
}

std::vector<std::u16string_view> split_components(std::u16string_view s)
{
    std::vector<std::u16string_view> comps;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_sep(s[i]))
            i++;
        size_t j = i;
        while (j < s.size() && !is_sep(s[j]))
            j++;
        if (j > i)
            comps.push_back(s.substr(i, j - i));
        i = j;
    }
    return comps;
}

bool starts_with_unix_prefix(std::u16string_view dos)
{
    static const char16_t prefix[] = u"\\\\?\\unix";
    if (dos.size() < 8)
        return false;
    for (size_t i = 0; i < 8; i++) {
        char16_t c = i >= 4 ? char16_t(fold_case(dos[i])) : dos[i];
        if (c != prefix[i])
            return false;
    }
    return true;
}

/* ---- Full path rules ---- */

bool trailing_dot_or_blank(char16_t c) { return c == '.' || c == ' '; }

/* Normalises a fully qualified name: drive ("X:\..."), UNC ("\\server\share...") or
 * device ("\\.\..."). The root is never climbed above. */
std::u16string normalise(std::u16string_view abs)
{
    std::u16string root;
    size_t rest_at;
    if (abs.size() >= 2 && abs[0] == '\\' && abs[1] == '\\') {
        if (abs.size() >= 4 && (abs[2] == '.' || abs[2] == '?') && abs[3] == '\\') {
            root = abs.substr(0, 4);
            rest_at = 4;
        } else {
            /* "\\server\share": both taken as written, even "." or ".." as the share. */
            size_t server_end = abs.find(u'\\', 2);
            if (server_end == std::u16string_view::npos) {
                server_end = abs.size();
                rest_at = abs.size();
            } else {
                rest_at = abs.find(u'\\', server_end + 1);
                if (rest_at == std::u16string_view::npos)
                    rest_at = abs.size();
            }
            root = abs.substr(0, rest_at);
        }
    } else {
        root = abs.substr(0, 2);
        root += u'\\';
        rest_at = abs.size() > 2 ? 3 : 2;
    }
    std::u16string_view rest = abs.substr(rest_at);
    bool trailing = !rest.empty() && rest.back() == '\\';
    std::vector<std::u16string_view> comps = split_components(rest);
    std::vector<std::u16string> stack;
    for (size_t i = 0; i < comps.size(); i++) {
        std::u16string_view c = comps[i];
        bool last = i + 1 == comps.size() && !trailing;
        if (c == u".")
            continue;
        if (c == u"..") {
            if (!stack.empty())
                stack.pop_back();
            continue;
        }
        if (last) {
            /* All trailing dots and blanks of the last component go; if nothing is left,
             * the name ends in its directory's separator. */
            while (!c.empty() && trailing_dot_or_blank(c.back()))
                c.remove_suffix(1);
            if (c.empty()) {
                trailing = true;
                continue;
            }
        } else if (c.size() >= 2 && c.back() == '.' && c[c.size() - 2] != '.') {
            c.remove_suffix(1); /* one trailing dot of an inner component */
        }
        stack.emplace_back(c);
    }
    std::u16string out = root;
    for (auto &c : stack) {
        if (out.back() != '\\')
            out += u'\\';
        out += c;
    }
    if (trailing && out.back() != '\\')
        out += u'\\';
    return out;
}

/* The root of a fully qualified DOS name: "X:" or "\\server\share". */
std::u16string root_of(std::u16string_view full)
{
    if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
        std::u16string n = normalise(full);
        size_t a = n.find(u'\\', 2);
        if (a == std::u16string::npos)
            return n;
        size_t b = n.find(u'\\', a + 1);
        return n.substr(0, b);
    }
    return std::u16string(full.substr(0, 2));
}

} // namespace

/* ---- Lookups in a listing ---- */

/* Does the Unix entry name match the DOS component want, ignoring case? */
namespace {

bool same_ignoring_case(std::string_view name, std::u16string_view want, bool want_ascii)
{
    if (want_ascii) {
        /* Every non-ASCII character takes two bytes or more, or becomes a lone surrogate
         * that folds to nothing ASCII: a match is never shorter than want, and one of the
         * same length is ASCII throughout. */
        if (name.size() < want.size())
            return false;
        if (name.size() == want.size()) {
            for (size_t i = 0; i < name.size(); i++) {
                unsigned char b = static_cast<unsigned char>(name[i]);
                if (b >= 0x80)
                    return false;
                char16_t c = dos_forbidden(b) ? char16_t(0xf000 + b) : char16_t(b);
                if (fold_case(c) != fold_case(want[i]))
                    return false;
            }
            return true;
        }
        if (ascii_only(name))
            return false;
    }
    return compare_folded(dos_component(name), want) == 0;
}

} // namespace

bool same_ignoring_case(std::string_view name, std::u16string_view want)
{
    for (char16_t c : want)
        if (c >= 0x80)
            return same_ignoring_case(name, want, false);
    return same_ignoring_case(name, want, true);
}

listing::answer name_list::lookup(std::u16string_view comp, std::string &entry) const
{
    const name_list &names = *this;
    bool want_ascii = true;
    for (char16_t c : comp)
        if (c >= 0x80)
            want_ascii = false;
    std::string exact = want_ascii ? unix_component(comp) : std::string();
    bool found = false;
    std::string_view best;
    auto consider = [&](std::string_view n) {
        if (same_ignoring_case(n, comp, want_ascii) && (!found || n < best)) {
            best = n;
            found = true;
        }
    };
    if (want_ascii && comp.size() <= 255) {
        /* An ASCII component is matched by ASCII names of its length, and by some names
         * with other characters (the Kelvin sign folds to k). */
        for (uint32_t k = names.length_start[comp.size()]; k < names.length_start[comp.size() + 1]; k++) {
            std::string_view n = names[names.by_length[k]];
            if (n == exact) {
                entry = exact;
                return listing::found;
            }
            consider(n);
        }
        for (uint32_t i : names.non_ascii)
            consider(names[i]);
    } else if (!want_ascii) {
        std::string written = unix_component(comp);
        for (std::string_view n : names) {
            if (n == written) {
                entry = written;
                return listing::found;
            }
            consider(n);
        }
    }
    if (!found)
        return absent;
    entry = std::string(best);
    return listing::found;
}

listing::answer name_list::candidates(std::u16string_view, void (*fn)(void *ctx, std::string_view name),
                                      void *ctx) const
{
    for (std::string_view n : *this)
        fn(ctx, n);
    return size() ? listing::found : absent;
}

int open_retry(const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openat_retry(int dirfd, const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = openat(dirfd, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

/* ---- Component forms ---- */

std::u16string dos_component(std::string_view unix_comp)
{
    std::u16string s = utf8_to_utf16(unix_comp);
    for (auto &c : s)
        if (dos_forbidden(c))
            c = char16_t(0xf000 + c);
    return s;
}

std::string unix_component(std::u16string_view dos_comp)
{
    std::u16string s(dos_comp);
    for (auto &c : s)
        if (c > 0xf000 && c < 0xf080 && dos_forbidden(c - 0xf000u))
            c = char16_t(c - 0xf000);
    return utf16_to_utf8(s);
}

/* ---- Drive table ---- */

/* ---- Unix -> DOS ---- */

result<std::u16string> unix_to_dos(std::string_view unix_name)
{
    std::string path(unix_name);
    if (path.empty() || path[0] != '/') {
        result<std::string> cwd = working_directory();
        if (!cwd)
            return failure{cwd.code};
        path = cwd.value + "/" + path;
    }
    int best = -1;
    size_t best_len = 0;
    {
        std::lock_guard<std::mutex> guard(drives_lock);
        if (drives_generation != environment_generation())
            load_drives_locked();
        for (int i = 0; i < 26; i++) {
            for (const std::string *dir : {&drive_table[i].dir, &drive_table[i].real}) {
                size_t n = prefix_length(*dir, path);
                if (n && (best < 0 || n > best_len)) {
                    best = i;
                    best_len = n;
                }
            }
        }
    }
    if (best < 0)
        return failure{ERROR_PATH_NOT_FOUND};
    std::u16string dos;
    dos += char16_t('A' + best);
    dos += u':';
    std::string_view rest = std::string_view(path).substr(best_len);
    size_t i = 0;
    bool any = false;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == '/')
            i++;
        size_t j = i;
        while (j < rest.size() && rest[j] != '/')
            j++;
        if (j > i) {
            dos += u'\\';
            dos += dos_component(rest.substr(i, j - i));
            any = true;
        }
        i = j;
    }
    if (!any || rest.back() == '/')
        dos += u'\\';
    return dos;
}

/* ---- DOS -> Unix ---- */

namespace {

/* The drive form "X:\..." of a DOS name that is not a raw Unix name, by the full-path
 * rules ("\\?\X:\..." taken as written). */
result<std::u16string> drive_form(std::u16string_view dos)
{
    if (dos.size() >= 4 && dos.substr(0, 4) == u"\\\\?\\") {
        /* Taken as written: no collapsing, no trimming. */
        std::u16string_view rest = dos.substr(4);
        if (rest.size() < 2 || !is_letter(rest[0]) || rest[1] != ':' ||
            (rest.size() > 2 && !is_sep(rest[2])))
            return failure{ERROR_PATH_NOT_FOUND};
        for (auto c : split_components(rest.substr(2)))
            if (c == u"." || c == u"..")
                return failure{ERROR_PATH_NOT_FOUND};
        return std::u16string(rest);
    }
    if (dos.size() >= 2 && is_sep(dos[0]) && is_sep(dos[1]))
        return failure{ERROR_PATH_NOT_FOUND}; /* UNC and \\.\ names */
    result<std::u16string> cwd = std::u16string();
    bool qualified = dos.size() >= 3 && is_letter(dos[0]) && dos[1] == ':' && is_sep(dos[2]);
    if (!qualified && !(cwd = current_dos_directory()))
        return failure{cwd.code};
    std::u16string full;
    if (!full_path_name(dos, cwd.value, full) || full.size() < 2 || !is_letter(full[0]) ||
        full[1] != ':')
        return failure{ERROR_PATH_NOT_FOUND};
    return full;
}

/* A DOS name that is not a raw Unix name, on its drive. */
struct drive_path {
    std::u16string full; /* its drive form */
    std::string base;    /* the Unix directory of its drive */
    /* The components after "X:", as views into full. */
    std::vector<std::u16string_view> components() const
    {
        return split_components(std::u16string_view(full).substr(2));
    }
};

/* drive_form and the directory of its drive; ERROR_PATH_NOT_FOUND when the drive is not
 * mapped. */
result<drive_path> drive_path_of(std::u16string_view dos)
{
    result<std::u16string> full = drive_form(dos);
    if (!full)
        return failure{full.code};
    std::string base = drive_dir(full.value[0]);
    if (base.empty()) {
        HOST_TRACE("drive %c: is not mapped\n", char(upper(full.value[0])));
        return failure{ERROR_PATH_NOT_FOUND};
    }
    return drive_path{std::move(full.value), std::move(base)};
}

} // namespace

result<std::string> dos_to_unix(std::u16string_view dos)
{
    if (starts_with_unix_prefix(dos)) {
        std::u16string_view raw = dos.substr(8);
        if (raw.empty() || raw[0] != '/')
            return failure{ERROR_PATH_NOT_FOUND};
        return utf16_to_utf8(raw);
    }
    result<drive_path> d = drive_path_of(dos);
    if (!d)
        return failure{d.code};
    return resolve_components(d.value.base, d.value.components());
}

result<folder> dos_folder(std::u16string_view dos)
{
    folder f;
    if (starts_with_unix_prefix(dos)) {
        result<std::string> unix_name = dos_to_unix(dos);
        if (!unix_name)
            return failure{unix_name.code};
        f.unix_name = std::move(unix_name.value);
    } else {
        result<drive_path> d = drive_path_of(dos);
        if (!d)
            return failure{d.code};
        /* Usually the folder exists as written: one stat names it and tells its state. */
        f.unix_name = d.value.base == "/" ? std::string() : d.value.base;
        for (auto c : d.value.components())
            f.unix_name += "/" + unix_component(c);
        if (f.unix_name.empty())
            f.unix_name = "/";
        if (stat(f.unix_name.c_str(), &f.st) == 0 && S_ISDIR(f.st.st_mode)) {
            f.dos = std::move(d.value.full);
            return f;
        }
        /* Resolved from the drive form already made: making it again from f.dos would
         * apply the full-path rules to a \\?\ name and drop its trailing dots. */
        result<std::string> unix_name = resolve_components(d.value.base, d.value.components());
        if (!unix_name)
            return failure{unix_name.code};
        f.unix_name = std::move(unix_name.value);
        f.dos = std::move(d.value.full);
    }
    if (stat(f.unix_name.c_str(), &f.st) != 0) {
        int err = errno;
        return failure{err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_from_errno(err)};
    }
    if (!S_ISDIR(f.st.st_mode))
        return failure{ERROR_PATH_NOT_FOUND};
    return f;
}

result<std::string> dos_to_unix_existing(std::u16string_view dos)
{
    if (starts_with_unix_prefix(dos))
        return dos_to_unix(dos);
    result<drive_path> d = drive_path_of(dos);
    if (!d)
        return failure{d.code};
    const std::string &base = d.value.base;
    std::vector<std::u16string_view> comps = d.value.components();
    if (comps.empty() || is_sep(d.value.full.back()))
        return resolve_components(base, comps);

    /* The folder as written, in one stat that also tells whether its listing is current. */
    std::string dir = base == "/" ? std::string() : base;
    for (size_t i = 0; i + 1 < comps.size(); i++)
        dir += "/" + unix_component(comps[i]);
    struct stat st;
    std::shared_ptr<const listing> names;
    if (stat(dir.empty() ? "/" : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        names = kept_names(st);
    std::string entry;
    listing::answer a = names ? names->lookup(comps.back(), entry) : listing::damaged;
    if (a == listing::damaged)
        return resolve_components(base, comps);
    if (a == listing::absent)
        return failure{ERROR_FILE_NOT_FOUND};
    return dir + "/" + entry;
}

result<std::string> unix_name_of(std::u16string_view name, std::u16string *full_dos)
{
    /* The name ends at a NUL, as it does for GetFullPathNameW. */
    result<std::u16string> full = full_dos_name(name.substr(0, name.find(u'\0')));
    if (!full)
        return failure{full.code};
    if (full_dos)
        *full_dos = full.value; /* even when it has no Unix name */
    return dos_to_unix(full.value);
}

/* ---- Full path names ---- */

bool full_path_name(std::u16string_view name, std::u16string_view cwd, std::u16string &out)
{
    if (name.empty())
        return false;
    if (name.size() >= 4 && name.substr(0, 4) == u"\\\\?\\") {
        out.assign(name);
        return true;
    }
    std::u16string s(name);
    for (auto &c : s)
        if (c == '/')
            c = '\\';
    std::u16string abs;
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        abs = s; /* UNC or device */
    } else if (s[0] == '\\') {
        abs = root_of(cwd) + s; /* root-relative: the current drive */
    } else if (s.size() >= 2 && is_letter(s[0]) && s[1] == ':') {
        if (s.size() >= 3 && s[2] == '\\') {
            abs = s;
        } else {
            /* Drive-relative: the current directory when it is on that drive, else the
             * drive's own directory from "=X:", else its root. */
            std::u16string base;
            char16_t var[] = {u'=', upper(s[0]), u':', 0};
            std::u16string value;
            if (cwd.size() >= 2 && cwd[1] == ':' && upper(cwd[0]) == upper(s[0]))
                base.assign(cwd);
            else if (env_lookup(var, value) && value.size() >= 3 && upper(value[0]) == upper(s[0]) &&
                     value[1] == ':' && is_sep(value[2]))
                base = value;
            else
                base = std::u16string{s[0], u':', u'\\'};
            abs = s.size() == 2 ? base : base + u"\\" + s.substr(2);
        }
    } else {
        abs = std::u16string(cwd) + u"\\" + s;
    }
    for (auto &c : abs)
        if (c == '/')
            c = '\\';
    bool drive_form = abs.size() >= 2 && is_letter(abs[0]) && abs[1] == ':';
    bool unc_form = abs.size() >= 2 && abs[0] == '\\' && abs[1] == '\\';
    if (!drive_form && !unc_form)
        return false; /* the current directory itself was not usable */
    out = normalise(abs);
    return true;
}

result<std::u16string> full_dos_name(std::u16string_view name)
{
    result<std::u16string> cwd = std::u16string();
    bool qualified = (name.size() >= 3 && is_letter(name[0]) && name[1] == ':' && is_sep(name[2])) ||
                     (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1]));
    if (!qualified && !name.empty() && !(cwd = current_dos_directory()))
        return failure{cwd.code};
    std::u16string full;
    if (!full_path_name(name, cwd.value, full))
        return failure{ERROR_INVALID_NAME};
    return full;
}

result<std::u16string> current_dos_directory()
{
    result<std::string> cwd = working_directory();
    if (!cwd)
        return failure{cwd.code};
    result<std::u16string> dos = unix_to_dos(cwd.value);
    /* The root keeps its backslash, other directories have none. */
    if (dos && dos.value.size() > 3 && dos.value.back() == '\\')
        dos.value.pop_back();
    return dos;
}

} // namespace host

/* ---- The API calls ---- */

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR *file_part) try
{
    HOST_TRACE("(%s, %u, %p, %p)\n", debugstr_w(name), size, buffer, (void *)file_part);
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    host::result<std::u16string> done = host::full_dos_name(name);
    if (!done) {
        SetLastError(done.code);
        return 0;
    }
    const std::u16string &full = done.value;
    if (!buffer || size <= full.size())
        return DWORD(full.size() + 1);
    std::memcpy(buffer, full.data(), full.size() * sizeof(WCHAR));
    buffer[full.size()] = 0;
    if (file_part) {
        size_t slash = full.find_last_of(u'\\');
        *file_part = (slash == std::u16string::npos || slash + 1 == full.size())
                         ? nullptr
                         : buffer + slash + 1;
    }
    return DWORD(full.size());
}
HOST_GUARD(DWORD(0))

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) try
{
    HOST_TRACE("(%u, %p)\n", size, buffer);
    host::result<std::u16string> current = host::current_dos_directory();
    if (!current) {
        SetLastError(current.code);
        return 0;
    }
    const std::u16string &dir = current.value;
    if (!buffer || size <= dir.size())
        return DWORD(dir.size() + 1);
    std::memcpy(buffer, dir.data(), dir.size() * sizeof(WCHAR));
    buffer[dir.size()] = 0;
    return DWORD(dir.size());
}
HOST_GUARD(DWORD(0))
