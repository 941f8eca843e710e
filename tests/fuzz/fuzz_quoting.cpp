// Any argument list, quoted by build_command_line, splits back unchanged by the rules a
// started program uses.
#include "elvet.h"
#include "process/cmdline.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Arguments are separated by U+0000 units in the input.
    std::vector<std::u16string> args(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0)
            args.emplace_back();
        else
            args.back().push_back(c);
    }
    if (args.size() > 64)
        return 0;
    std::vector<WCHAR *> argv;
    for (auto &a : args)
        argv.push_back(const_cast<WCHAR *>(a.c_str()));
    argv.push_back(nullptr);
    WCHAR *params = build_command_line(argv.data());
    if (!params)
        return 0;
    auto words = host::split_command_line(u"prog " + std::u16string(params));
    HeapFree(GetProcessHeap(), 0, params);
    words.erase(words.begin());
    if (words != args)
        abort();
    return 0;
}
