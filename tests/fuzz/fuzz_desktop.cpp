// What the rules read from outside: a desktop entry's text and its Exec quoting, an ELF
// image's program headers and dynamic section, and a kept answer's file. Whatever the
// bytes, every read stays inside the input; an ELF image names only strings of its own
// table; a kept answer that decodes encodes back to the same bytes.
#include "desktop/desktop_entries.h"
#include "desktop/elf_needed.h"
#include "desktop/kept_answers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);

    host::desktop_entry e = host::parse_desktop_entry(text);
    std::string program = host::exec_program(e.exec);
    if (program.size() > e.exec.size())
        __builtin_trap();
    host::exec_program(text);

    std::vector<std::string> names;
    auto read = [&text](uint64_t off, void *buf, size_t len) {
        if (off > text.size() || len > text.size() - off)
            return false;
        memcpy(buf, text.data() + off, len);
        return true;
    };
    host::elf_needed_names(read, names);
    for (const std::string &n : names)
        if (n.size() > size || n.find('\0') != std::string::npos)
            __builtin_trap();

    host::kept_answer a;
    if (host::kept_answers::decode(text.data(), text.size(), a) &&
        host::kept_answers::encode(a) != text)
        __builtin_trap();
    return 0;
}
