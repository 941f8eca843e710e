// GetFullPathNameW with any name and small buffers: it never writes past the buffer
// (guard units follow it), and its result is either the length written with a
// terminator or the size needed, larger than the buffer.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    DWORD bufsize = data[0] % 48;
    data++, size--;
    std::vector<WCHAR> name(size / 2 + 1, 0);
    std::memcpy(name.data(), data, (size / 2) * sizeof(WCHAR));

    constexpr size_t guard = 8;
    std::vector<WCHAR> buf(bufsize + guard, 0xfdfd);
    LPWSTR part = nullptr;
    DWORD r = GetFullPathNameW(name.data(), bufsize, bufsize ? buf.data() : nullptr, &part);
    for (size_t i = bufsize; i < buf.size(); i++)
        if (buf[i] != 0xfdfd)
            abort(); /* wrote past the buffer */
    if (r && r < bufsize) {
        if (buf[r] != 0)
            abort(); /* a fitting result is terminated where its length says */
        if (part && (part < buf.data() || part >= buf.data() + r))
            abort();
    } else if (r) {
        if (r <= bufsize)
            abort(); /* too small: the size needed must exceed what was given */
        for (size_t i = 0; i < bufsize; i++)
            if (buf[i] != 0xfdfd)
                abort(); /* nothing written when it does not fit */
        /* With the size it asked for, it fits. */
        std::vector<WCHAR> big(r + guard, 0xfdfd);
        DWORD again = GetFullPathNameW(name.data(), r, big.data(), nullptr);
        if (again + 1 != r || big[again] != 0 || big[r] != 0xfdfd)
            abort();
    }
    return 0;
}
