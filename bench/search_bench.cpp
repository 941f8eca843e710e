// search_path for a name that is in none of 8 PATH directories: the cost must not grow with
// the length of PATHEXT, since a directory without the stem costs one directory read
// whatever the suffixes. Shown next to a loop that only stat()s one candidate per directory.
#include "elvet.h"
#include "testing_seam.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct path_tree {
    std::string root;
    std::vector<std::string> dirs;

    path_tree()
    {
        char tmpl[] = "/tmp/elvet-search-bench-XXXXXX";
        root = mkdtemp(tmpl);
        std::string path;
        for (int d = 0; d < 8; d++) {
            std::string dir = root + "/bin" + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 200; f++) {
                std::string file = dir + "/tool" + std::to_string(d) + "_" + std::to_string(f);
                close(open(file.c_str(), O_CREAT | O_WRONLY, 0755));
            }
            dirs.push_back(dir);
            path += (d ? ":" : "") + dir;
        }
        setenv("PATH", path.c_str(), 1);
    }
    /* Not through a shell: PATH names only the tree by now, so rm is not on it. */
    ~path_tree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

path_tree &tree()
{
    static path_tree t;
    return t;
}

void search_missing(benchmark::State &state, const char *pathext)
{
    tree();
    setenv("PATHEXT", pathext, 1);
    host::testing_reload_environment();
    for (auto _ : state) {
        WCHAR *found = nullptr;
        BOOL ok = search_path(u"no-such-program", &found);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_search_path_pathext_4(benchmark::State &state)
{
    search_missing(state, ".COM;.EXE;.BAT;.CMD");
}

void BM_search_path_pathext_12(benchmark::State &state)
{
    search_missing(state, ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC;.PY");
}

void BM_stat_one_candidate_per_directory(benchmark::State &state)
{
    auto &t = tree();
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(stat(".", &st));
        for (auto &dir : t.dirs)
            benchmark::DoNotOptimize(stat((dir + "/no-such-program").c_str(), &st));
    }
}

} // namespace

BENCHMARK(BM_search_path_pathext_4);
BENCHMARK(BM_search_path_pathext_12);
BENCHMARK(BM_stat_one_candidate_per_directory);
