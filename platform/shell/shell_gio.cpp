/*
 * Loads GIO for the shell (see shell_gio.h) and keeps GLib's own messages off standard
 * error: GLib prints its warnings there itself, and a user who opens a document must not
 * see a library's complaint about, say, a broken desktop entry of another program. They go
 * to the shell channel instead: warnings and worse as warn, the rest as trace; what GLib
 * prints on standard error without logging it (a module it cannot load) as warn.
 *
 * GLib ends the process on a fatal message (g_error, as when it cannot create a thread
 * under a process limit): the writer is told, and GLib traps as soon as it returns. So the
 * shell never calls GLib directly. Each slot of the table it sees is a stub that marks its
 * place with sigsetjmp and then calls the real function; a fatal message on that thread
 * jumps back to the stub, which returns 0 (null, FALSE) as if the call had failed, and
 * the caller finishes its start as a failed one (gio_failed()).
 *
 * Why the jump is sound here: the frames it leaves are GLib's (C, nothing to unwind), the
 * log writer's and the stub's own call, none of which holds an object with a destructor;
 * every frame of the shell lies above the stub and returns normally. What the jump leaves
 * behind inside GLib (a lock held, a one-time initialisation never finished, a message
 * not freed) is never touched again: after a fatal message every stub returns 0 at once,
 * and the process ends soon after with the shell's failure. Ending the process from the
 * writer instead would take the caller's message and exit code from it.
 *
 * A fatal message on a thread that is in no stub (one of GLib's own) has nowhere to go:
 * it is an err line, and GLib ends the process as it would.
 *
 * Memory is another matter: GLib cannot survive a failed small allocation. It formats its
 * out-of-memory message with malloc before any handler or writer sees it, that allocation
 * fails as well and reports itself the same way, and the recursion ends when the stack
 * overflows (SIGSEGV, nothing printed; libgobject's start-up inside the dlopen is where an
 * address-space limit meets it first). So GLib is entered only with room to spare: the
 * dlopen and every call through a stub first make sure the address space has room for a
 * worker thread's stack and a heap margin (a mapping made and undone at once, which
 * touches no memory); without it the call fails as a fatal message would, for want of
 * memory. Under such a limit a thread that GLib cannot create is then want of memory too
 * (glibc reports both that and a process limit as EAGAIN).
 */
#include "shell/shell_gio.h"

#include <windows.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include <quor/debug.h>

#include "core/guard.h"
#include "testing_seam.h"

QUOR_DEFAULT_DEBUG_CHANNEL(shell);

namespace host {
namespace {

gio_table real;    /* GIO's own functions */
gio_table stubs;   /* what the shell calls */
const gio_table *loaded;
std::string library = "libgio-2.0.so.0";
std::atomic<bool> failed; /* a fatal message ended a call: GLib is not entered again */
std::atomic<DWORD> failure; /* the system code that message stands for */

/* The innermost stub of this thread that a fatal message returns to. */
struct fatal_frame {
    sigjmp_buf env;
    fatal_frame *outer;
};
thread_local fatal_frame *innermost;

/* The stack a thread gets when its creator names no size: GLib's worker threads. */
size_t thread_stack_size()
{
    pthread_attr_t attr;
    size_t size = 8u << 20;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

/* Can the address space take bytes more? A mapping that is made and undone at once: it
 * counts against every limit a real one would and touches no page. */
bool room_for(size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}

/* Has the process a thread besides the caller's (GLib's worker, which stays)? */
bool has_worker_thread()
{
    static std::atomic<bool> seen;
    struct stat st;
    /* The kernel counts a task folder's links as its threads and two. */
    if (!seen && stat("/proc/self/task", &st) == 0 && st.st_nlink > 3)
        seen = true;
    return seen;
}

/* What a call into GLib may need at most: a heap margin, and a stack for the worker
 * thread GLib makes on its first calls. */
bool room_for_a_call()
{
    size_t need = 4u << 20;
    if (!has_worker_thread())
        need += thread_stack_size();
    return room_for(need);
}

/* Going in without that room could end the process: the call fails instead. */
void fail_for_memory(const char *what)
{
    WARN("not enough memory to %s; the shell's start fails\n", what);
    failure = ERROR_NOT_ENOUGH_MEMORY;
    failed = true;
}

template <class R> R nothing()
{
    if constexpr (!std::is_void_v<R>)
        return R{};
}

/* Calls that only give memory back: they need no room, and one that ends a start that
 * succeeded must not turn it into a failure. */
constexpr bool releases(std::string_view name)
{
    return name == "g_free" || name == "g_error_free" || name == "g_list_free" ||
           name == "g_object_unref" || name == "g_key_file_free";
}

template <auto slot, bool gives_back> struct stub;
template <class R, class... A, R (*gio_table::*slot)(A...), bool gives_back>
struct stub<slot, gives_back> {
    static R call(A... args)
    {
        if (failed)
            return nothing<R>();
        if constexpr (!gives_back) {
            if (!room_for_a_call()) {
                fail_for_memory("enter GIO");
                return nothing<R>();
            }
        }
        fatal_frame frame;
        frame.outer = innermost;
        if (sigsetjmp(frame.env, 1) != 0)
            return nothing<R>();
        innermost = &frame;
        if constexpr (std::is_void_v<R>) {
            (real.*slot)(args...);
            innermost = frame.outer;
        } else {
            R result = (real.*slot)(args...);
            innermost = frame.outer;
            return result;
        }
    }
};

bool is_fatal(GLogLevelFlags level) { return level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR); }

bool is_minor(GLogLevelFlags level)
{
    return !(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
}

/* What a fatal message stands for. GLib's fatal messages end in the reason as g_strerror
 * gives it (the process keeps the C locale, so in English), and that text is the reliable
 * part: errno may have been changed by the logging on the way here, and a thread that
 * could not be created never set it at all. errno counts only when the text names nothing
 * known. Any other reason is a lack of resources the shell has no finer code for. */
DWORD named_reason(const char *text, int err)
{
    static const struct {
        int err;
        DWORD code;
    } causes[] = {
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EAGAIN, ERROR_NOT_ENOUGH_QUOTA},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    };
    size_t len = strlen(text);
    for (const auto &c : causes) {
        const char *desc = strerrordesc_np(c.err);
        size_t n = desc ? strlen(desc) : 0;
        if (n && n <= len && !strcmp(text + len - n, desc))
            return c.code;
    }
    for (const auto &c : causes)
        if (err == c.err)
            return c.code;
    return ERROR_NOT_ENOUGH_QUOTA;
}

DWORD fatal_reason(const char *text, int err)
{
    DWORD code = named_reason(text, err);
    /* A thread that cannot be made is EAGAIN for a process limit and for a stack that does
     * not fit alike; only the second leaves no room for one. */
    if (code == ERROR_NOT_ENOUGH_QUOTA && !room_for(thread_stack_size()))
        code = ERROR_NOT_ENOUGH_MEMORY;
    return code;
}

/* Both routes of GLib's messages end here; err is errno as the message arrived. */
void on_glib_message(const gchar *domain, GLogLevelFlags level, const gchar *message, int err)
{
    const char *from = domain ? domain : "GLib", *text = message ? message : "";
    if (!is_fatal(level)) {
        if (is_minor(level))
            HOST_TRACE("%s: %s\n", from, text);
        else
            WARN("%s: %s\n", from, text);
        return;
    }
    fatal_frame *frame = innermost;
    if (!frame) {
        ERR("%s: %s\n", from, text);
        return;
    }
    WARN("%s: %s; the shell's start fails\n", from, text);
    failure = fatal_reason(text, err);
    failed = true;
    innermost = frame->outer;
    siglongjmp(frame->env, 1);
}

void on_glib_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    on_glib_message(domain, level, message, errno);
}

GLogWriterOutput on_glib_write(GLogLevelFlags level, const GLogField *fields, gsize count,
                               gpointer)
{
    int err = errno;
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
    on_glib_message(domain, level, message, err);
    return G_LOG_WRITER_HANDLED;
}

/* What GLib prints itself instead of logging (a GIO module that cannot be loaded): a
 * complaint of the library, like its warnings. */
void on_glib_printerr(const gchar *text)
{
    const char *t = text ? text : "";
    size_t n = strlen(t);
    WARN("GLib: %s%s", t, n && t[n - 1] == '\n' ? "" : "\n");
}

bool resolve(void *lib)
{
#define QUOR_GIO_RESOLVE(name)                                                             \
    real.name = reinterpret_cast<decltype(real.name)>(dlsym(lib, #name));                  \
    if (!real.name) {                                                                      \
        WARN("cannot use GIO: it lacks %s\n", #name);                                      \
        return false;                                                                      \
    }                                                                                      \
    stubs.name = &stub<&gio_table::name, releases(#name)>::call;
    QUOR_GIO_FUNCTIONS(QUOR_GIO_RESOLVE)
#undef QUOR_GIO_RESOLVE
    return true;
}

/* Room for GIO's libraries and their start-up, and then for the first call. */
bool room_to_load() { return room_for(thread_stack_size() + (8u << 20)); }

void load()
{
    if (!room_to_load()) {
        fail_for_memory("load GIO");
        return;
    }
    void *lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        /* A library that does not fit is no broken installation. */
        if (why && (strstr(why, strerrordesc_np(ENOMEM)) || strstr(why, "failed to map segment"))) {
            fail_for_memory("load GIO");
            return;
        }
        WARN("cannot load GIO: %s\n", why);
        return;
    }
    if (!resolve(lib))
        return;
    /* Both routes, before any other call: messages logged the classic way reach the
     * default handler, structured ones the writer. The writer can be set only once per
     * process; this is the only place that sets it, and it runs once. */
    real.g_log_set_default_handler(on_glib_log, nullptr);
    real.g_log_set_writer_func(on_glib_write, nullptr, nullptr);
    real.g_set_printerr_handler(on_glib_printerr);
    loaded = &stubs;
}

} // namespace

const gio_table *gio()
{
    static std::once_flag once;
    std::call_once(once, load);
    return failed ? nullptr : loaded;
}

bool gio_failed() { return failed; }

void set_gio_library(const std::string &path) { library = path; }

DWORD gio_failure() { return failed ? failure.load() : ERROR_SUCCESS; }

} // namespace host
