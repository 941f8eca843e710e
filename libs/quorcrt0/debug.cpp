/*
 * The debug runtime: the four entry points behind every debug statement, each bound on
 * first use to the export of the same name in the platform's ntdll.dll, or to the built-in
 * implementation here: the channel lookup with the QUORDEBUG options, the line header,
 * the line-aware output to standard error, and the pool of 32 helper strings.
 *
 * Nothing takes a lock. Slots, the open-line thread id and pool slots are swapped
 * atomically; a channel record's flags byte is loaded and stored atomically, since the
 * first lookup resolves it while other threads' statements test it. The options are read once, on the first lookup, by whichever thread gets
 * there first; any other thread that asks meanwhile waits for the table to be complete.
 *
 * Only <windows.h> calls and the C library are used, so the unit tests can run this
 * against the recording fake.
 */
#include <quor/debug.h>

#include "debug_internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>

const char *const debug_classes[4] = {"fixme", "err", "warn", "trace"};

struct __quor_debug_channel __quor_dbch_timestamp = {0xff, "timestamp"};
struct __quor_debug_channel __quor_dbch_pid = {0xff, "pid"};

/* ---- Binding ------------------------------------------------------------------------ */

typedef unsigned char (*get_channel_flags_fn)(struct __quor_debug_channel *);
typedef int (*header_fn)(enum __quor_debug_class, struct __quor_debug_channel *,
                         const char *);
typedef int (*output_fn)(const char *);
typedef const char *(*strdup_fn)(const char *);

static unsigned char fallback__quor_dbg_get_channel_flags(struct __quor_debug_channel *);
static int fallback__quor_dbg_header(enum __quor_debug_class, struct __quor_debug_channel *,
                                     const char *);
static int fallback__quor_dbg_output(const char *);
static const char *fallback__quor_dbg_strdup(const char *);

static std::atomic<get_channel_flags_fn> p__quor_dbg_get_channel_flags{nullptr};
static std::atomic<header_fn> p__quor_dbg_header{nullptr};
static std::atomic<output_fn> p__quor_dbg_output{nullptr};
static std::atomic<strdup_fn> p__quor_dbg_strdup{nullptr};

/* Binds a slot to ntdll.dll's export, or to the built-in one; keeps the last error. Two
 * threads that bind at once store the same pointer, so either exchange may win. */
template <typename Fn>
static Fn load_func(std::atomic<Fn> &slot, const char *name, Fn fallback)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn)
        return fn;
    DWORD saved = GetLastError();
    HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
    FARPROC export_fn = ntdll ? GetProcAddress(ntdll, name) : nullptr;
    fn = export_fn ? reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(export_fn))
                   : fallback;
    slot.exchange(fn, std::memory_order_acq_rel);
    SetLastError(saved);
    return fn;
}

/* The entry points keep errno as well as the last error: the host layer logs a failed
 * call and then reads errno to report it, and a write to a closed standard error (or
 * whatever a platform export does) must not change that code. */
extern "C" unsigned char __quor_dbg_get_channel_flags(struct __quor_debug_channel *channel)
{
    int saved_errno = errno;
    unsigned char ret = load_func(p__quor_dbg_get_channel_flags, "__quor_dbg_get_channel_flags",
                                  &fallback__quor_dbg_get_channel_flags)(channel);
    errno = saved_errno;
    return ret;
}

extern "C" int __quor_dbg_header(enum __quor_debug_class cls,
                                 struct __quor_debug_channel *channel, const char *function)
{
    int saved_errno = errno;
    int ret = load_func(p__quor_dbg_header, "__quor_dbg_header", &fallback__quor_dbg_header)(
        cls, channel, function);
    errno = saved_errno;
    return ret;
}

extern "C" int __quor_dbg_output(const char *str)
{
    int saved_errno = errno;
    int ret = load_func(p__quor_dbg_output, "__quor_dbg_output", &fallback__quor_dbg_output)(str);
    errno = saved_errno;
    return ret;
}

extern "C" const char *__quor_dbg_strdup(const char *str)
{
    int saved_errno = errno;
    const char *ret =
        load_func(p__quor_dbg_strdup, "__quor_dbg_strdup", &fallback__quor_dbg_strdup)(str);
    errno = saved_errno;
    return ret;
}

/* ---- Options ------------------------------------------------------------------------ */

static int nb_debug_options = -1;
static struct __quor_debug_channel *debug_options = nullptr;
static int options_size = 0;
static unsigned char default_flags = 1 << __QUOR_DBCL_FIXME | 1 << __QUOR_DBCL_ERR;

/* 0: not read; 1: one thread is reading; 2: read, and fixed from now on. */
static std::atomic<int> options_state{0};

/* The index of `name` in the table, or -(insertion index) - 1. */
static int find_option(const char *name)
{
    int low = 0, high = nb_debug_options - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int c = strcmp(name, debug_options[middle].name);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -low - 1;
}

static void add_option(const char *name, unsigned char set, unsigned char clear)
{
    size_t len = strlen(name);
    if (len > sizeof(debug_options[0].name) - 1)
        return;
    int i = find_option(name);
    if (i >= 0) {
        debug_options[i].flags = (debug_options[i].flags & ~clear) | set;
        return;
    }
    i = -i - 1;
    if (nb_debug_options >= options_size) {
        if (options_size > INT_MAX / 2)
            return;
        int new_size = options_size ? options_size * 2 : 16;
        size_t bytes = static_cast<size_t>(new_size) * sizeof(debug_options[0]);
        void *grown = debug_options ? HeapReAlloc(GetProcessHeap(), 0, debug_options, bytes)
                                    : HeapAlloc(GetProcessHeap(), 0, bytes);
        /* Out of memory: the entries made so far stay, only this option is dropped. */
        if (!grown)
            return;
        debug_options = static_cast<struct __quor_debug_channel *>(grown);
        options_size = new_size;
    }
    memmove(&debug_options[i + 1], &debug_options[i],
            static_cast<size_t>(nb_debug_options - i) * sizeof(debug_options[0]));
    memcpy(debug_options[i].name, name, len + 1);
    debug_options[i].flags = (default_flags & ~clear) | set;
    nb_debug_options++;
}

static void parse_options(const char *value)
{
    char *copy = _strdup(value);
    if (!copy)
        return;
    char *item = copy;
    for (;;) {
        char *end = strchr(item, ',');
        if (end)
            *end = 0;
        unsigned char set = 0, clear = 0;
        const char *name = nullptr;
        size_t sign = strcspn(item, "+-");
        if (!item[sign]) {
            set = 0xff;
            name = item;
        } else if (sign == 0) {
            if (item[0] == '+')
                set = 0xff;
            else
                clear = 0xff;
            name = item + 1;
        } else {
            for (int k = 0; k < 4; k++) {
                if (strlen(debug_classes[k]) == sign && !memcmp(item, debug_classes[k], sign)) {
                    if (item[sign] == '+')
                        set = 1 << k;
                    else
                        clear = 1 << k;
                    name = item + sign + 1;
                    break;
                }
            }
        }
        if (name && *name) {
            if (!strcmp(name, "all"))
                default_flags = (default_flags & ~clear) | set;
            else
                add_option(name, set, clear);
        }
        if (!end)
            break;
        item = end + 1;
    }
    free(copy);
}

static void init_options(void)
{
    const char *value = getenv("QUORDEBUG");
    nb_debug_options = 0;
    if (value)
        parse_options(value);
}

static void read_options_once(void)
{
    if (options_state.load(std::memory_order_acquire) == 2)
        return;
    int expected = 0;
    if (options_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        init_options();
        options_state.store(2, std::memory_order_release);
        return;
    }
    /* Another thread is parsing; the table it builds is seen whole or not at all. */
    while (options_state.load(std::memory_order_acquire) != 2)
        sched_yield();
}

static unsigned char fallback__quor_dbg_get_channel_flags(struct __quor_debug_channel *channel)
{
    read_options_once();
    int i = find_option(channel->name);
    if (i >= 0)
        return debug_options[i].flags;
    /* Channels the options do not name are resolved for good: their statements then test
     * the record alone. */
    if (__QUOR_CHANNEL_FLAGS(channel) & (1 << __QUOR_DBCL_INIT))
        __atomic_store_n(&channel->flags, default_flags, __ATOMIC_RELAXED);
    return default_flags;
}

void quor_dbg_reparse_options(const char *value)
{
    if (debug_options)
        HeapFree(GetProcessHeap(), 0, debug_options);
    debug_options = nullptr;
    options_size = 0;
    default_flags = 1 << __QUOR_DBCL_FIXME | 1 << __QUOR_DBCL_ERR;
    nb_debug_options = 0;
    if (value)
        parse_options(value);
    options_state.store(2, std::memory_order_release);
}

struct quor_dbg_options_view quor_dbg_options(void)
{
    return {nb_debug_options, options_size, default_flags, debug_options};
}

/* ---- Header and output -------------------------------------------------------------- */

static std::atomic<DWORD> partial_line_tid{0};

static BOOL trace_on(struct __quor_debug_channel *channel)
{
    return (__QUOR_CHANNEL_FLAGS(channel) & (1 << __QUOR_DBCL_TRACE)) &&
           (__quor_dbg_get_channel_flags(channel) & (1 << __QUOR_DBCL_TRACE));
}

int quor_dbg_format_header(char buffer[200], const struct quor_dbg_header_facts *facts,
                           enum __quor_debug_class cls,
                           const struct __quor_debug_channel *channel, const char *function)
{
    const size_t size = 200;
    size_t len = 0;
    buffer[0] = 0;
    if (facts->timestamp)
        len += snprintf(buffer + len, size - len, "%3u.%03u:", facts->ticks / 1000,
                        facts->ticks % 1000);
    if (facts->pid)
        len += snprintf(buffer + len, size - len, "%04x:", facts->process_id);
    len += snprintf(buffer + len, size - len, "%04x:", facts->thread_id);
    /* The name field holds 14 characters and a terminator; %.14s reads no further. */
    if (function && static_cast<unsigned>(cls) < 4)
        snprintf(buffer + len, size - len, "%s:%.14s:%s ", debug_classes[cls], channel->name,
                 function);
    return static_cast<int>(strlen(buffer));
}

static int fallback__quor_dbg_header(enum __quor_debug_class cls,
                                     struct __quor_debug_channel *channel, const char *function)
{
    /* Classes are bit numbers 0 to 7; anything else is never on. */
    if (static_cast<unsigned>(cls) > 7 ||
        !(__quor_dbg_get_channel_flags(channel) & (1 << cls)))
        return -1;
    DWORD tid = GetCurrentThreadId();
    if (partial_line_tid.load(std::memory_order_relaxed) == tid)
        return 0;
    struct quor_dbg_header_facts facts = {};
    facts.thread_id = tid;
    if ((facts.timestamp = trace_on(&__quor_dbch_timestamp)))
        facts.ticks = GetTickCount();
    if ((facts.pid = trace_on(&__quor_dbch_pid)))
        facts.process_id = GetCurrentProcessId();
    char buffer[200];
    int len = quor_dbg_format_header(buffer, &facts, cls, channel, function);
    return static_cast<int>(fwrite(buffer, 1, static_cast<size_t>(len), stderr));
}

static int fallback__quor_dbg_output(const char *str)
{
    size_t len = strlen(str);
    if (!len)
        return 0;
    partial_line_tid.exchange(str[len - 1] == '\n' ? 0 : GetCurrentThreadId());
    return static_cast<int>(fwrite(str, 1, len, stderr));
}

/* ---- String pool -------------------------------------------------------------------- */

static std::atomic<char *> list[32];
/* Copies ever made; unsigned, so the ring keeps its order when the count wraps. */
static std::atomic<unsigned> pos{0};

static const char *fallback__quor_dbg_strdup(const char *str)
{
    char *copy = _strdup(str);
    unsigned slot = (pos.fetch_add(1) + 1) % 32;
    /* The copy that comes out is freed by the one thread that swapped it out. */
    free(list[slot].exchange(copy));
    return copy;
}

unsigned quor_dbg_pool_count(void) { return pos.load(); }

const char *quor_dbg_pool_slot(unsigned i) { return list[i % 32].load(); }
