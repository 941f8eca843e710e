// The reader of listings kept between runs, on two kinds of input: raw bytes taken as a
// cache file, and a well-sealed file whose header counts and names come from the fuzzer
// (so the fuzzer gets past the checksum into the names). Whatever it accepts holds only
// names a folder can hold, exactly as many as the header says, and encodes back to the
// same bytes; nothing it reads goes outside the input.
#include "files/listing_cache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct stat folder_state()
{
    struct stat st {};
    st.st_dev = 0x803, st.st_ino = 1234, st.st_size = 4096, st.st_nlink = 2;
    st.st_mtim = {1700000000, 5};
    st.st_ctim = {1700000000, 7};
    return st;
}

void check(const std::string &file, const struct stat &st)
{
    host::listing_stamp stamp;
    auto names = host::listing_cache::decode(file.data(), file.size(), st, &stamp);
    if (!names)
        return;
    for (std::string_view n : *names)
        if (n.empty() || n.size() > 255 || n.find('/') != std::string_view::npos ||
            n.find('\0') != std::string_view::npos)
            abort();
    if (host::listing_cache::encode(stamp, *names) != file)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const struct stat st = folder_state();
    if (size == 0)
        return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] & 1) {
        check(rest, st);
        return 0;
    }
    /* A current header for st, then the fuzzer's count, names' length and names. */
    host::name_list none;
    std::string file = host::listing_cache::encode(host::stamp_of(st, {1700000001, 0}), none);
    size_t counts_at = file.size() - 8 - 16;
    if (rest.size() >= 16) {
        file.replace(counts_at, 16, rest.substr(0, 16));
        rest.erase(0, 16);
    }
    file += rest;
    host::listing_cache::seal(file);
    check(file, st);
    return 0;
}
