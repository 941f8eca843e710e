/*
 * A stand-in for the platform's system library: a shared object whose soname is
 * ntdll.dll and that exports the debug entry points, each writing recognisable output.
 * Preloaded into dbgdemo, it shows that the runtime binds to these exports.
 * Built whole (all four) and in parts: NTDLL_ONLY_OUTPUT exports only the output,
 * NTDLL_NULL_COPY only a strdup that never makes its copy, NTDLL_ONLY_FLAGS only the
 * channel flags.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

struct channel_record {
    unsigned char flags;
    char name[15];
};

namespace {
[[maybe_unused]] int say(const char *text)
{
    size_t len = strlen(text);
    return write(2, text, len) == static_cast<ssize_t>(len) ? static_cast<int>(len) : -1;
}
} // namespace

extern "C" {

#if defined(NTDLL_ONLY_OUTPUT)
int __quor_dbg_output(const char *str)
{
    char buffer[1200];
    snprintf(buffer, sizeof(buffer), "<%s>", str);
    return say(buffer);
}
#elif defined(NTDLL_NULL_COPY)
const char *__quor_dbg_strdup(const char *) { return nullptr; }
#else
/* Every class on for the demo's channel, all off for the others. */
unsigned char __quor_dbg_get_channel_flags(channel_record *channel)
{
    return strcmp(channel->name, "demo") ? 0 : 0x0f;
}
#if !defined(NTDLL_ONLY_FLAGS)

int __quor_dbg_header(int cls, channel_record *channel, const char *function)
{
    if (!(__quor_dbg_get_channel_flags(channel) & (1 << cls)))
        return -1;
    char buffer[300];
    snprintf(buffer, sizeof(buffer), "[ntdll %d %s %s]", cls, channel->name,
             function ? function : "-");
    return say(buffer);
}

int __quor_dbg_output(const char *str)
{
    char buffer[1200];
    snprintf(buffer, sizeof(buffer), "<%s>", str);
    return say(buffer);
}

const char *__quor_dbg_strdup(const char *str)
{
    static char ring[64][320];
    static std::atomic<unsigned> next{0};
    char *slot = ring[next++ % 64];
    snprintf(slot, sizeof(ring[0]), "nt(%s)", str);
    return slot;
}
#endif
#endif
}
