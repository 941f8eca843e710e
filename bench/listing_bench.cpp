// The kept listing's reader, in place: opening the indexed form of a folder of 1,500
// names (as /bin holds) and looking two names up in it, as a direct start by full name
// does for the program's folder; and the same in a 200,000-name folder, which costs about
// as little (a binary search reads a few records, whatever the size).
#include "testing_seam.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct stat folder_state()
{
    struct stat st {};
    st.st_dev = 0x803, st.st_ino = 1234, st.st_size = 45056, st.st_nlink = 2;
    st.st_mtim = {1700000000, 5};
    st.st_ctim = {1700000000, 7};
    return st;
}

std::string folder_file(const struct stat &st, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back("tool-" + std::to_string(i * 7919 % 1000003) + (i % 3 ? "" : ".sh"));
    return host::testing_encode_listing(names, st, {1700000001, 0});
}

void BM_KeptListingOpenAndTwoLookups(benchmark::State &state)
{
    const struct stat st = folder_state();
    const std::string file = folder_file(st, int(state.range(0)));
    for (auto _ : state) {
        int hit = host::testing_lookup_listing(file, st, u"TOOL-7919");
        int miss = host::testing_lookup_listing(file, st, u"no-such-program.exe");
        if (hit != 1 || miss != 0)
            state.SkipWithError("the listing did not answer");
        benchmark::DoNotOptimize(hit + miss);
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_KeptListingOpenAndTwoLookups)->Arg(1500)->Arg(200000)->Unit(benchmark::kMicrosecond);

} // namespace
