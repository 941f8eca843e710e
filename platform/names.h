/*
 * What the environment, names and files areas share beyond host.h: the DOS form of one
 * Unix name component and back, the full-path rules, the environment view, and the
 * one-pass directory reader. Only files of the host layer (and its tests) include this.
 */
#ifndef QUOR_NAMES_H
#define QUOR_NAMES_H

#include "host.h"

#include <string>
#include <string_view>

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

} // namespace host

#endif /* QUOR_NAMES_H */
