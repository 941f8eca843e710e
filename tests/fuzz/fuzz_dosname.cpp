// The DOS/Unix name round trip: any Unix component (any bytes but '/' and NUL) has a DOS
// form without the characters a DOS name cannot hold, and comes back unchanged, alone and
// as a "\\?\" + DOS name on a drive mapped to an empty directory.
#include "testing_seam.h"
#include "files/names.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::string drive_dir;

void setup()
{
    char tmpl[] = "/tmp/quor-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    drive_dir = tmpl;
    atexit([] { rmdir(drive_dir.c_str()); });
    setenv("QUORDRIVE_Q", tmpl, 1);
    host::testing_reload_environment();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (drive_dir.empty())
        setup();
    std::string comp(reinterpret_cast<const char *>(data), size);
    for (char c : comp)
        if (c == '/' || c == 0)
            return 0;
    std::u16string dos = host::dos_component(comp);
    for (char16_t c : dos) {
        if (c < 32 || (c < 128 && std::strchr("\"*:<>?\\|", int(c)) != nullptr))
            abort(); /* a character a DOS name cannot hold */
        if (c > 0xf000 && c < 0xf080)
            if (comp.find("\xef\x80") != std::string::npos || comp.find("\xef\x81") != std::string::npos)
                return 0; /* the Unix name itself holds U+F0xx: the one ambiguous case */
    }
    if (host::unix_component(dos) != comp)
        abort();
    if (comp.empty() || comp == "." || comp == "..")
        return 0;
    host::result<std::u16string> full = host::unix_to_dos(drive_dir + "/" + comp);
    if (!full || full.value != u"Q:\\" + dos)
        abort();
    host::result<std::string> back = host::dos_to_unix(u"\\\\?\\" + full.value);
    if (!back || back.value != drive_dir + "/" + comp)
        abort();
    return 0;
}
