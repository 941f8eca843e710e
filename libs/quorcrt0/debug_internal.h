/*
 * What the tests and fuzzers see of the debug runtime's insides. Nothing in a program
 * calls these.
 */
#ifndef QUOR_DEBUG_INTERNAL_H
#define QUOR_DEBUG_INTERNAL_H

#include <quor/debug.h>

struct quor_dbg_options_view {
    int nb_debug_options;
    int options_size;
    unsigned char default_flags;
    const struct __quor_debug_channel *debug_options;
};

/* Drops the option table and reads `value` as if it were QUORDEBUG (null: unset), at
 * once. Only for a single-threaded test or fuzzer: the real read happens on first use. */
void quor_dbg_reparse_options(const char *value);
struct quor_dbg_options_view quor_dbg_options(void);

/* The facts a header is made of, and the header they make (at most 199 bytes). */
struct quor_dbg_header_facts {
    BOOL timestamp, pid;
    DWORD ticks, process_id, thread_id;
};
int quor_dbg_format_header(char buffer[200], const struct quor_dbg_header_facts *facts,
                           enum __quor_debug_class cls,
                           const struct __quor_debug_channel *channel, const char *function);

/* The string pool: copies made so far, and what slot i holds now. */
unsigned quor_dbg_pool_count(void);
const char *quor_dbg_pool_slot(unsigned i);

/* What the string helpers give when the runtime could not make its copy. */
extern const char quor_dbg_no_memory[];

#endif /* QUOR_DEBUG_INTERNAL_H */
