// The screen thread while shell commands take their time. The development
// root's `sync` stand-in takes 2 s and its `amixer` 0.3 s, as on a board
// whose disk and mixer are under load; the program runs the first scan, then
// a channel key, a burst of five volume keys, a power-off and a power-on,
// each from the launcher, and the launcher asks for `alive` every 100 ms
// meanwhile. It prints, per phase, the longest gap between two answers to
// `alive` (goal: under 0.5 s) and how long the phase's commands took to run.
// A phase lasts until its commands have run and 0.5 s more. The program's
// console lines go to /tmp/bench_shell_commands.log.

#include "ISDBtAppEngine.h"
#include "TuningRig.h"
#include "engine_bench.h"

#if __has_include("ShellWorker.h")
#include "ShellWorker.h"
#define HOLVIK_SHELL_WORKER 1
#endif

#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

using launcher_test::waitUntil;
using engine_bench::kAlive;
using engine_bench::longestAliveGap;
using engine_bench::now;
using tuning_test::TuningRig;

namespace {

FILE* g_out = stdout;  // the original standard output

// A recording stand-in that takes `seconds` per run.
void slowStandIn(TuningRig& rig, const char* command, const char* seconds)
{
    const std::string path = rig.root.root() + "/bin/" + command;
    std::ofstream(path) << "#!/bin/sh\n"
                           "here=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
                           "echo \"$(basename \"$0\")${*:+ $*}\" >> \"$here/recorded-commands.log\"\n"
                           "sleep " << seconds << "\n";
    chmod(path.c_str(), 0755);
}

int recorded(TuningRig& rig)
{
    std::ifstream in(rig.root.root() + "/recorded-commands.log");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// The commands posted so far have run (on the screen thread itself, without
// the worker, they have when it is free again).
bool commandsRun()
{
#ifdef HOLVIK_SHELL_WORKER
    return waitUntil([] { return ShellWorker::instance().idle(); }, 60000);
#else
    return true;
#endif
}

// Runs `phase`, then waits for its commands; alive is asked every 100 ms
// throughout and 0.5 s after.
void measure(TuningRig& rig, const char* name, const std::function<bool()>& phase)
{
    QTimer pinger;
    QObject::connect(&pinger, &QTimer::timeout, [&] { rig.launcher->send("alive 5"); });
    pinger.start(100);
    const int before = recorded(rig);
    const double from = now();
    bool ok = phase() && commandsRun();
    const double ran = now();
    waitUntil([] { return false; }, 500);
    const double to = now();
    pinger.stop();
    std::fprintf(g_out, "  %-28s %5.2f s, %2d commands, longest gap between alive answers %5.3f s%s\n", name,
                 ran - from, recorded(rig) - before, longestAliveGap(rig, from, to), ok ? "" : "  (did not complete)");
}

}  // namespace

int main()
{
    tuning_test::guiApp();
    g_out = engine_bench::resultsOnlyConsole("/tmp/bench_shell_commands.log");
#ifdef HOLVIK_SHELL_WORKER
    std::fprintf(g_out, "shell commands on their worker; sync 2 s, amixer 0.3 s\n");
#else
    std::fprintf(g_out, "shell commands on the screen thread; sync 2 s, amixer 0.3 s\n");
#endif
    TuningRig rig;
    if (!rig.waitForState(ISDBtAppEngine::Prepared, 60000) || !rig.initialScan() || !commandsRun()) {
        std::fprintf(g_out, "  not tuned after the first scan\n");
        return 1;
    }
    slowStandIn(rig, "sync", "2");
    slowStandIn(rig, "amixer", "0.3");

    measure(rig, "channel up (key 14)", [&] {
        const int tunes = rig.playerCalls("setChannel(");
        rig.launcher->send("key 14");
        return rig.waitCalls("setChannel(", tunes + 1, 60000) && rig.waitTuned(60000);
    });
    measure(rig, "five volume-up keys (12)", [&] {
        for (int i = 0; i < 5; ++i) {
            rig.launcher->send("key 12");
            waitUntil([] { return false; }, 150);
        }
        return true;
    });
    measure(rig, "power off (key 35)", [&] {
        rig.launcher->send("key 35");
        return rig.waitForState(ISDBtAppEngine::Released, 60000);
    });
    measure(rig, "power on (key 35)", [&] {
        rig.launcher->send("key 35");
        return rig.waitForState(ISDBtAppEngine::Prepared, 60000) && rig.waitTuned(60000);
    });
    return 0;
}
