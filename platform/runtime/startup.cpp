/*
 * The system work of the runtime's process entry (quorstartup.h): its signal state, and
 * the address space held for the report of a start that fails for want of memory.
 *
 * Signal state is inherited across exec; the launcher must be able to wait for what it
 * starts, so an inherited "ignore" for SIGCHLD (children would be reaped by the kernel
 * before anyone waits) is put back to the default, and an inherited blocked mask is
 * cleared. SIGPIPE is ignored: a write to a pipe whose reader has gone fails as that
 * write's error, as on Windows, instead of ending the launcher with a signal that would
 * replace its exit code. Programs it starts get what this process inherited back (the
 * layer resets the signals it changed, process/signals.cpp).
 */
#include <windows.h>
#include <quorstartup.h>

#include "process/child_setup.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

namespace {

/* Address space held from before the static initialisers until the vectors are had. When
 * memory is so short that their conversion fails, the heap cannot grow for the failure
 * report either (and a throw would find no reserve and end the process): giving this
 * back lets the report's few blocks be had. On success it is given back to the program
 * at once. Untouched and inaccessible, it costs no memory, only address space. */
size_t reserve_size = 256 * 1024;
void *start_reserve = MAP_FAILED;

void reserve_for_start(int, char **, char **)
{
    /* As much as can be had up to the size, so that a process already at its limit still
     * keeps a little. */
    for (; reserve_size >= 4096 && start_reserve == MAP_FAILED; reserve_size /= 2)
        start_reserve = mmap(nullptr, reserve_size, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserve_size *= 2;
}
/* In this file, which the entry always links (it calls the release below), so that the
 * reservation is made in every program that has the entry, and in no other. */
__attribute__((section(".init_array.00101"), used))
void (*const reserve_at_start)(int, char **, char **) = reserve_for_start;

} // namespace

/* Only what differs is changed, and through the layer, which notes it for the programs
 * it starts. */
void __quor_start_signals()
{
    if (host::inherited_ignored_signals() & host::signal_bit(SIGCHLD))
        host::change_disposition(SIGCHLD, SIG_DFL);
    if (!(host::inherited_ignored_signals() & host::signal_bit(SIGPIPE)))
        host::change_disposition(SIGPIPE, SIG_IGN);
    if (host::inherited_blocked_signals()) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
}

void __quor_release_start_reserve()
{
    if (start_reserve != MAP_FAILED)
        munmap(start_reserve, reserve_size);
    start_reserve = MAP_FAILED;
}

void __quor_prepare_start_report() { mallopt(M_TOP_PAD, 0); }
