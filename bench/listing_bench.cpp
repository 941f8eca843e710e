// The kept listing's reader: decoding the cache file of a folder of 1,500 names (as /bin
// holds), checksum, bounds checks and the index by length included. A direct start by
// full name pays this once, for the program's folder.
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

std::string bin_like_file(const struct stat &st)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1500; i++)
        names.push_back("tool-" + std::to_string(i * 7919 % 100000) + (i % 3 ? "" : ".sh"));
    return host::testing_encode_listing(names, st, {1700000001, 0});
}

void BM_DecodeKeptListing(benchmark::State &state)
{
    const struct stat st = folder_state();
    const std::string file = bin_like_file(st);
    for (auto _ : state) {
        long names = host::testing_decode_listing(file, st);
        if (names < 0)
            state.SkipWithError("the listing did not decode");
        benchmark::DoNotOptimize(names);
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_DecodeKeptListing)->Unit(benchmark::kMicrosecond);

} // namespace
