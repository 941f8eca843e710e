/*
 * The QUORDEBUG parser on arbitrary text: no crash, no write outside the table, and the
 * table it leaves is sorted, without duplicates, with names of 1 to 14 characters.
 */
#include "debug_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string value(reinterpret_cast<const char *>(data), size);
    quor_dbg_reparse_options(value.c_str());
    quor_dbg_options_view v = quor_dbg_options();
    if (v.nb_debug_options < 0 || v.nb_debug_options > v.options_size)
        abort();
    for (int i = 0; i < v.nb_debug_options; i++) {
        size_t len = strnlen(v.debug_options[i].name, sizeof(v.debug_options[i].name));
        if (len == 0 || len > 14)
            abort();
        if (i > 0 && strcmp(v.debug_options[i - 1].name, v.debug_options[i].name) >= 0)
            abort();
    }
    /* Every lookup answers from the table or the default, and never writes elsewhere. */
    __quor_debug_channel ch = {0xff, "elvet"};
    unsigned char flags = __quor_dbg_get_channel_flags(&ch);
    if (ch.flags != 0xff && ch.flags != flags)
        abort();
    return 0;
}
