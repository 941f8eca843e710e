/*
 * Desktop entries, as far as telling a graphical program from a console program needs
 * them: where they live, what one says (its Exec program, Terminal, TryExec, Hidden), and
 * which entry names a given program. Private to platform/desktop/.
 */
#ifndef QUOR_DESKTOP_ENTRIES_H
#define QUOR_DESKTOP_ENTRIES_H

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace host {

/* The keys of an entry's [Desktop Entry] group that matter here, unescaped. */
struct desktop_entry {
    bool has_group = false; /* a [Desktop Entry] group was there at all */
    std::string type, exec, try_exec;
    bool hidden = false, terminal = false;
};

/* Reads an entry's text by the freedesktop format: comments, groups (only the first
 * [Desktop Entry] group counts; [Desktop Action ...] groups have Exec lines of their own),
 * blanks around '=', localised keys ignored, the string escapes (\s \n \t \r \\). */
desktop_entry parse_desktop_entry(std::string_view text);

/* The program word of an Exec value: the first argument by the entry's quoting rules
 * (double quotes with \" \` \$ \\ inside; single quotes and backslashes as GLib's shell
 * parser, which runs the entries, takes them). Empty when there is none. */
std::string exec_program(std::string_view exec);

/* The applications folders in the order they are searched: XDG_DATA_HOME (default
 * ~/.local/share), then each of XDG_DATA_DIRS (default /usr/local/share:/usr/share), each
 * with "/applications". Relative entries are ignored, as the base directory rules say. */
std::vector<std::string> application_folders();

/* A program by the name it is started by: its folder's real path and its own last
 * component as written, so that a symbolic link is told from the file it points at while
 * /bin and /usr/bin (a linked folder) are one. Empty when the folder does not exist. */
std::string program_key(const std::string &path);

/* What the search looked at, so that a kept answer can tell whether it still holds. */
struct looked_at {
    std::string path;
    bool present = false;
    struct stat st {};
};

struct entry_found {
    std::string id;   /* the desktop file id, e.g. org.example.Viewer.desktop */
    std::string file; /* its path */
    bool terminal = false;
};

/* The first entry, in search order, whose Exec program is the program with key `key`
 * (program_key's): TRUE with it in out. Each folder visited (and each applications folder
 * that is missing) goes into *folders; *used_path is set when an Exec name was searched
 * along PATH. An entry id seen once hides every later entry of that id, whatever the first
 * one says (a Hidden entry in XDG_DATA_HOME removes the system's). */
bool find_desktop_entry(const std::string &key, entry_found &out, std::vector<looked_at> *folders,
                        bool *used_path);

} // namespace host

#endif /* QUOR_DESKTOP_ENTRIES_H */
