/*
 * The Unix PATH search (unix_path.h).
 */
#include "core/unix_path.h"

#include "core/environment.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// stat follows symbolic links, so a link to a program counts. The S_ISREG test is needed because
// folders usually carry execute permission too, and AT_EACCESS asks with the effective ids, which
// are the ones exec checks.
bool is_program(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

} // namespace

std::vector<std::string> unix_path_folders()
{
    std::string dirs = unix_getenv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::vector<std::string> folders;
    std::string_view rest = dirs;
    for (;;) {
        size_t colon = rest.find(':');
        // Without a further colon the count is npos, which takes all that is left. "/a::/b:" gives
        // "/a", ".", "/b" and, from the empty rest after the last colon, ".".
        std::string_view dir = rest.substr(0, colon);
        folders.emplace_back(dir.empty() ? std::string_view(".") : dir);
        if (colon == std::string_view::npos)
            return folders;
        rest.remove_prefix(colon + 1);
    }
}

std::string find_unix_program(const std::string &name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return is_program(name) ? name : std::string();
    // A match that fails is_program is passed over, and later folders still get their turn.
    for (const std::string &dir : unix_path_folders()) {
        std::string candidate = dir + "/" + name;
        if (is_program(candidate))
            return candidate;
    }
    return std::string();
}

} // namespace host
