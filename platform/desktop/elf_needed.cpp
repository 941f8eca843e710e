/*
 * DT_NEEDED names of an ELF image (elf_needed.h), read from its program headers.
 *
 * The program headers, not the section headers: they are what the loader reads, and a
 * stripped or packed program may have no sections at all. The dynamic segment gives the
 * string table by its address, which the PT_LOAD segment that holds it turns into a file
 * offset. Both classes (32 and 64 bit) are read; an image of the other byte order cannot
 * run here, so it counts as no image. Nothing is trusted: every count is capped and every
 * offset checked, and a damaged image is simply one that names nothing.
 */
#include "desktop/elf_needed.h"

#include "files/names.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

constexpr size_t max_program_headers = 256;
constexpr size_t max_dynamic_entries = 4096;
constexpr size_t max_string_table = 1 << 20;
constexpr size_t max_names = 256;

template <class Ehdr, class Phdr, class Dyn>
bool read_needed(const elf_reader &read, std::vector<std::string> &names)
{
    Ehdr eh;
    if (!read(0, &eh, sizeof eh) || eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 ||
        eh.e_phnum > max_program_headers)
        return false;
    std::vector<Phdr> ph(eh.e_phnum);
    if (!read(eh.e_phoff, ph.data(), ph.size() * sizeof(Phdr)))
        return false;

    const Phdr *dynamic = nullptr;
    for (const Phdr &p : ph)
        if (p.p_type == PT_DYNAMIC)
            dynamic = &p;
    if (!dynamic || dynamic->p_filesz < sizeof(Dyn))
        return false;
    size_t count = dynamic->p_filesz / sizeof(Dyn);
    if (count > max_dynamic_entries)
        count = max_dynamic_entries;
    std::vector<Dyn> dyn(count);
    if (!read(dynamic->p_offset, dyn.data(), count * sizeof(Dyn)))
        return false;

    uint64_t strtab = 0, strsz = 0;
    bool have_strtab = false;
    std::vector<uint64_t> needed;
    for (const Dyn &d : dyn) {
        if (d.d_tag == DT_NULL)
            break;
        if (d.d_tag == DT_STRTAB)
            strtab = d.d_un.d_ptr, have_strtab = true;
        else if (d.d_tag == DT_STRSZ)
            strsz = d.d_un.d_val;
        else if (d.d_tag == DT_NEEDED && needed.size() < max_names)
            needed.push_back(d.d_un.d_val);
    }
    if (!have_strtab || strsz == 0 || strsz > max_string_table)
        return true; /* dynamic, but its names cannot be read */

    /* The address of the string table to its place in the file. */
    uint64_t offset = 0;
    bool mapped = false;
    for (const Phdr &p : ph) {
        if (p.p_type != PT_LOAD || strtab < p.p_vaddr || strtab - p.p_vaddr >= p.p_filesz)
            continue;
        uint64_t into = strtab - p.p_vaddr;
        if (p.p_filesz - into < strsz)
            strsz = p.p_filesz - into; /* the table cannot reach past its segment */
        offset = p.p_offset + into;
        mapped = true;
        break;
    }
    if (!mapped)
        return true;
    std::string table(static_cast<size_t>(strsz), '\0');
    if (!read(offset, &table[0], table.size()))
        return true;
    for (uint64_t at : needed) {
        if (at >= table.size())
            continue;
        size_t end = table.find('\0', static_cast<size_t>(at));
        if (end == std::string::npos)
            continue;
        names.push_back(table.substr(static_cast<size_t>(at), end - static_cast<size_t>(at)));
    }
    return true;
}

} // namespace

bool elf_needed_names(const elf_reader &read, std::vector<std::string> &names)
{
    names.clear();
    unsigned char ident[EI_NIDENT];
    if (!read(0, ident, sizeof ident) || memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (ident[EI_DATA] != ELFDATA2LSB)
        return false;
#else
    if (ident[EI_DATA] != ELFDATA2MSB)
        return false;
#endif
    if (ident[EI_CLASS] == ELFCLASS64)
        return read_needed<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(read, names);
    if (ident[EI_CLASS] == ELFCLASS32)
        return read_needed<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(read, names);
    return false;
}

bool elf_needed_names(const std::string &path, std::vector<std::string> &names)
{
    /* O_NONBLOCK: the name may be a FIFO by now. */
    unique_fd fd(open_retry(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    auto read_at = [&fd, size](uint64_t off, void *buf, size_t len) {
        if (off > size || len > size - off)
            return false;
        size_t done = 0;
        while (done < len) {
            ssize_t n = pread(fd.get(), static_cast<char *>(buf) + done, len - done,
                              static_cast<off_t>(off + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    return elf_needed_names(read_at, names);
}

} // namespace host
