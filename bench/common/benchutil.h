#pragma once
// What every benchmark needs: its clocks, the median and spread of a series of
// runs, and a program started as a whole process and timed from its start to
// its reaped exit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace benchutil {

// The median of a series and its spread (smallest and largest).
struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// The ratio of each interleaved pair: a machine busy with something else slows
// both runs of a pair alike.
inline std::vector<double> ratios(const std::vector<double> &program, const std::vector<double> &floor)
{
    std::vector<double> r;
    for (size_t i = 0; i < program.size() && i < floor.size(); ++i)
        r.push_back(program[i] / floor[i]);
    return r;
}

inline double msOf(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall-clock milliseconds (monotonic).
inline double nowMs() { return msOf(CLOCK_MONOTONIC); }

// CPU milliseconds of this process, every thread.
inline double cpuMs() { return msOf(CLOCK_PROCESS_CPUTIME_ID); }

// This process's peak memory so far (KiB).
inline long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A whole process: wall-clock time from its start to its reaped exit, and its CPU
// time and peak memory as the kernel counted them.
struct ProcessRun {
    double wallMs = 0;
    double cpuMs = 0;
    long maxrssKb = 0;
    int exitCode = -1; // -1: it did not start, or a signal ended it
};

enum class Output { Discard, Keep };

// Starts argv[0] with the arguments after it; -1 if it cannot be started.
inline pid_t startProcess(const std::vector<std::string> &argv, Output output = Output::Discard)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (output == Output::Discard) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return -1;
    }
    return pid;
}

// Waits for a process started at `startMs` (nowMs()) to end.
inline ProcessRun waitProcess(pid_t pid, double startMs)
{
    ProcessRun r;
    if (pid <= 0)
        return r;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.wallMs = nowMs() - startMs;
    r.cpuMs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3
              + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    r.maxrssKb = ru.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs a program to its end, its output discarded.
inline ProcessRun runProcess(const std::vector<std::string> &argv)
{
    const double t0 = nowMs();
    return waitProcess(startProcess(argv), t0);
}

} // namespace benchutil
