/*
 * Message formatting and code-page conversion on arbitrary input: a format string of any
 * units for FormatMessageW (every insert a valid string), and any text through the
 * conversions of the classic code pages. Nothing may read or write out of bounds, and a
 * size query must agree with the conversion itself.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const UINT pages[] = {437, 850, 866, 932, 936, 949, 950, 1252, CP_UTF8};
    UINT cp = pages[data[0] % (sizeof(pages) / sizeof(pages[0]))];
    data++, size--;

    std::u16string text(size / 2, u'\0');
    std::memcpy(&text[0], data, text.size() * 2);

    /* FormatMessageW: the text as a format, 99 string inserts. */
    static const WCHAR insert[] = u"ins%1%n";
    DWORD_PTR args[99];
    for (auto &a : args)
        a = reinterpret_cast<DWORD_PTR>(insert);
    WCHAR *out = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             text.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&out), 0,
                             reinterpret_cast<va_list *>(args));
    if (n && out[n] != 0)
        __builtin_trap();
    LocalFree(out);
    WCHAR small[8];
    n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, text.c_str(),
                       0, 0, small, 8, reinterpret_cast<va_list *>(args));
    if (n >= 8)
        __builtin_trap();

    /* Wide to bytes and back. */
    if (!text.empty()) {
        int len = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                      nullptr);
        std::vector<char> bytes(size_t(len) + 1);
        if (len > 0 && WideCharToMultiByte(cp, 0, text.data(), int(text.size()), bytes.data(),
                                           len, nullptr, nullptr) != len)
            __builtin_trap();
    }
    if (size > 0) {
        const char *raw = reinterpret_cast<const char *>(data);
        int len = MultiByteToWideChar(cp, 0, raw, int(size), nullptr, 0);
        std::vector<WCHAR> wide(size_t(len) + 1);
        if (len > 0 && MultiByteToWideChar(cp, 0, raw, int(size), wide.data(), len) != len)
            __builtin_trap();
    }
    return 0;
}
