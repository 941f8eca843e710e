/*
 * Desktop entries (desktop_entries.h): the freedesktop format read as the desktop reads
 * it, for the one question of which entry names a program.
 *
 * What was decided:
 *  - An entry counts when it has a [Desktop Entry] group with Type=Application, is not
 *    Hidden, has an Exec program and, when it has a TryExec, that program exists. An entry
 *    id (the path below applications/ with '/' as '-') is claimed by the first file of that
 *    id in search order, whatever that file says: a Hidden copy in XDG_DATA_HOME is how a
 *    user removes a system entry.
 *  - Within a folder, names are taken in byte order (subfolders where their names fall),
 *    so "the first entry that matches" is the same on every run. Subfolders are followed
 *    eight deep at most and never through a symbolic link (a loop would never end).
 *  - Only entries whose Exec program has the started program's base name are read beyond
 *    a quick look for that name: on a desktop with hundreds of entries, resolving each one
 *    along PATH would cost more than the start.
 *  - An entry file of more than 1 MiB is no entry (the largest real ones, with every
 *    translation, are some ten kilobytes).
 */
#include "desktop/desktop_entries.h"

#include "core/environment.h"
#include "core/unix_path.h"
#include "files/names.h"
#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace host {

namespace {

constexpr size_t max_entry_size = 1 << 20;
constexpr int max_depth = 8;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/* The escapes of the string types. An unknown escape keeps its backslash, as GLib does. */
std::string unescape(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            out += '\\';
            out += v[i];
        }
    }
    return out;
}

bool boolean(std::string_view v) { return v == "true" || v == "1"; }

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_small_file(const std::string &path, std::string &data)
{
    unique_fd fd(open_retry(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(max_entry_size))
        return false;
    /* One that grew since the fstat is no longer small. */
    const size_t size = static_cast<size_t>(st.st_size);
    return read_whole_file(fd.get(), size, size + 1, data);
}

/* The search of one folder tree, in byte order of its names. */
struct entry_search {
    const std::string &key;
    const std::string &base;
    bool quick_look; /* the base name appears literally in any entry that names it */
    std::set<std::string> seen_ids;
    std::vector<looked_at> *looked;
    bool *used_path;
    entry_found *found;

    void note(const std::string &path, const struct stat *st)
    {
        if (!looked)
            return;
        looked_at l;
        l.path = path;
        l.present = st != nullptr;
        if (st)
            l.st = *st;
        looked->push_back(l);
    }

    bool names_program(const desktop_entry &e)
    {
        if (!e.has_group || e.type != "Application" || e.hidden)
            return false;
        std::string word = exec_program(e.exec);
        if (word.empty() || base_name(word) != base)
            return false;
        if (!e.try_exec.empty()) {
            if (e.try_exec.find('/') == std::string::npos)
                *used_path = true;
            if (find_unix_program(e.try_exec).empty())
                return false;
        }
        if (word.find('/') == std::string::npos)
            *used_path = true;
        std::string program = find_unix_program(word);
        return !program.empty() && program_key(program) == key;
    }

    bool entry(const std::string &path, const std::string &id)
    {
        if (!seen_ids.insert(id).second)
            return false;
        std::string text;
        if (!read_small_file(path, text))
            return false;
        if (quick_look && text.find(base) == std::string::npos)
            return false;
        desktop_entry e = parse_desktop_entry(text);
        if (!names_program(e))
            return false;
        found->id = id;
        found->file = path;
        found->terminal = e.terminal;
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            note(path, &st); /* an edit of the deciding entry in place moves its own times */
        return true;
    }

    bool folder(const std::string &path, const std::string &id_prefix, int depth)
    {
        unique_fd fd(open_retry(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
            if (depth == 0)
                note(path, nullptr);
            return false;
        }
        note(path, &st);
        DIR *dir = fdopendir(fd.get());
        if (!dir)
            return false;
        fd.release();
        std::vector<std::pair<std::string, unsigned char>> names;
        while (struct dirent *d = readdir(dir)) {
            if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
                names.emplace_back(d->d_name, d->d_type);
        }
        int dir_fd = dirfd(dir);
        std::sort(names.begin(), names.end());
        bool matched = false;
        for (const auto &[name, type] : names) {
            unsigned char t = type;
            if (t == DT_UNKNOWN) {
                struct stat lst;
                if (fstatat(dir_fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                t = S_ISDIR(lst.st_mode) ? DT_DIR : S_ISLNK(lst.st_mode) ? DT_LNK : DT_REG;
            }
            std::string child = path + "/" + name;
            if (t == DT_DIR) {
                if (depth + 1 < max_depth && folder(child, id_prefix + name + "-", depth + 1)) {
                    matched = true;
                    break;
                }
                continue;
            }
            static constexpr std::string_view suffix = ".desktop";
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (entry(child, id_prefix + name)) {
                matched = true;
                break;
            }
        }
        closedir(dir);
        return matched;
    }
};

} // namespace

desktop_entry parse_desktop_entry(std::string_view text)
{
    desktop_entry e;
    /* The group may follow others (GLib finds it by name), but only its first
     * occurrence is read. */
    enum { before, inside, after } where = before;
    while (!text.empty() && where != after) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (where == inside)
                where = after;
            else if (line == "[Desktop Entry]")
                where = inside, e.has_group = true;
            continue;
        }
        if (where != inside)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key == "Type")
            e.type = unescape(value);
        else if (key == "Exec")
            e.exec = unescape(value);
        else if (key == "TryExec")
            e.try_exec = unescape(value);
        else if (key == "Hidden")
            e.hidden = boolean(value);
        else if (key == "Terminal")
            e.terminal = boolean(value);
    }
    return e;
}

std::string exec_program(std::string_view exec)
{
    size_t i = 0, n = exec.size();
    while (i < n && (exec[i] == ' ' || exec[i] == '\t'))
        ++i;
    std::string word;
    while (i < n && exec[i] != ' ' && exec[i] != '\t' && exec[i] != '\n') {
        char c = exec[i++];
        if (c == '"') {
            while (i < n && exec[i] != '"') {
                if (exec[i] == '\\' && i + 1 < n && strchr("\"`$\\", exec[i + 1]))
                    ++i;
                word += exec[i++];
            }
            if (i == n)
                return std::string(); /* an open quote: no program at all */
            ++i;
        } else if (c == '\'') {
            while (i < n && exec[i] != '\'')
                word += exec[i++];
            if (i == n)
                return std::string();
            ++i;
        } else if (c == '\\' && i < n) {
            word += exec[i++];
        } else {
            word += c;
        }
    }
    /* A field code cannot be the program. */
    if (!word.empty() && word[0] == '%')
        return std::string();
    return word;
}

std::vector<std::string> application_folders()
{
    std::vector<std::string> folders;
    auto add = [&folders](std::string_view dir) {
        if (dir.empty() || dir[0] != '/')
            return;
        std::string f(dir);
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        f += f == "/" ? "applications" : "/applications";
        if (std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    std::string home_data = unix_getenv("XDG_DATA_HOME").value_or("");
    if (home_data.empty() || home_data[0] != '/') {
        std::string home = unix_getenv("HOME").value_or("");
        home_data = home.empty() ? std::string() : home + "/.local/share";
    }
    add(home_data);
    std::string dirs = unix_getenv("XDG_DATA_DIRS").value_or("");
    if (dirs.empty())
        dirs = "/usr/local/share/:/usr/share/";
    std::string_view rest = dirs;
    for (;;) {
        size_t colon = rest.find(':');
        add(rest.substr(0, colon));
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::string program_key(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    if (name.empty() || !realpath(dir.c_str(), real))
        return std::string();
    std::string key = real;
    if (key != "/")
        key += '/';
    return key + name;
}

bool find_desktop_entry(const std::string &key, entry_found &out, std::vector<looked_at> *looked,
                        bool *used_path)
{
    const std::string base = base_name(key); /* the program's own name, as it is started */
    bool path_used = false;
    entry_search search{key, base, base.find_first_of(" \t\n\r\\") == std::string::npos, {},
                        looked, &path_used, &out};
    bool found = false;
    for (const std::string &folder : application_folders())
        if ((found = search.folder(folder, "", 0)))
            break;
    if (used_path)
        *used_path = path_used;
    return found;
}

} // namespace host
