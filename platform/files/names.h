/*
 * What the environment, names and files areas share beyond host.h: the DOS form of one
 * Unix name component and back, the full-path rules, the environment view, and the
 * one-pass directory reader. Only files of the host layer (and its tests) include this.
 */
#ifndef QUOR_NAMES_H
#define QUOR_NAMES_H

#include "host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

/* One Unix name component (any bytes) in DOS form: characters a DOS name cannot hold
 * ("*:<>?\| and 1..31) become U+F000 + the character. */
std::u16string dos_component(std::string_view unix_component);
/* The reverse: U+F000 + one of those characters becomes the character again. */
std::string unix_component(std::u16string_view dos_component);

/* The absolute DOS form of name by the Windows rules; cwd is the current directory in DOS
 * form (only read for names that are not fully qualified). FALSE for an empty name. */
bool full_path_name(std::u16string_view name, std::u16string_view cwd, std::u16string &out);
/* The current directory in DOS form; FALSE (last error set) when no drive maps it. */
bool current_dos_directory(std::u16string &out);

/* A variable of the Windows view of the environment (names ignore case; PATH in DOS
 * form; the default PATHEXT). FALSE when it is not set. */
bool env_lookup(std::u16string_view name, std::u16string &value);

/* Reads every entry of the open directory dirfd in one pass with large reads and calls
 * fn(name, length, d_type) for each ("." and ".." included). FALSE with errno set when
 * the directory cannot be read. */
bool scan_directory(int dirfd, void (*fn)(void *ctx, const char *name, size_t len, unsigned char type),
                    void *ctx);

/* The names in the open directory dirfd (whose Unix name is dir), "." and ".." included.
 * A listing is kept while the directory's identity and modification time stay the same,
 * so the search's probe and its candidates read each directory once. Null with errno
 * set when it cannot be read. */
std::shared_ptr<const struct name_list> directory_names(int dirfd, const std::string &dir);

/* A directory's names packed in one block, each followed by a NUL: a few bytes a name
 * instead of a string object each, which matters in a directory of thousands. */
struct name_list {
    std::string blob;
    std::vector<uint32_t> starts;

    void add(const char *name, size_t len)
    {
        starts.push_back(uint32_t(blob.size()));
        blob.append(name, len);
        blob.push_back('\0');
    }
    size_t size() const { return starts.size(); }
    std::string_view operator[](size_t i) const
    {
        size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : blob.size() - 1;
        return std::string_view(blob.data() + starts[i], end - starts[i]);
    }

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

} // namespace host

#endif /* QUOR_NAMES_H */
