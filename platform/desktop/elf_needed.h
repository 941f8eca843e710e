/*
 * The libraries an ELF program names itself: the DT_NEEDED entries of its own dynamic
 * section (not its libraries' dependencies). Private to platform/desktop/.
 */
#ifndef QUOR_ELF_NEEDED_H
#define QUOR_ELF_NEEDED_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

/* Reads len bytes at off into buf; FALSE when they are not all there. */
using elf_reader = std::function<bool(uint64_t off, void *buf, size_t len)>;

/* The DT_NEEDED names, in their order, of the image that read gives: FALSE when it is no
 * ELF image of this machine's byte order or has no dynamic section (a static program).
 * Every offset and size is checked against what can be read. */
bool elf_needed_names(const elf_reader &read, std::vector<std::string> &names);
/* The same for a file. */
bool elf_needed_names(const std::string &path, std::vector<std::string> &names);

} // namespace host

#endif /* QUOR_ELF_NEEDED_H */
