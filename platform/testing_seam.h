/*
 * The host layer's seam for tests and benchmarks, and for nothing else: the program never
 * includes this. A test that changes the Unix environment between cases makes the layer
 * read it again here; what is derived from it (the drive table) follows on its next use.
 */
#ifndef QUOR_TESTING_SEAM_H
#define QUOR_TESTING_SEAM_H

#include <windows.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace host {

void testing_reload_environment();
/* Where the console host is, for tests that run outside the program's folder (empty: look
 * beside the running program, then in the installed prefix). */
void set_console_host_program(const std::string &path);
/* How long a new console's host has to connect before the console becomes a session of
 * its own (0: the default, 10 seconds). */
void set_console_host_timeout(int milliseconds);
/* The system folder that ends the DOS view of PATH, for tests that run outside the
 * program's folder (empty: look beside the running program, then in the installed
 * prefix). */
void set_system_folder(const std::string &path);
/* Where the job's watchdog is, likewise; before the first job needs one. */
void set_watchdog_program(const std::string &path);
/* Whether the job's watchdog has said it started, waiting up to ms for it (it runs on
 * memory of its own from then on). */
BOOL job_watchdog_started(HANDLE job, DWORD ms);
/* Where the window helper is, likewise. */
void set_window_helper_program(const std::string &path);
/* The library the shell loads as GIO, before its first use (a broken installation). */
void set_gio_library(const std::string &path);

/* The kept listing's file form, for the benchmark of its reader: the file of a listing of
 * `names` read at read_start from a folder that stats as st, and its reader, used in
 * place: 1 when it holds name ignoring case, 0 when not, -1 when it is no current listing
 * for st. */
std::string testing_encode_listing(const std::vector<std::string> &names, const struct stat &st,
                                   const struct timespec &read_start);
int testing_lookup_listing(const std::string &file, const struct stat &st, const std::u16string &name);

} // namespace host

#endif /* QUOR_TESTING_SEAM_H */
