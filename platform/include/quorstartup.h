/*
 * What the runtime's process entry asks of the system before and after it has the wide
 * argument vector, so that the entry itself needs nothing but these and <windows.h>.
 *
 *     int main()
 *     {
 *         __quor_start_signals();
 *         ... __set_app_type, __wgetmainargs ...
 *         __quor_release_start_reserve();
 *         if (failed) { __quor_prepare_start_report(); ... report, exit(1) ... }
 *         exit(wmain(argc, argv, envp));
 *     }
 */
#ifndef QUOR_STARTUP_H
#define QUOR_STARTUP_H

extern "C++" {

/* The signal state a launcher needs, whatever it inherited: SIGCHLD back to the default
 * (an inherited "ignore" would have the kernel reap children before anyone waits), SIGPIPE
 * ignored (a write to a pipe whose reader has gone fails as that write's error), and no
 * signal blocked. First thing at start: the runtime's calls may trace to such a pipe. */
void __quor_start_signals();
/* Gives back the address space held since before the static initialisers for a report
 * of a failed start (when memory is so short that the vectors cannot be had, the heap
 * could not grow for the report either). Once the vectors are had, or not. */
void __quor_release_start_reserve();
/* Before the report of a failed start: the heap grows by what each block needs, not by
 * the usual margin, so that the space given back is enough. */
void __quor_prepare_start_report();

} /* extern "C++" */

#endif /* QUOR_STARTUP_H */
