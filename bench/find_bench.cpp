// The search's directory probe: FindFirstFileW("dir\stem.*") in 8 directories of 1,500
// entries each, none of which matches, as for a program found late along PATH. "Cold"
// changes every directory before each round, so each probe reads its directory from the
// kernel; "Kept" probes directories whose listings are kept. Also the candidates' test,
// GetFileAttributesW of a missing name (which must rule out a match that differs in case).
#include "testing_seam.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int dirs = 8, entries = 1500;
std::string root;

void make_tree()
{
    if (!root.empty())
        return;
    char tmpl[] = "/tmp/quor-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    root = tmpl;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    for (int d = 0; d < dirs; d++) {
        std::string dir = root + "/d" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < entries; i++) {
            std::string f = dir + "/prog" + std::to_string(i) + (i % 2 ? ".so" : "");
            close(open(f.c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    setenv("QUORDRIVE_C", root.c_str(), 1);
    host::testing_reload_environment();
    sleep(1); /* let the directories settle, so their listings may be kept */
}

std::u16string in_dir(int d, const char16_t *name)
{
    return u"C:\\d" + std::u16string(1, char16_t('0' + d)) + u"\\" + name;
}

void probe_all()
{
    WIN32_FIND_DATAW data;
    for (int d = 0; d < dirs; d++) {
        HANDLE h = FindFirstFileW(in_dir(d, u"viewer.*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
    }
}

void BM_ProbeCold(benchmark::State &state)
{
    make_tree();
    for (auto _ : state) {
        state.PauseTiming();
        for (int d = 0; d < dirs; d++) {
            std::string f = root + "/d" + std::to_string(d) + "/touch";
            close(open(f.c_str(), O_CREAT | O_WRONLY, 0644));
            unlink(f.c_str());
        }
        state.ResumeTiming();
        probe_all();
    }
}
BENCHMARK(BM_ProbeCold)->Unit(benchmark::kMicrosecond);

void BM_ProbeKept(benchmark::State &state)
{
    make_tree();
    probe_all();
    for (auto _ : state)
        probe_all();
}
BENCHMARK(BM_ProbeKept)->Unit(benchmark::kMicrosecond);

void BM_MissingCandidateKept(benchmark::State &state)
{
    make_tree();
    probe_all();
    for (auto _ : state)
        for (int d = 0; d < dirs; d++)
            benchmark::DoNotOptimize(GetFileAttributesW(in_dir(d, u"viewer.EXE").c_str()));
}
BENCHMARK(BM_MissingCandidateKept)->Unit(benchmark::kMicrosecond);

} // namespace
