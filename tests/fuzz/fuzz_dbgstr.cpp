/*
 * quor_dbgstr_wn on arbitrary UTF-16: the input goes into a heap block of exactly its
 * size and a terminator, so a read past the string is caught; the text that comes back
 * is at most 299 characters, starts with L and a quote, and holds only printable bytes.
 */
#include <quor/debug.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    /* The first byte chooses the count: 0xff for up to the terminator. */
    int count = data[0] == 0xff ? -1 : data[0];
    size_t units = (size - 1) / 2;
    WCHAR *str = static_cast<WCHAR *>(malloc((units + 1) * sizeof(WCHAR)));
    memcpy(str, data + 1, units * sizeof(WCHAR));
    str[units] = 0;
    const char *text = quor_dbgstr_wn(str, count);
    size_t len = strlen(text);
    if (len > 299 || len < 3 || text[0] != 'L' || text[1] != '"')
        abort();
    for (size_t i = 0; i < len; i++)
        if (text[i] < 0x20 || text[i] > 0x7e)
            abort();
    free(str);
    return 0;
}
