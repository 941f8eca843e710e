/*
 * How long AssignProcessToJobObject keeps its caller when it must start the job's
 * watchdog: a sleeping program is started, a kill-on-close job made for it, and only the
 * assignment is timed; the job is then closed (which ends the program) and the program
 * waited for. Prints the median of N runs in microseconds.
 *
 *   assign_block WATCHDOG N
 */
#include "testing_seam.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: assign_block WATCHDOG N\n", stderr);
        return 2;
    }
    host::set_watchdog_program(argv[1]);
    int n = atoi(argv[2]);
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        WCHAR app[] = u"\\\\?\\unix/bin/sleep";
        WCHAR line[] = u"sleep 10";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(app, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return 1;
        HANDLE job = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
        double t0 = now_us();
        BOOL ok = AssignProcessToJobObject(job, pi.hProcess);
        double t1 = now_us();
        if (!ok)
            return 1;
        times.push_back(t1 - t0);
        CloseHandle(job);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    std::sort(times.begin(), times.end());
    printf("%.1f\n", times[times.size() / 2]);
    return 0;
}
