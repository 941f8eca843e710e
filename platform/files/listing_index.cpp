/*
 * The indexed form of a kept listing: building it, and looking names up in it where it
 * lies (see listing_index.h for the layout and what is checked when).
 */
#include "files/listing_index.h"
#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Eight characters with no closing NUL, so sizeof magic is exactly the first word of the header.
// open() refuses a file that starts otherwise; a changed layout needs a changed value here, or old
// files would be read by the new rules.
const char magic[8] = {'q', 'u', 'o', 'r', 'l', 's', 't', '3'};
// 8 bytes of magic, 17 words of 8 bytes and the 8-byte checksum: 8 + 136 + 8 = 152, which puts the
// checksum at 144. A field added in build() must be counted here too.
constexpr size_t header_size = 152;
constexpr size_t checksum_at = header_size - 8;
constexpr size_t record_size = 12;
constexpr size_t max_name = 255;
/* Far above any real folder (a 200,000-name folder takes about 7 MiB); a larger claim
 * is damage. */
constexpr uint64_t max_count = 4u << 20;

// Appends the low bytes of v, lowest first, whatever the byte order of the machine: put(out,
// 0x1234, 2) adds 0x34, 0x12. Higher bytes are dropped silently, so v must fit.
void put(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

uint64_t get(const char *p, int bytes)
{
    uint64_t v = 0;
    // Goes from the last byte down because the highest one is stored last. Without the unsigned
    // cast, a byte of 0x80 or more could be sign-extended and set all the bits above it.
    for (int i = bytes - 1; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

uint64_t get64(const char *p) { return get(p, 8); }

/* Each step a bijection of the state (xor, then a multiply by an odd number), so a change
 * within any one word of the header always changes the sum. */
uint64_t header_checksum(const char *p)
{
    constexpr uint64_t mix = 0x9e3779b97f4a7c15ull;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < checksum_at; i += 8)
        h = (h ^ get64(p + i)) * mix;
    // A multiply carries changes only towards higher bits; these shifts bring the high half back
    // down into the low one.
    h ^= h >> 32;
    h *= mix;
    return h ^ (h >> 29);
}

void put_unit(std::string &out, char16_t u)
{
    if (u < 0x80) {
        out.push_back(char(u));
        return;
    }
    // The top four bits go first and each byte is at least 0x80, so keys sort bytewise in the
    // order of their units, ASCII before the rest. U+00E9 becomes 0x80 0x83 0xa9. Surrogates are
    // written one by one, so an unpaired one has a key as well.
    out.push_back(char(0x80 | (u >> 12)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3f)));
    out.push_back(char(0x80 | (u & 0x3f)));
}

/* A name a folder can hold: 1 to 255 bytes, no '/' and no NUL. */
bool folder_name(std::string_view n)
{
    return !n.empty() && n.size() <= max_name && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos;
}

} // namespace

std::string listing_key(std::u16string_view folded)
{
    std::string key;
    key.reserve(folded.size());
    for (char16_t u : folded)
        put_unit(key, u);
    return key;
}

// Folds each name to its key, sorts, then lays out records and strings apart, since the header
// needs both sizes before either can be appended.
std::string indexed_listing::build(const listing_stamp &s, const name_list &names,
                                   std::string_view folder)
{
    struct entry {
        std::string key;
        uint32_t name;
    };
    std::vector<entry> entries;
    entries.reserve(names.size());
    std::u16string folded;
    for (size_t i = 0; i < names.size(); i++) {
        std::string_view n = names[i];
        std::u16string dos = dos_component(n);
        folded.resize(dos.size());
        for (size_t k = 0; k < dos.size(); k++)
            folded[k] = fold_case_at(dos, k);
        entries.push_back(entry{listing_key(folded), uint32_t(i)});
    }
    // lower_bound() relies on this bytewise key order. The name breaks ties between names that
    // fold alike, so the result does not depend on the order the folder was read in.
    std::sort(entries.begin(), entries.end(), [&](const entry &a, const entry &b) {
        if (int c = a.key.compare(b.key))
            return c < 0;
        return names[a.name] < names[b.name];
    });

    std::string records, strings;
    records.reserve(entries.size() * record_size);
    strings.reserve(names.blob.size() + names.blob.size() / 4);
    for (const entry &e : entries) {
        std::string_view n = names[e.name];
        size_t name_at = strings.size();
        strings.append(n.data(), n.size());
        size_t key_at = name_at;
        // "abc" is stored once and serves as its own key; "Abc" at offset 0 is followed by its key
        // "abc" at offset 3.
        if (e.key != n) {
            key_at = strings.size();
            strings += e.key;
        }
        put(records, key_at, 4);
        put(records, name_at, 4);
        put(records, e.key.size(), 2);
        put(records, n.size(), 2);
    }

    std::string out(magic, sizeof magic);
    // These offsets count from the start of the file, those in the records from the start of the
    // strings. Two records, 10 bytes of strings and a 4-byte folder name give 152, 176, 186 and a
    // length of 190.
    uint64_t records_at = header_size, strings_at = records_at + records.size(),
             folder_at = strings_at + strings.size(), length = folder_at + folder.size();
    // open() reads these words back by position, so their order must match its offsets.
    for (uint64_t v : {s.dev, s.ino, s.size, s.nlink, uint64_t(s.mtime_sec), uint64_t(s.mtime_nsec),
                       uint64_t(s.ctime_sec), uint64_t(s.ctime_nsec), uint64_t(s.read_sec),
                       uint64_t(s.read_nsec), uint64_t(entries.size()), length, records_at,
                       strings_at, uint64_t(strings.size()), folder_at, uint64_t(folder.size())})
        put(out, v, 8);
    put(out, header_checksum(out.data()), 8);
    out += records;
    out += strings;
    out.append(folder.data(), folder.size());
    return out;
}

void indexed_listing::reseal(std::string &data)
{
    if (data.size() < header_size)
        return;
    std::string sum;
    put(sum, header_checksum(data.data()), 8);
    data.replace(checksum_at, 8, sum);
}

std::unique_ptr<indexed_listing> indexed_listing::open(const char *data, size_t len,
                                                       std::shared_ptr<const void> owner)
{
    // The length test comes first because the other two read the whole header.
    if (len < header_size || std::memcmp(data, magic, sizeof magic) != 0 ||
        get64(data + checksum_at) != header_checksum(data))
        return nullptr;
    // Past the magic, word i lies at h + 8 * i: the ten stamp words end at 80, where the count
    // begins.
    const char *h = data + sizeof magic;
    uint64_t count = get64(h + 80), length = get64(h + 88), records_at = get64(h + 96),
             strings_at = get64(h + 104), strings_len = get64(h + 112),
             folder_at = get64(h + 120), folder_len = get64(h + 128);
    /* One layout only, each part right after the one before, so every bound follows from
     * the file's length; no sum below can overflow once count is bounded. */
    if (length != len || count > max_count || records_at != header_size ||
        strings_at != records_at + count * record_size || strings_len > len ||
        folder_at != strings_at + strings_len || folder_len > len ||
        folder_at + folder_len != len || strings_len > UINT32_MAX)
        return nullptr;
    std::unique_ptr<indexed_listing> l(new indexed_listing);
    l->stamp_ = listing_stamp{get64(h),           get64(h + 8),          get64(h + 16),
                              get64(h + 24),      int64_t(get64(h + 32)), int64_t(get64(h + 40)),
                              int64_t(get64(h + 48)), int64_t(get64(h + 56)),
                              int64_t(get64(h + 64)), int64_t(get64(h + 72))};
    // Nothing is copied from data but the stamp: the records, strings and folder name stay
    // pointers into it, so the owner must live as long as the listing.
    l->owner_ = std::move(owner);
    l->records_ = data + records_at;
    l->strings_ = data + strings_at;
    l->count_ = size_t(count);
    l->strings_len_ = size_t(strings_len);
    l->folder_ = std::string_view(data + folder_at, size_t(folder_len));
    return l;
}

bool indexed_listing::record_at(size_t i, record &r) const
{
    const char *p = records_ + i * record_size;
    size_t key_at = size_t(get(p, 4)), name_at = size_t(get(p + 4, 4)),
           key_len = size_t(get(p + 8, 2)), name_len = size_t(get(p + 10, 2));
    // Subtracting after the offset is known to be in range avoids a sum that could wrap. With 100
    // bytes of strings, a key at 98 of length 5 fails, as 5 > 2. An empty name passes here and is
    // refused by folder_name().
    if (key_len == 0 || key_at > strings_len_ || key_len > strings_len_ - key_at ||
        name_at > strings_len_ || name_len > strings_len_ - name_at)
        return false;
    r.key = std::string_view(strings_ + key_at, key_len);
    r.name = std::string_view(strings_ + name_at, name_len);
    return folder_name(r.name);
}

bool indexed_listing::lower_bound(std::string_view key, size_t &at) const
{
    /* Ends whatever the order of the records: a file out of order only answers wrongly,
     * and every answer is checked by the caller. */
    size_t lo = 0, hi = count_;
    // In ordered records, those before lo have smaller keys and those from hi on do not. Seeking
    // "c" in a, c, e: mid 1 sets hi to 1, mid 0 sets lo to 1, and the answer is 1.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        record r;
        if (!record_at(mid, r))
            return false;
        if (r.key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    at = lo;
    return true;
}

listing::answer indexed_listing::lookup(std::u16string_view comp, std::string &entry) const
{
    // Must fold exactly as build() does, or names that are present would be reported absent.
    std::u16string folded(comp.size(), u'\0');
    for (size_t k = 0; k < comp.size(); k++)
        folded[k] = fold_case_at(comp, k);
    std::string key = listing_key(folded);
    size_t at;
    if (!lower_bound(key, at))
        return damaged;
    std::string exact = unix_component(comp);
    std::string_view first;
    // Walks the run of equal keys, preferring the exact spelling. With README and readme both
    // kept, "readme" finds itself, while "ReadMe" gets README, the first in byte order.
    for (; at < count_; at++) {
        record r;
        if (!record_at(at, r))
            return damaged;
        if (r.key != key)
            break;
        if (r.name == exact) {
            entry = exact;
            return found;
        }
        if (first.empty())
            first = r.name;
    }
    /* The name is the answer only if it is one: a forged key must not lead to another. */
    if (first.empty() || !same_ignoring_case(first, comp))
        return absent;
    entry.assign(first);
    return found;
}

// Unlike lookup(), this does not fold: prefix must already be folded. An empty prefix matches
// every record. When damaged is returned, fn may already have been called for earlier names.
listing::answer indexed_listing::candidates(std::u16string_view prefix,
                                            void (*fn)(void *ctx, std::string_view name),
                                            void *ctx) const
{
    std::string key = listing_key(prefix);
    size_t at;
    if (!lower_bound(key, at))
        return damaged;
    answer a = absent;
    for (; at < count_; at++) {
        record r;
        if (!record_at(at, r))
            return damaged;
        // Matching keys are adjacent, so the first mismatch ends the run. A key shorter than the
        // prefix compares unequal too.
        if (r.key.compare(0, key.size(), key) != 0)
            break;
        fn(ctx, r.name);
        a = found;
    }
    return a;
}

listing::answer indexed_listing::each(void (*fn)(void *ctx, std::string_view key, std::string_view name),
                                      void *ctx) const
{
    for (size_t i = 0; i < count_; i++) {
        record r;
        if (!record_at(i, r))
            return damaged;
        fn(ctx, r.key, r.name);
    }
    // An empty listing is intact but answers absent, so only damaged signals a bad record.
    return count_ ? found : absent;
}

} // namespace host
