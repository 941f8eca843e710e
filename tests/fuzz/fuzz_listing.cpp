// The reader of kept listings in their indexed form, on two kinds of input: raw bytes
// taken as a cache file, and a file whose header is sealed for the fuzzer's records and
// strings (so that it gets past the header's checks into the lookups). Whatever it
// accepts, every lookup stays inside the input, a name it returns is one a folder can hold
// and matches what was asked ignoring case, and the names it gives for a prefix are
// within the records.
#include "files/listing_cache.h"
#include "files/listing_index.h"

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

bool folder_name(std::string_view n)
{
    return !n.empty() && n.size() <= 255 && n.find('/') == n.npos && n.find('\0') == n.npos;
}

void check_name(void *, std::string_view n)
{
    if (!folder_name(n))
        abort();
}

void check(const std::string &file, const struct stat &st)
{
    auto l = host::listing_cache::view(file.data(), file.size(), st);
    if (!l)
        return;
    static const std::u16string asked[] = {u".", u"..", u"a", u"A.EXE", u"tool", u"\u212a", u"zz"};
    for (const std::u16string &a : asked) {
        std::string entry;
        if (l->lookup(a, entry) == host::listing::found &&
            (!folder_name(entry) || !host::same_ignoring_case(entry, a)))
            abort();
    }
    for (const char16_t *prefix : {u"", u"a", u"to"})
        l->candidates(prefix, check_name, nullptr);
}

/* A sealed file for st: the header built for an empty listing, then the fuzzer's bytes
 * as records and strings, with the counts and offsets made to fit them. */
std::string sealed(const std::string &body, const struct stat &st)
{
    uint32_t count = body.size() >= 2 ? uint32_t(uint8_t(body[0])) | uint32_t(uint8_t(body[1])) << 8 : 0;
    std::string rest = body.size() >= 2 ? body.substr(2) : std::string();
    if (uint64_t(count) * 12 > rest.size())
        count = uint32_t(rest.size() / 12);
    std::string records = rest.substr(0, size_t(count) * 12), strings = rest.substr(records.size());
    /* A real file with count names has this header; the fuzzer's records replace its own. */
    host::name_list names;
    for (uint32_t i = 0; i < count; i++)
        names.add("x", 1);
    std::string file = host::indexed_listing::build(host::stamp_of(st, {1700000001, 0}), names, "");
    file.resize(152);
    /* Its strings' length and the folder's place follow from what is given. */
    auto put = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; i++)
            file[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
    };
    uint64_t strings_at = 152 + records.size();
    put(96, strings_at + strings.size());
    put(120, strings.size());
    put(128, strings_at + strings.size());
    host::indexed_listing::reseal(file);
    return file + records + strings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const struct stat st = folder_state();
    if (size == 0)
        return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    check(data[0] & 1 ? rest : sealed(rest, st), st);
    return 0;
}
