/*
 * The host layer's own interface between its files: what one API area needs of another.
 * Nothing here is seen by the launcher or the debug runtime; they use <windows.h> only.
 */
#ifndef QUOR_HOST_H
#define QUOR_HOST_H

#include <windows.h>

#include "text/text.h"

#include <atomic>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/* A host-layer trace: the class is tested before anything else, so that a trace that is
 * off costs no argument evaluation even on a channel's first statement (the wide-string
 * helpers probe memory with a system call, and every call of the layer traces). */
#define HOST_TRACE(...)                                                                    \
    do {                                                                                   \
        if (__QUOR_IS_DEBUG_ON(TRACE, __quor_dbch___default))                              \
            TRACE(__VA_ARGS__);                                                            \
    } while (0)

/* The error policy at the boundary: no exception leaves an exported call of the layer.
 * Every exported function's body is a function-try-block closed by HOST_GUARD with the
 * value the call returns on failure:
 *
 *     BOOL WINAPI CreateProcessW(...) try {
 *         ...
 *     } HOST_GUARD(FALSE)
 *
 * An exception (in practice std::bad_alloc from a string or vector) becomes that failure
 * with ERROR_NOT_ENOUGH_MEMORY as the last error; HOST_GUARD_CODE names another code for
 * a call that documents one (ERROR_OUTOFMEMORY). Inside the layer, code may throw freely. */
#define HOST_GUARD(failure) HOST_GUARD_CODE(failure, ERROR_NOT_ENOUGH_MEMORY)
#define HOST_GUARD_CODE(failure, code)                                                     \
    catch (...) { return host::guard_failure(failure, code); }
/* For a call that returns nothing: only the last error tells. */
#define HOST_GUARD_VOID                                                                    \
    catch (...) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

namespace host {

template <class T> inline T guard_failure(T failure, DWORD code)
{
    SetLastError(code);
    return failure;
}

/* ---- Text: see text/text.h ---- */

/* ---- Errors (core/errors.cpp) ---- */

/* The Windows code for an errno value (ENOENT 2, ENOTDIR 3, EACCES 5, ENOMEM 8, ...). */
DWORD error_from_errno(int err);

/* ---- Handles (core/handles.cpp) ---- */

/* Every HANDLE the layer hands out points at one of these. The handle table holds one
 * reference and CloseHandle drops it; every call that uses the object holds another for
 * as long as it does (object_ref), so a close on another thread never frees an object
 * that a call is still working on: the last reference destroys it. */
struct object {
    enum kind_t { file, find, process, thread, job, std_stream } kind;
    explicit object(kind_t k) : kind(k) {}
    virtual ~object() = default;
    /* FALSE keeps the object alive on CloseHandle (the standard handles). */
    virtual bool closable() const { return true; }
    /* The descriptor behind the object, which a child can take as a standard handle;
     * -1 for objects that hold none. */
    virtual int descriptor() const { return -1; }
    std::atomic<long> refs{1}; /* the handle table's */
};
HANDLE handle_from(object *obj);
/* Drops one reference; the last one destroys the object. */
void release(object *obj);

/* A counted reference to the object behind a handle, held for the length of a call. */
template <class T> class object_ref {
public:
    object_ref() = default;
    explicit object_ref(object *held) : obj_(held) {}
    object_ref(object_ref &&other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    object_ref &operator=(object_ref &&other) noexcept
    {
        std::swap(obj_, other.obj_);
        return *this;
    }
    object_ref(const object_ref &) = delete;
    object_ref &operator=(const object_ref &) = delete;
    ~object_ref()
    {
        if (obj_)
            release(obj_);
    }
    T *get() const { return static_cast<T *>(obj_); }
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    object *obj_ = nullptr;
};

/* A new reference to the live object behind a handle, or null (ERROR_INVALID_HANDLE set). */
object *reference(HANDLE h, object::kind_t kind);
/* A new reference to the live object behind a handle, whatever its kind, or null. */
object *reference_any(HANDLE h);
/* The object behind a handle if it is of that kind, held until the reference goes; empty
 * (ERROR_INVALID_HANDLE set) otherwise. */
template <class T = object> object_ref<T> object_from(HANDLE h, object::kind_t kind)
{
    return object_ref<T>(reference(h, kind));
}

/* ---- Console (console/console.cpp) ---- */

/* Called once at start: a standard descriptor that is closed gets a close-on-exec
 * /dev/null in its place, so that no file, pipe or socket the layer opens later takes its
 * number (debug lines would land in it). GetStdHandle still reports it as closed, and the
 * programs elvet starts see it closed too. */
void hold_closed_std_streams();

/* ---- Environment (core/environment.cpp) ---- */

/* A variable of the Unix environment as elvet received it (a copy), or nothing. */
std::optional<std::string> unix_getenv(const char *name);
/* Counts the readings of the Unix environment: what is derived from it (the drive table)
 * is derived again when the count moves. Only the test seam reads it again. */
unsigned environment_generation();

/* ---- Names (files/names.cpp) ---- */

/* A DOS name (drive path, or \\?\unix + absolute Unix name) to the Unix name it stands for.
 * Components that do not exist as written are matched ignoring case. FALSE with the last
 * error set (ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND) when it cannot be mapped. A last
 * component that does not exist is kept as written (callers may create it). */
bool dos_to_unix(std::u16string_view dos, std::string &unix_name);
/* An absolute Unix name to its DOS name through the drive with the longest matching
 * directory; characters a DOS name cannot hold are shown as U+F000 + the character. */
bool unix_to_dos(std::string_view unix_name, std::u16string &dos);
/* Any name GetFullPathNameW takes (relative, root-relative, written with '/') to its full
 * DOS form (in full_dos, when given) and the Unix name behind it; FALSE with the last
 * error set when either cannot be had. */
bool full_unix_name(std::u16string_view dos, std::string &unix_name,
                    std::u16string *full_dos = nullptr);

/* ---- Command lines (process/cmdline.cpp) ---- */

/* Splits a command line by the standard Windows rules (what CreateProcessW's child sees). */
std::vector<std::u16string> split_command_line(std::u16string_view cmdline);

/* ---- Processes (process/process.cpp), for the shell ---- */

/* Starts a program like CreateProcessW: Unix name, arguments, working directory (Unix name
 * or empty), creation flags (CREATE_NEW_CONSOLE gives it a console of its own; without
 * it, it shares the caller's) and the SW_* show state of a new console's window (-1:
 * none). Returns a process HANDLE, or null with the last error set. */
HANDLE start_process(const std::string &unix_program, const std::vector<std::string> &argv,
                     const std::string &unix_dir, DWORD flags, int show);
/* Whether the file at path is an image exec takes: an ELF image or a "#!" script (also
 * when it may be executed but not read: exec needs no read permission for an image). */
bool is_program_image(const std::string &path);
/* Whether the folder that would hold path exists (a missing file in a missing folder is
 * ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND). */
bool parent_dir_exists(const std::string &path);
/* What a start of program would fail with, checked before anything is started:
 * ERROR_SUCCESS, or the code CreateProcessW gives (2, 3, 5, 193). */
DWORD program_start_check(const std::string &program);

/* The signals that were ignored when this process started (bit s-1 for signal s),
 * before anything of this process could change them: what every child starts with. */
uint64_t inherited_ignored_signals();
/* Sets every catchable signal to "ignore" where its bit is set, else to the default.
 * Async-signal-safe (straight to the kernel, so the signals the C library keeps for its
 * threads are included): for a child between fork and exec. */
void set_dispositions(uint64_t ignored);
/* Closes every descriptor from `first` up except those in keep[0..count) (sorted,
 * ascending): close_range where the kernel has it and use_close_range is set, else what
 * /proc/self/fd lists, so a descriptor of any number goes. Async-signal-safe: for a child
 * between fork and exec. */
void close_descriptors_from(int first, const int *keep, size_t count, bool use_close_range = true);
/* A process handle for a child that someone else started (the shell's GIO launch). */
HANDLE process_handle_for_pid(int pid);

} // namespace host

#endif /* QUOR_HOST_H */
