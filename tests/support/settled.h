/*
 * Waiting until a folder's listing may be kept: its last change lies further back than
 * a clock tick could hide (100 ms, or 2.1 s on a file system with whole-second times), so
 * a listing read from then on is trusted between runs. The wait is for that moment
 * itself, on the real-time clock the rule reads.
 */
#ifndef QUOR_TESTS_SETTLED_H
#define QUOR_TESTS_SETTLED_H

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace quortest {

/* FALSE when the folder cannot be stat'ed. */
inline bool wait_until_settled(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return false;
    bool whole_seconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    long long add_ns = whole_seconds ? 2200000000LL : 150000000LL;
    struct timespec until = st.st_ctim;
    until.tv_sec += time_t(add_ns / 1000000000LL);
    until.tv_nsec += long(add_ns % 1000000000LL);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return true;
}

} // namespace quortest

#endif
