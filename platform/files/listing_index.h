/*
 * The indexed form of a kept listing: the file a listing is kept in between runs, and
 * the form a freshly read listing is kept in within the run, so both are looked up by the
 * same code, in place.
 *
 * Layout (integers little-endian):
 *   header, 152 bytes: magic "quorlst3"; the stamp (dev, ino, size, nlink, mtime s/ns,
 *     ctime s/ns, read start s/ns: 10 x u64); count; the file's length; where the
 *     records, the strings and the folder's name begin, and the strings' and the folder
 *     name's lengths (u64 each); a checksum of the header before it (u64);
 *   records, count x 12 bytes: key offset u32, name offset u32, key length u16, name
 *     length u16 (offsets into the strings), ordered by key bytes, then name bytes;
 *   strings: the names as they are on disk and their keys; a key that equals its name
 *     (a lower-case ASCII name) is the name's bytes;
 *   the folder's Unix name, for the sweep that removes files of folders that are gone.
 * A key is the name's DOS form folded unit by unit (fold_case_at), each unit written in
 * a prefix-free code (below 0x80 one byte, else three bytes 0x80 | u >> 12, 0x80 | 6 bits,
 * 0x80 | 6 bits), so equal folded forms have equal keys and the names whose folded form
 * begins with a text are one run of records.
 *
 * A lookup is a binary search over the records: it touches a few pages of a file of any
 * size and decodes nothing but the one name it returns, which it checks against what was
 * asked. The header is checked whole when the file is opened (magic, checksum, layout
 * against the file's length); a record's offsets are checked against the strings when the
 * record is read, and a name that a folder cannot hold makes the listing damaged. There
 * is no checksum over the rest: it would mean reading every page. A file that passes is
 * still only a hint (listing_cache.h): what it names is confirmed on the file system.
 */
#ifndef QUOR_LISTING_INDEX_H
#define QUOR_LISTING_INDEX_H

#include "files/listing_cache.h"
#include "files/names.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace host {

class indexed_listing : public listing {
public:
    /* A view of the indexed form in data[0, len) (kept alive by the caller, or by the
     * owner given): null unless the header is intact and describes exactly len bytes.
     * Whether the listing is current is the caller's question (stamp()). */
    static std::unique_ptr<indexed_listing> open(const char *data, size_t len,
                                                 std::shared_ptr<const void> owner = nullptr);
    /* The indexed form of names read under stamp from folder. */
    static std::string build(const listing_stamp &stamp, const name_list &names,
                             std::string_view folder);

    /* Writes the checksum of a header that was changed by hand (the fuzz target's way
     * past it); nothing when data is shorter than a header. */
    static void reseal(std::string &data);

    const listing_stamp &stamp() const { return stamp_; }
    std::string_view folder() const { return folder_; }
    size_t size() const override { return count_; }
    answer lookup(std::u16string_view comp, std::string &entry) const override;
    answer candidates(std::u16string_view prefix, void (*fn)(void *ctx, std::string_view name),
                      void *ctx) const override;
    /* Every record in order (for the fuzz target's and the tests' checks); damaged when a
     * record is. */
    answer each(void (*fn)(void *ctx, std::string_view key, std::string_view name),
                void *ctx) const;

private:
    struct record {
        std::string_view key, name;
    };
    indexed_listing() = default;
    bool record_at(size_t i, record &r) const;
    /* The first record whose key is not less than key (count_ when none); false when a
     * record on the way is damaged. */
    bool lower_bound(std::string_view key, size_t &at) const;

    std::shared_ptr<const void> owner_;
    listing_stamp stamp_{};
    const char *records_ = nullptr, *strings_ = nullptr;
    size_t count_ = 0, strings_len_ = 0;
    std::string_view folder_;
};

/* The key of a folded DOS text (see above). */
std::string listing_key(std::u16string_view folded);

} // namespace host

#endif /* QUOR_LISTING_INDEX_H */
