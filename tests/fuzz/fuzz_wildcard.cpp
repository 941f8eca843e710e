// The wildcard matcher: any mask against any name (both UTF-16, split at the first NUL
// byte of the input) ends, without backtracking or reading outside either; a name with no
// wildcard characters matches itself as a mask, and "*" and "*.*" match every name.
#include "files/wildcard.h"
#include "text/text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t cut = in.find('\0');
    std::u16string mask = host::utf8_to_utf16(in.substr(0, cut));
    std::u16string name = cut == std::string::npos ? u"" : host::utf8_to_utf16(in.substr(cut + 1));

    host::wildcard w = host::compile_mask(mask);
    (void)host::match_mask(w, name);

    bool plain = true;
    for (char16_t c : name)
        if (c == '*' || c == '?' || c == '<' || c == '>' || c == '"')
            plain = false;
    if (plain && !host::match_mask(host::compile_mask(name), name))
        abort();
    if (!host::match_mask(host::compile_mask(u"*"), name) ||
        !host::match_mask(host::compile_mask(u"*.*"), name))
        abort();
    return 0;
}
