/*
 * The host layer's own interface between its files: what one API area needs of another.
 * Nothing here is seen by the launcher or the debug runtime; they use <windows.h> only.
 */
#ifndef QUOR_HOST_H
#define QUOR_HOST_H

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

/* A host-layer trace: the class is tested before anything else, so that a trace that is
 * off costs no argument evaluation even on a channel's first statement (the wide-string
 * helpers probe memory with a system call, and every call of the layer traces). */
#define HOST_TRACE(...)                                                                    \
    do {                                                                                   \
        if (__QUOR_IS_DEBUG_ON(TRACE, __quor_dbch___default))                              \
            TRACE(__VA_ARGS__);                                                            \
    } while (0)

namespace host {

/* ---- Text (platform/text/, shared with the test fake) ---- */

/* Unix bytes to UTF-16, lossless: a byte that is not part of valid UTF-8 becomes the lone
 * surrogate U+DC00 + byte; utf16_to_utf8 turns those back into the byte. */
std::u16string utf8_to_utf16(std::string_view bytes);
std::string utf16_to_utf8(std::u16string_view text);
/* Simple case folding of one UTF-16 unit (what NORM_IGNORECASE compares). */
char16_t fold_case(char16_t c);
/* Compare ignoring case by simple folding; <0, 0, >0. */
int compare_folded(std::u16string_view a, std::u16string_view b);

/* ---- Errors (platform/errors.cpp) ---- */

/* The Windows code for an errno value (ENOENT 2, ENOTDIR 3, EACCES 5, ENOMEM 8, ...). */
DWORD error_from_errno(int err);

/* ---- Handles (platform/handles.cpp) ---- */

/* Every HANDLE the layer hands out points at one of these; CloseHandle destroys it. */
struct object {
    enum kind_t { file, find, process, thread, job, std_stream } kind;
    explicit object(kind_t k) : kind(k) {}
    virtual ~object() = default;
    /* FALSE keeps the object alive on CloseHandle (the standard handles). */
    virtual bool closable() const { return true; }
};
HANDLE handle_from(object *obj);
/* The object behind a handle if it is of that kind, else null (ERROR_INVALID_HANDLE set). */
object *object_from(HANDLE h, object::kind_t kind);

/* ---- Console (platform/console.cpp) ---- */

/* Called once at start: a standard descriptor that is closed gets a close-on-exec
 * /dev/null in its place, so that no file, pipe or socket the layer opens later takes its
 * number (debug lines would land in it). GetStdHandle still reports it as closed, and the
 * programs elvet starts see it closed too. */
void hold_closed_std_streams();

/* ---- Environment (platform/environment.cpp) ---- */

/* A variable of the Unix environment as elvet received it, or null. */
const char *unix_getenv(const char *name);
/* Reads the Unix environment again (tests change it between cases). */
void environment_reload();

/* ---- Names (platform/names.cpp) ---- */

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
/* Reads the QUORDRIVE_* variables again (after environment_reload). */
void drives_reload();

/* ---- Command lines (platform/cmdline.cpp) ---- */

/* Splits a command line by the standard Windows rules (what CreateProcessW's child sees). */
std::vector<std::u16string> split_command_line(std::u16string_view cmdline);

/* ---- Processes (platform/process.cpp), for the shell ---- */

/* Starts a program like CreateProcessW: Unix name, arguments, working directory (Unix name
 * or empty). Returns a process HANDLE, or null with the last error set. */
HANDLE start_process(const std::string &unix_program, const std::vector<std::string> &argv,
                     const std::string &unix_dir);
/* A process handle for a child that someone else started (the shell's GIO launch). */
HANDLE process_handle_for_pid(int pid);

} // namespace host

#endif /* QUOR_HOST_H */
