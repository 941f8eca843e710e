/*
 * The signal and descriptor set-up of a child between fork and exec, for every start of
 * the layer (process/child_start.cpp).
 */
#ifndef QUOR_PROCESS_CHILD_SETUP_H
#define QUOR_PROCESS_CHILD_SETUP_H

#include <cstddef>
#include <cstdint>

namespace host {

/* The kernel's sigaction record on the architectures this layer builds for: the handler
 * first; all zero but the handler is SIG_DFL or SIG_IGN with no flags and no mask. Used
 * with rt_sigaction straight, where sigaction would refuse the C library's own signals
 * (its thread cancellation, its set*id broadcast). */
struct kernel_sigaction {
    unsigned long handler;
    unsigned long flags;
    unsigned long restorer;
    uint64_t mask;
};

/* The bit of signal sig in the signal masks below. */
constexpr uint64_t signal_bit(int sig)
{
    return uint64_t(1) << (sig - 1);
}

/* The signals that were ignored when this process started, before anything of this
 * process could change them: what every child starts with. */
uint64_t inherited_ignored_signals();
/* The signals that were blocked when this process started. */
uint64_t inherited_blocked_signals();
/* The signals a child must reset to start as this process started: those the layer
 * changed since and those inherited as ignored (process/signals.cpp). */
uint64_t dispositions_to_reset();
/* Sets a disposition of this process (SIG_DFL, SIG_IGN, a handler) and notes the change,
 * so programs started later get the inherited one back. */
void change_disposition(int sig, void (*handler)(int));
/* Sets every catchable signal to "ignore" where its bit is set, else to the default.
 * Async-signal-safe (straight to the kernel, so the signals the C library keeps for its
 * threads are included): for a child between fork and exec. */
void set_dispositions(uint64_t ignored);
/* The same for the signals whose bit is set in `which` only. */
void restore_dispositions(uint64_t which, uint64_t ignored);
/* Closes every descriptor from `first` up except those in keep[0..count) (sorted,
 * ascending): close_range where the kernel has it and use_close_range is set, else what
 * /proc/self/fd lists, so a descriptor of any number goes. Async-signal-safe: for a child
 * between fork and exec. */
void close_descriptors_from(int first, const int *keep, size_t count, bool use_close_range = true);

} // namespace host

#endif /* QUOR_PROCESS_CHILD_SETUP_H */
