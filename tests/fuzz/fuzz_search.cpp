// search_path on a small real tree built once (drive T:, a private runtime folder for the
// kept listings): the name searched, PATH and PATHEXT come from the input (split at NUL
// bytes). Whatever the search returns exists, and nothing crashes or overruns.
#include "elvet.h"
#include "testing_seam.h"
#include "text/text.h"
#include "keeps_memory.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string root, saved_path;
int saved_cwd = -1;

void make(const std::string &rel, bool dir)
{
    std::string p = root + "/" + rel;
    if (dir ? mkdir(p.c_str(), 0700) != 0 : close(open(p.c_str(), O_CREAT | O_WRONLY, 0700)) != 0)
        abort();
}

void setup()
{
    char tmpl[] = "/tmp/quor-fuzz-search-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    root = tmpl;
    atexit([] {
        nftw(root.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    });
    for (const char *d : {"run", "a", "b", "c d", "x;y", "a/sub.dir"})
        make(d, true);
    for (const char *f : {"a/tool.exe", "a/Tool.COM", "b/run", "b/run.bat", "c d/x.y.bat", "x;y/q"})
        make(f, false);
    setenv("QUORDRIVE_T", root.c_str(), 1);
    setenv("QUORDRIVE_Z", "", 1); /* only the tree is reachable by drive */
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QUORDEBUG", "-all", 1);
    if (const char *path = getenv("PATH"))
        saved_path = path;
    saved_cwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_cwd < 0)
        abort();
    host::testing_reload_environment();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (root.empty())
        setup();
    if (size > 2048)
        return 0;
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string parts[3] = {"", "T:\\a;T:\\b;\"T:\\c d\";T:\\x;y", ".com;.exe;.bat;"};
    for (size_t i = 0, at = 0; i < 3 && at <= in.size(); i++) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos)
            end = in.size();
        parts[i] = in.substr(at, end - at);
        at = end + 1;
    }
    /* Raw Unix names would leave the tree; the drive forms are what is fuzzed here. */
    for (const std::string &p : parts)
        if (p.find('?') != std::string::npos || p.find('/') != std::string::npos)
            return 0;
    /* The tree is the current directory and the environment is the input's only while
     * the search runs: libFuzzer reads its files by the names it was given. */
    if (chdir((root + "/a").c_str()) != 0)
        abort();
    setenv("PATH", parts[1].c_str(), 1);
    setenv("PATHEXT", parts[2].c_str(), 1);
    host::testing_reload_environment();

    std::u16string name = host::utf8_to_utf16(parts[0]);
    WCHAR *found = nullptr;
    if (search_path(name.c_str(), &found)) {
        if (GetFileAttributesW(found) == INVALID_FILE_ATTRIBUTES)
            abort();
        free(found);
    }
    setenv("PATH", saved_path.c_str(), 1);
    if (fchdir(saved_cwd) != 0)
        abort();
    return 0;
}
