/*
 * Names: DOS names to Unix names and back, the DOS form of one Unix name component, the
 * full-path rules, the Windows view of the environment (PATH in DOS form), and the
 * one-pass directory reader. Only files of the host layer (and its tests) include this.
 */
#ifndef QUOR_NAMES_H
#define QUOR_NAMES_H

#include "core/errors.h"
#include "core/unique_fd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace host {

/* A DOS name (drive path, or \\?\unix + absolute Unix name) to the Unix name it stands for.
 * Components that do not exist as written are matched ignoring case. Fails with
 * ERROR_PATH_NOT_FOUND when it cannot be mapped, or with why a folder on the way could not
 * be read (ERROR_NOT_ENOUGH_MEMORY, ERROR_TOO_MANY_OPEN_FILES). A last component that does
 * not exist is kept as written (callers may create it). */
result<std::string> dos_to_unix(std::u16string_view dos);
/* A Unix name (a relative one: in the working directory) to its DOS name through the drive
 * with the longest matching directory; characters a DOS name cannot hold are shown as
 * U+F000 + the character. ERROR_PATH_NOT_FOUND when it lies on no drive. */
result<std::u16string> unix_to_dos(std::string_view unix_name);

/* Any name GetFullPathNameW takes (relative, root-relative, written with '/'; it ends at a
 * NUL) to the Unix name behind its full DOS form (in full_dos, when given, even when it
 * has no Unix name): full_dos_name, then dos_to_unix, failing with the first one's code. */
result<std::string> unix_name_of(std::u16string_view name, std::u16string *full_dos = nullptr);

/* open() retried on EINTR. */
int open_retry(const char *path, int flags, mode_t mode = 0);
int openat_retry(int dirfd, const char *path, int flags, mode_t mode = 0);

/* One Unix name component (any bytes) in DOS form: characters a DOS name cannot hold
 * ("*:<>?\| and 1..31) become U+F000 + the character. */
std::u16string dos_component(std::string_view unix_component);
/* The reverse: U+F000 + one of those characters becomes the character again. */
std::string unix_component(std::u16string_view dos_component);

/* The absolute DOS form of name by the Windows rules; cwd is the current directory in DOS
 * form (only read for names that are not fully qualified). FALSE for an empty name. */
bool full_path_name(std::u16string_view name, std::u16string_view cwd, std::u16string &out);
/* The same for GetFullPathNameW, with the current directory read when the name needs it:
 * fails with why it could not be read, or ERROR_INVALID_NAME. */
result<std::u16string> full_dos_name(std::u16string_view name);
/* The current directory in DOS form; fails when no drive maps it (ERROR_PATH_NOT_FOUND) or
 * it cannot be read. */
result<std::u16string> current_dos_directory();

/* A variable of the Windows view of the environment (names ignore case; PATH in DOS
 * form; the default PATHEXT). FALSE when it is not set. */
bool env_lookup(std::u16string_view name, std::u16string &value);

/* Reads every entry of the open directory dirfd in one pass with large reads and calls
 * fn(name, length, d_type) for each ("." and ".." included). ERROR_SUCCESS, or the code of
 * why the directory could not be read. */
DWORD scan_directory(int dirfd, void (*fn)(void *ctx, const char *name, size_t len, unsigned char type),
                     void *ctx);

/* A folder's names as the lookups see them: read just now (name_list) or kept in the
 * indexed form (files/listing_index.h). A kept listing lives in a file that anyone with
 * the user's rights may have written, so its answers are bounds-checked as they are read
 * and a listing found damaged on the way says so instead of answering. */
class listing {
public:
    enum answer { found, absent, damaged };
    virtual ~listing() = default;
    /* The entry that the DOS component comp stands for: comp itself when the listing
     * holds it, else the first in byte order that matches it ignoring case. */
    virtual answer lookup(std::u16string_view comp, std::string &entry) const = 0;
    /* Calls fn with every name whose DOS form, folded, may begin with the folded text
     * prefix (some others too: fn decides); found when it called it at all. */
    virtual answer candidates(std::u16string_view prefix,
                              void (*fn)(void *ctx, std::string_view name), void *ctx) const = 0;
    virtual size_t size() const = 0;
};

/* A directory's names packed in one block, each followed by a NUL: a few bytes a name
 * instead of a string object each, which matters in a directory of thousands. finish()
 * indexes them by length once the list is complete, so that a lookup compares only the
 * names that can match. */
struct name_list : listing {
    std::string blob;
    std::vector<uint32_t> starts;
    /* Indexes of the ASCII names ordered by length: by_length[length_start[n]] up to
     * by_length[length_start[n + 1]] have n bytes. Names with other bytes apart. */
    std::vector<uint32_t> by_length;
    uint32_t length_start[258] = {};
    std::vector<uint32_t> non_ascii;

    void add(const char *name, size_t len)
    {
        starts.push_back(uint32_t(blob.size()));
        blob.append(name, len);
        blob.push_back('\0');
    }
    void finish();
    size_t size() const override { return starts.size(); }
    std::string_view operator[](size_t i) const
    {
        size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : blob.size() - 1;
        return std::string_view(blob.data() + starts[i], end - starts[i]);
    }
    answer lookup(std::u16string_view comp, std::string &entry) const override;
    answer candidates(std::u16string_view prefix, void (*fn)(void *ctx, std::string_view name),
                      void *ctx) const override;

    struct iterator {
        const name_list *list;
        size_t i;
        std::string_view operator*() const { return (*list)[i]; }
        iterator &operator++() { ++i; return *this; }
        bool operator!=(const iterator &o) const { return i != o.i; }
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, starts.size()}; }
};

/* A listing of the folder that stats as st which is provably current: kept in this
 * process, or kept between runs (files/listing_cache.h), by the trust rule stated there.
 * Null when there is none; it costs no system call but the mapping of one cache file on
 * the first use of a folder in a process. */
std::shared_ptr<const listing> kept_names(const struct stat &st);
/* The names in the open directory dirfd (whose Unix name is dir: traces, and the cache's
 * note of which folder a file is for), "." and ".." included: a current kept listing,
 * else read afresh and kept when the rule allows. Fails with the code of why it could not
 * be read; a failed allocation throws. */
result<std::shared_ptr<const listing>> directory_names(int dirfd, const std::string &dir);
/* The same, read afresh whatever is kept (st: its fstat). */
result<std::shared_ptr<const listing>> read_names(int dirfd, const struct stat &st,
                                                  const std::string &dir);

/* A folder found by its DOS name. */
struct folder {
    std::string unix_name;
    struct stat st = {};
    std::u16string dos; /* its drive form; empty for a raw Unix name */
};
/* A DOS folder name (drive form, relative, or \\?\unix) to its Unix name and its stat: one
 * stat when it exists as written. Fails with ERROR_PATH_NOT_FOUND when it is missing or no
 * folder, else with why it could not be reached. */
result<folder> dos_folder(std::u16string_view dos);

/* dos_to_unix for a caller that only looks at what is there: a last component that its
 * folder's current kept listing lacks fails with ERROR_FILE_NOT_FOUND for the cost of one
 * stat of the folder. Otherwise as dos_to_unix. */
result<std::string> dos_to_unix_existing(std::u16string_view dos);

/* Does the Unix entry name match the DOS component want, ignoring case? */
bool same_ignoring_case(std::string_view name, std::u16string_view want);

} // namespace host

#endif /* QUOR_NAMES_H */
