#pragma once
// A whole process timed from its start to its reaped exit, with its own peak
// memory. wait4's count is no use for a process this benchmark starts itself: a
// program started by exec keeps the peak its parent had reached (the kernel
// carries it over), and the benchmark has built its cases in its own memory
// before. /usr/bin/time starts the program from its own small memory and writes
// the program's peak alone. The process runs in a group of its own, so that a
// run stopped for taking too long leaves nothing behind.

#include "bench/common/benchutil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace benchpeak {

struct Run {
    double wallMs = 0;
    long peakKb = 0;
    int exitCode = -1; // -1: it did not start, a signal ended it, or it was stopped
    bool stopped = false;
};

// The peak memory so far of the program /usr/bin/time (process pid) runs, read
// before the run is stopped (time writes nothing then).
inline long highWaterKb(pid_t pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    long child = 0;
    if (!(children >> child))
        return 0;
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Runs argv (its output discarded), stopped after timeoutMs (0: never).
inline Run run(const std::vector<std::string> &argv, double timeoutMs = 0)
{
    char scratch[] = "/tmp/.qira-bench-peak-XXXXXX";
    const int fd = mkstemp(scratch);
    if (fd >= 0)
        close(fd);
    std::vector<std::string> full{"/usr/bin/time", "-f", "%M", "-o", scratch};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char *> args;
    for (const std::string &a : full)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    Run r;
    const double t0 = benchutil::nowMs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::remove(scratch);
        return r;
    }
    int status = 0;
    while (waitpid(pid, &status, timeoutMs > 0 ? WNOHANG : 0) == 0) {
        if (benchutil::nowMs() - t0 > timeoutMs) {
            r.peakKb = highWaterKb(pid);
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.stopped = true;
            break;
        }
        usleep(50000);
    }
    r.wallMs = benchutil::nowMs() - t0;
    r.exitCode = !r.stopped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(scratch);
    std::string line;
    while (std::getline(in, line)) // a program ended by a signal has a line before its figure
        if (!r.stopped && !line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            r.peakKb = std::atol(line.c_str());
    std::remove(scratch);
    return r;
}

} // namespace benchpeak
