// The screen thread while the broadcast engine works. On the slow engine of
// platform/broadcast/scenarios/slow-engine.txt, and on the same engine with
// every slow call at 3000 ms and every call that can report early doing so,
// the program runs the first scan, a channel key's tune and a station search
// that ends in a handover to the relay, and asks the launcher stand-in for
// `alive` every 100 ms meanwhile. It prints, per phase, the longest gap
// between two answers to `alive` (goal: under 0.5 s) and, for the scan, the
// longest gap between two progress updates on the screen (goal: at most 1 s).
// The program's console lines go to /tmp/bench_engine_calls.log.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegPlayer.h"
#include "TuningRig.h"
#include "engine_bench.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using launcher_test::waitUntil;
using engine_bench::kAlive;
using engine_bench::longestAliveGap;
using engine_bench::now;
using tuning_test::TuningRig;

namespace {

FILE* g_out = stdout;  // the original standard output

std::string readFile(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `phase` while alive is asked every 100 ms; prints its longest gap.
bool measure(TuningRig& rig, const char* name, const std::function<bool()>& phase)
{
    QTimer pinger;
    QObject::connect(&pinger, &QTimer::timeout, [&] { rig.launcher->send("alive 5"); });
    pinger.start(100);
    const double from = now();
    const bool ok = phase();
    const double to = now();
    pinger.stop();
    // The last answers are on their way.
    waitUntil([&] { return rig.launcher->count(kAlive) > 0; }, 1000);
    std::fprintf(g_out, "  %-34s %6.2f s, longest gap between alive answers %5.3f s%s\n", name, to - from,
                 longestAliveGap(rig, from, to), ok ? "" : "  (did not complete)");
    return ok;
}

void runScenario(const char* title, const bsim::Scenario& scenario)
{
    std::fprintf(g_out, "%s\n", title);
    tuning_test::RigOptions o;
    o.settings = "initialized=0\npowerOn=1\nmode=1\nbackgroundSearch=0\nstationSearchTime=0\n";
    TuningRig rig(o);
    bsim::setScenario(scenario);
    if (!rig.waitForState(ISDBtAppEngine::Prepared, 60000)) {
        std::fprintf(g_out, "  not prepared\n");
        return;
    }
    // The first scan, from the prompt's OK key; its progress as drawn.
    std::vector<double> progress;
    QObject::connect(rig.engine.get(), &ISDBtAppEngine::sendSearchPercent, [&](int) { progress.push_back(now()); });
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    double scanFrom = 0;
    measure(rig, "first scan", [&] {
        scanFrom = now();
        rig.launcher->send("key 22");
        return waitUntil([&] { return complete.count() == 1; }, 120000) && rig.waitTuned(60000);
    });
    // The first update waits for the engine to start scanning (its stop of
    // the service comes first); the gaps after it are the scan's own.
    double longest = 0;
    for (size_t i = 1; i < progress.size(); ++i)
        longest = std::max(longest, progress[i] - progress[i - 1]);
    std::fprintf(g_out, "  %-34s %zu updates, the first %5.3f s after OK, then at most %5.3f s apart\n",
                 "scan progress drawn", progress.size(), progress.empty() ? 0.0 : progress.front() - scanFrom,
                 longest);

    // A channel key's tune (channel up, through the launcher).
    measure(rig, "tune (channel up)", [&] {
        const int before = rig.playerCalls("setChannel(");
        rig.launcher->send("key 14");
        return rig.waitCalls("setChannel(", before + 1, 60000) && launcher_test::engineSettled(60000) &&
               rig.waitTuned(60000);
    });

    // The station search key on the relayed station, late enough after the
    // tune that its relay is received better: it hands over.
    measure(rig, "station search and handover", [&] {
        rig.launcher->send("key 14");
        const auto onRelayedStation = [] {
            return ISDBtDataManager::getInstance()->getCurrChannelNumber() == bsim::channelIndex(20);
        };
        if (!(waitUntil(onRelayedStation, 60000) &&
              launcher_test::engineSettled(60000) && rig.waitTuned(60000)))
            return false;
        bsim::freezeClock();
        bsim::advanceClock(std::chrono::seconds(55));
        QSignalSpy end(rig.engine.get(), SIGNAL(sendEndSearch(bool)));
        rig.launcher->send("key 19");
        const bool ok = waitUntil([&] { return end.count() == 1; }, 120000) && launcher_test::engineSettled(60000);
        bsim::releaseClock();
        return ok;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // One engine rig a process (its private bus lives with the process):
    // without an argument the program runs itself once per engine.
    const std::string which = argc > 1 ? argv[1] : "";
    if (which.empty()) {
        int status = 0;
        for (const char* engine : {"slow", "every3000"}) {
            const std::string command = std::string(argv[0]) + " " + engine;
            status |= std::system(command.c_str());
        }
        return status != 0;
    }
    tuning_test::guiApp();
    g_out = engine_bench::resultsOnlyConsole("/tmp/bench_engine_calls.log");
    bsim::Scenario slow;
    std::string error;
    if (!bsim::parseScenario(readFile(HOLVIK_SLOW_ENGINE), &slow, &error)) {
        std::fprintf(g_out, "slow-engine.txt: %s\n", error.c_str());
        return 1;
    }
    if (which == "slow") {
        runScenario("slow-engine.txt", slow);
        return 0;
    }
    bsim::Scenario every = slow;
    for (const char* call : {"create", "initialize", "prepare", "setChannel", "startHandover", "startHandover2TS",
                             "search", "searchCancel", "stop", "release"})
        every.slowCalls[call] = 3000;
    for (const char* call : {"prepare", "search", "searchCancel", "setChannel", "startHandover", "startHandover2TS"})
        every.earlyCalls.insert(call);
    runScenario("slow-engine.txt with every slow call at 3000 ms, reporting early", every);
    return 0;
}
