/*
 * Loads GIO for the shell (see shell_gio.h) and keeps GLib's own messages off standard
 * error: GLib prints its warnings there itself, and a user who opens a document must not
 * see a library's complaint about, say, a broken desktop entry of another program. They go
 * to the shell channel instead: warnings and worse as warn, the rest as trace.
 */
#include "shell/shell_gio.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include <quor/debug.h>

#include "host.h"

QUOR_DEFAULT_DEBUG_CHANNEL(shell);

namespace host {
namespace {

gio_table table;
const gio_table *loaded;

bool is_minor(GLogLevelFlags level)
{
    return !(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
}

void on_glib_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (is_minor(level))
        HOST_TRACE("%s: %s\n", domain ? domain : "GLib", message ? message : "");
    else
        WARN("%s: %s\n", domain ? domain : "GLib", message ? message : "");
}

GLogWriterOutput on_glib_write(GLogLevelFlags level, const GLogField *fields, gsize count,
                               gpointer)
{
    const char *domain = nullptr, *message = nullptr;
    for (gsize k = 0; k < count; k++) {
        /* A length of -1 marks a nul-terminated value; others may be binary. */
        if (fields[k].length != -1)
            continue;
        if (!strcmp(fields[k].key, "MESSAGE"))
            message = static_cast<const char *>(fields[k].value);
        else if (!strcmp(fields[k].key, "GLIB_DOMAIN"))
            domain = static_cast<const char *>(fields[k].value);
    }
    on_glib_log(domain, level, message, nullptr);
    return G_LOG_WRITER_HANDLED;
}

void load()
{
    void *lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        HOST_TRACE("cannot load GIO: %s\n", dlerror());
        return;
    }
#define QUOR_GIO_RESOLVE(name)                                                             \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name));                \
    if (!table.name) {                                                                     \
        HOST_TRACE("GIO lacks %s\n", #name);                                                    \
        return;                                                                            \
    }
    QUOR_GIO_FUNCTIONS(QUOR_GIO_RESOLVE)
#undef QUOR_GIO_RESOLVE
    /* Both routes: messages logged the classic way reach the default handler, structured
     * ones the writer. The writer can be set only once per process; this is the only
     * place that sets it, and it runs once. */
    table.g_log_set_default_handler(on_glib_log, nullptr);
    table.g_log_set_writer_func(on_glib_write, nullptr, nullptr);
    loaded = &table;
}

} // namespace

const gio_table *gio()
{
    static std::once_flag once;
    std::call_once(once, load);
    return loaded;
}

} // namespace host
