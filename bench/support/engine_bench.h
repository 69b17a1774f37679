// What the engine benchmarks share: the monotonic clock the launcher
// stand-in stamps its lines with, the gaps between its alive answers, and a
// console that shows the results alone.
#pragma once

#include "TuningRig.h"

#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace engine_bench {

inline const QString kAlive = QStringLiteral("call method_launcher_response_alive(5)");

inline double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Longest gap, in seconds, between two answers to alive from `from` to `to`.
inline double longestAliveGap(tuning_test::TuningRig& rig, double from, double to)
{
    double last = from, longest = 0;
    for (const auto& line : rig.launcher->stampedLines()) {
        if (line.second != kAlive || line.first < from || line.first > to)
            continue;
        longest = std::max(longest, line.first - last);
        last = line.first;
    }
    return std::max(longest, to - last);
}

// The program's console lines go to `logPath` (appended); the stream
// returned, line-buffered, writes to the standard output the process started
// with, so that the results are not drowned.
inline FILE* resultsOnlyConsole(const char* logPath)
{
    FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    setvbuf(out, nullptr, _IOLBF, 0);
    const int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    return out;
}

}  // namespace engine_bench
