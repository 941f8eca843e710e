/*
 * The caller side of debug logging, compiled into every module.
 *
 * A module names its default channel once:
 *     QUOR_DEFAULT_DEBUG_CHANNEL(elvet);
 * and then issues message statements on it:
 *     ERR("Unknown option '%s'\n", quor_dbgstr_w(arg));
 *     TRACE("Searching in '%s' for '%s'\n", debugstr_w(list), debugstr_w(stem));
 * A statement whose class bit is clear in the channel record costs one byte test and
 * evaluates none of its arguments. The runtime behind the four entry points is
 * libs/quorcrt0/debug.cpp.
 */
#ifndef QUOR_DEBUG_H
#define QUOR_DEBUG_H

#include <cstdarg>
#include <windows.h>

enum __quor_debug_class {
    __QUOR_DBCL_FIXME = 0,
    __QUOR_DBCL_ERR = 1,
    __QUOR_DBCL_WARN = 2,
    __QUOR_DBCL_TRACE = 3,
    __QUOR_DBCL_INIT = 7 /* the record is not resolved yet */
};

struct __quor_debug_channel {
    unsigned char flags; /* bit k: class k on; bit 7: unresolved */
    char name[15];       /* NUL-terminated, at most 14 characters */
};

/* The class names, indexed by class value. */
extern const char *const debug_classes[4];

/* The runtime's entry points (exported under these names by a platform ntdll.dll). */
extern "C" {
unsigned char __quor_dbg_get_channel_flags(struct __quor_debug_channel *channel);
int __quor_dbg_header(enum __quor_debug_class cls, struct __quor_debug_channel *channel,
                      const char *function);
int __quor_dbg_output(const char *str);
const char *__quor_dbg_strdup(const char *str);
}

/* Caller-side operations. */
int quor_dbg_log(enum __quor_debug_class cls, struct __quor_debug_channel *channel,
                 const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int quor_dbg_vlog(enum __quor_debug_class cls, struct __quor_debug_channel *channel,
                  const char *function, const char *format, va_list args)
    __attribute__((format(printf, 4, 0)));
int quor_dbg_vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
const char *quor_dbg_sprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *quor_dbg_vsprintf(const char *format, va_list args)
    __attribute__((format(printf, 1, 0)));
const char *quor_dbgstr_wn(const WCHAR *str, int count);
const char *quor_dbgstr_w(const WCHAR *str);
const char *debugstr_w(const WCHAR *str);

/* The record's byte, as one load. The runtime resolves a record while other threads may
 * test it; the byte carries no other data with it, so the load needs no ordering. */
#define __QUOR_CHANNEL_FLAGS(ch) __atomic_load_n(&(ch)->flags, __ATOMIC_RELAXED)

/* Is class cls on for channel ch? The record's bit first, then the runtime. */
#define __QUOR_IS_DEBUG_ON(cls, ch)                                                        \
    ((__QUOR_CHANNEL_FLAGS(ch) & (1 << __QUOR_DBCL_##cls)) &&                              \
     (__quor_dbg_get_channel_flags(ch) & (1 << __QUOR_DBCL_##cls)))

/* The message statement: nothing at all, arguments included, when the bit is clear. */
#define __QUOR_DPRINTF(cls, ch, ...)                                                       \
    do {                                                                                   \
        struct __quor_debug_channel *const __dbch = (ch);                                  \
        if (__QUOR_CHANNEL_FLAGS(__dbch) & (1 << (cls)))                                   \
            (void)quor_dbg_log((cls), __dbch, __func__, __VA_ARGS__);                      \
    } while (0)

#define FIXME(...) __QUOR_DPRINTF(__QUOR_DBCL_FIXME, __quor_dbch___default, __VA_ARGS__)
#define ERR(...) __QUOR_DPRINTF(__QUOR_DBCL_ERR, __quor_dbch___default, __VA_ARGS__)
#define WARN(...) __QUOR_DPRINTF(__QUOR_DBCL_WARN, __quor_dbch___default, __VA_ARGS__)
#define TRACE(...) __QUOR_DPRINTF(__QUOR_DBCL_TRACE, __quor_dbch___default, __VA_ARGS__)

/* Channel records: static, writable, defined with every bit set (unresolved). */
#define QUOR_DECLARE_DEBUG_CHANNEL(ch)                                                     \
    static struct __quor_debug_channel __quor_dbch_##ch = {0xff, #ch}
#define QUOR_DEFAULT_DEBUG_CHANNEL(ch)                                                     \
    QUOR_DECLARE_DEBUG_CHANNEL(ch);                                                        \
    static struct __quor_debug_channel *const __quor_dbch___default = &__quor_dbch_##ch

#endif /* QUOR_DEBUG_H */
