/*
 * The Unix PATH search, as exec's own: for programs the layer looks for by a Unix name
 * (a terminal emulator, a desktop entry's Exec and TryExec).
 */
#ifndef QUOR_CORE_UNIX_PATH_H
#define QUOR_CORE_UNIX_PATH_H

#include <string>
#include <vector>

namespace host {

/* The folders of the Unix PATH in order ("/usr/local/bin:/usr/bin:/bin" when it is
 * unset); an empty entry is the current folder, ".". */
std::vector<std::string> unix_path_folders();

/* A name as exec would run it: a name with a slash as it is, else the first of that name
 * in the PATH folders; in either case only a regular file the caller may execute. Empty
 * when there is none. */
std::string find_unix_program(const std::string &name);

} // namespace host

#endif /* QUOR_CORE_UNIX_PATH_H */
