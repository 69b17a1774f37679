// POWER is answered in bounded time whatever the engine does: a tune, a scan
// or a creation that a stuck call holds up does not keep the box on, and a
// reboot's power-off waits for the player without holding the screen thread.
// Each case holds a call inside the broadcast stand-in, as a board's stuck
// tuner would.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellGate.h"
#include "TuningRig.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

// The power-off's bound, shortened for the tests. A power-off that keeps its
// bound is off a few tens of milliseconds after it, even on a loaded machine
// (the launcher's key, the timer's expiry and the release's end); one that
// waits the bound for the change's end and then a bound of its own for the
// release is off a whole bound later. A test that times a power-off allows
// it twice the bound: far more than a loaded machine adds, and less than
// that second wait.
constexpr int kBoundMs = 1500;

int callsOf(const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : bsim::calls())
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The remote's POWER during a channel change waits for the change's end, at
// most the power-off's bound (as the launcher's power-down does): with the
// tune stuck inside the engine the box is off within it, and the tune's
// late return neither tunes nor keeps the next power-on from live TV.
TEST(PowerBounds, ThePowerKeyDuringAStuckTunePowersOffWithinTheBound)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(kBoundMs);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    QElapsedTimer clock;
    clock.start();
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "POWER waits for the stuck tune";
    EXPECT_LT(clock.elapsed(), 2 * kBoundMs) << "the power-off's waits did not share its bound";
    EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->engineBusy()) << "off while the tune is still inside";
    bsim::clearCalls();
    bsim::releaseCalls();
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(callsOf("release("), 1) << "the abandoned player is released once its tune returned";
}

// The bound is kept to the millisecond: with a tune stuck in the engine,
// POWER takes the box off no earlier than its bound less the reserve of the
// power-off's own end (the stuck call gets all the rest of it) and not long
// after it. A coarse timer fires up to 5% of its
// interval early or late, by where its end falls in the second: each round
// ends at another point of it. A loaded machine only makes the power-off
// later: the floor holds whatever the load, and the ceiling is twice the
// bound, as for kBoundMs.
TEST(PowerBounds, ThePowerKeysBoundIsKeptExactly)
{
    constexpr int kExactBoundMs = 1250;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(kExactBoundMs);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        bsim::holdNextCall("setChannel");
        EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
        ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
        QElapsedTimer clock;
        clock.start();
        rig.engine->power();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "POWER waits for the stuck tune";
        const qint64 took = clock.elapsed();
        EXPECT_GE(took, kExactBoundMs - ISDBtAppEngine::powerOffEndReserveMs(kExactBoundMs))
            << "the stuck call did not get its part of the bound";
        EXPECT_LT(took, 2 * kExactBoundMs) << "off long after the bound";
        bsim::releaseCalls();
        rig.engine->power();
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        ASSERT_TRUE(rig.waitTuned());
    }
}

// POWER is ignored while a scan runs; once the quit key's cancel has
// returned, the scan is over for POWER, even while a stuck search() has not
// returned: the box powers off within the bound.
TEST(PowerBounds, AStuckSearchNoLongerHoldsThePowerKeyOnceItsCancelReturned)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(kBoundMs);
    bsim::holdNextCall("search");
    rig.engine->execScan();
    ASSERT_TRUE(bsim::waitCallHeld("search", 20000));
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(rig.engine->getAppPowerOn()) << "POWER during the scan is ignored";
    bsim::clearCalls();
    rig.engine->execStopScan();
    ASSERT_TRUE(rig.waitCalls("searchCancel(", 1));
    // The cancel goes in beside the search, which stays inside: what POWER
    // asks is whether that cancel has returned, not what the call lane runs.
    ASSERT_TRUE(waitUntil([] {
        const EngineTicket scan = KvrOzbFSegPlayer::getInstance()->runningCall();
        const EngineTicket cancel = scan ? scan->cancel() : nullptr;
        return cancel && cancel->state() == EngineCall::State::Returned;
    })) << "the cancel did not return";
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the stuck search holds POWER";
    EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->engineBusy()) << "the search is still inside";
    bsim::releaseCalls();
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
}

// A power-on behind a call that the last power-off gave up on: the player's
// preparation cannot begin, so POWER still switches the box off (and on
// again), the screen says that the receiver is starting, and live TV comes
// once the engine is free. The abandoned player's prepared event, delivered
// meanwhile from its own thread, is not the new player's.
TEST(PowerBounds, APowerOnBehindAnAbandonedCallLeavesThePowerKeyAndWaitsForTheEngine)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(300);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the power-down gives up on the stuck tune";

    QSignalSpy messages(rig.engine.get(), SIGNAL(sendNotifyMesssage(QString)));
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Preparing; }));
    EXPECT_TRUE(rig.engine->waitsForEngine());
    ASSERT_TRUE(waitUntil([&] { return messages.count() >= 1; }));
    EXPECT_EQ(messages.last().at(0).toString(), QString("STR_PREPARING")) << "the receiver is starting";

    // The abandoned player reports that it is prepared, late.
    std::thread([] { KvrOzbFSegPlayer::eventListener(1, 0, 0, nullptr); }).join();
    bool delivered = false;
    QMetaObject::invokeMethod(rig.engine.get(), [&] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
    EXPECT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing) << "taken for the new player's";

    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "POWER is refused while the engine is held";
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Preparing; }));
    bsim::releaseCalls();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "live TV once the engine is free";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(bsim::liveEngines(), 1);
}

// A reboot's power-off (the HDMI mode change, the factory reset) while a
// call is inside the engine: the screen thread waits for nothing (alive is
// answered until the reboot), the new HDMI mode reaches the engine before
// the player's release, and the reboot follows the release. The tune is
// held inside the engine until alive has been answered.
TEST(PowerBounds, ARebootsPowerOffWaitsForThePlayerOffTheScreenThread)
{
    const struct {
        const char* name;
        bool hdmi;
    } cases[] = {{"HDMI mode change", true}, {"factory reset", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        // Longer than the held tune's valve: a wait for the player on the
        // screen thread, bounded or not, outlasts it and fails the stretch.
        rig.engine->setReleaseWaitMs(60000);
        tuning_test::HeldCall tune("setChannel");
        EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
        ASSERT_TRUE(tune.held());
        bsim::clearCalls();
        rig.root.clearRecordedCommands();
        const int mode = ISDBtDataManager::getInstance()->getHDMIMode();
        if (c.hdmi)
            rig.engine->changeHDMIMode();
        else
            rig.engine->execFactoryReset();
        ASSERT_TRUE(tune.stillHeld()) << "the screen thread waited for the player";
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(tune.stillHeld()) << "alive waited for the player";
        // The call is held past the HDMI reboot's half second: a reboot
        // posted before the release would be seen here.
        EXPECT_FALSE(waitUntil([&] {
            const std::vector<std::string> commands = rig.root.recordedCommands();
            return std::count(commands.begin(), commands.end(), "reboot") > 0;
        }, 1500)) << "a reboot before the release";
        EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->engineBusy()) << "the tune was not held";
        EXPECT_TRUE(tune.release());
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<std::string> commands = rig.root.recordedCommands();
            return !commands.empty() && commands.back() == "reboot";
        }));
        const std::vector<std::string> calls = bsim::calls();
        const auto release = std::find(calls.begin(), calls.end(), "release()");
        ASSERT_NE(release, calls.end());
        if (c.hdmi) {
            const std::string hdmi = "setHDMIMode(" + std::to_string(mode == 0 ? 1 : 0) + ")";
            const auto set = std::find(calls.begin(), calls.end(), hdmi);
            ASSERT_NE(set, calls.end()) << "the new mode never reached the engine";
            EXPECT_LT(set - calls.begin(), release - calls.begin()) << "after the release";
        }
        ASSERT_TRUE(engineSettled());
    }
}

// The channel databases close behind the player's release, on its lane: a
// close that a loaded disk holds (held here) keeps neither the screen thread
// nor the power-off. The launcher's power-down is answered and the box is
// off by the power-off's bound while the close is held, and POWER is taken
// meanwhile: the new player waits for the release, and live TV comes once
// the close has returned. A close on the screen thread would hold it until
// the hold's valve gives the close up.
TEST(PowerBounds, AHeldDatabaseCloseKeepsNeitherTheScreenNorThePowerOff)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kBoundMs);
    tuning_test::HeldDbClose close("ISDBT1.db");  // the channel list of the drive mode the rig is in
    rig.launcher->send("powerdown");
    ASSERT_TRUE(close.held()) << "no close of the channel database held, or the screen thread waited for it";
    ASSERT_TRUE(rig.answersAlive());
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the power-off waits for the close";
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)"), 0);
    ASSERT_TRUE(close.stillHeld()) << "the screen thread waited for the close";
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Preparing; }))
        << "POWER was not taken";
    EXPECT_TRUE(rig.engine->waitsForEngine()) << "the new player did not wait for the release";
    ASSERT_TRUE(rig.answersAlive());
    ASSERT_TRUE(close.stillHeld()) << "the screen thread waited for the close";
    EXPECT_TRUE(close.release());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "live TV once the close has returned";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_GT(rig.engine->lists()->getChannelListCount(KvrOzbFSegDBManager::MODE_DRIVE), 0)
        << "the channel database was not opened again";
}

// POWER while a guide job waits for the guide databases, which the home
// list's restore holds on the engine call lane while it removes and makes
// the guide folder (the removal held here as a slow disk holds it): the
// job thread's stop does not wait for the job, alive is answered while the
// removal is held, and the box is off once the restore has let go, or, when
// the power-off's bound ends first, without waiting for the guides the
// restore holds. Should the screen thread or the power-off wait for the
// job, the gate gives the removal up after its bound, and what was to come
// while it was held comes after it.
TEST(PowerBounds, ThePowerKeyDoesNotWaitForAGuideJobBehindTheHomeListRestore)
{
    const struct {
        const char* name;
        int boundMs;
        bool offWhileHeld;
    } cases[] = {{"the restore ends first", 8000, false}, {"the bound ends first", 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        rig.engine->setReleaseWaitMs(c.boundMs);
        holvik_test::ShellGate removal(rig.root, "rm");
        ASSERT_TRUE(rig.guideJobBehindHeldRestore(removal));
        ISDBtThread* jobs = rig.engine->jobThread();

        // Counted on this thread: the job thread emits on its own.
        int stopped = 0;
        QObject::connect(jobs, &ISDBtThread::sendJobThreadStopped, rig.engine.get(), [&stopped] { ++stopped; },
                         Qt::QueuedConnection);
        const auto removalHeld = [&] { return removal.released() == 0 && removal.timedOut() == 0; };
        QElapsedTimer clock;
        clock.start();
        rig.launcher->send("key 35");
        ASSERT_TRUE(waitUntil([&] { return !jobs->isThreadStarted(); })) << "POWER was not taken";
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(removalHeld()) << "the screen waited for the guide job";
        if (c.offWhileHeld) {
            ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
            EXPECT_TRUE(removalHeld()) << "the power-off waited for the guides the restore holds";
            // From the launcher's key: the bound and the key's way, with
            // room for a loaded machine many times what it adds.
            EXPECT_LT(clock.elapsed(), c.boundMs + 5000) << "the power-off overran its bound";
            ASSERT_TRUE(rig.answersAlive());
        }
        EXPECT_EQ(stopped, 0) << "the guide job cannot have returned while the removal is held";
        removal.release(8);
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
        ASSERT_TRUE(waitUntil([&] { return stopped == 1; }));
        EXPECT_EQ(removal.timedOut(), 0);
        ASSERT_TRUE(engineSettled());
    }
}

// A storm of keys on an engine whose calls take their time (a board's 1-5 s,
// a hundredth of it here) with stuck calls among them, from a fixed seed:
// the viewer's keys, POWER, the launcher's power-downs and calls held inside
// the engine for a while. No scan, tune or search enters the engine once its
// power-off has begun (the call inside at that moment aside), the stand-in
// sees no two calls inside at once nor a call after a release (the rig
// checks at its end), and POWER works at the end.
TEST(PowerBounds, AStormOfKeysOnASlowEngineWithStuckCallsEndsWithPowerWorking)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "calls create=50 initialize=10 prepare=30 setChannel=20 startHandover=40 search=50 "
                       "release=20 stop=10 setPresetMode=10\n"
                       "early prepare search searchCancel setChannel startHandover startHandover2TS\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(400);
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    bsim::clearCalls();

    // From a power-off's beginning to its release: the calls that may enter.
    struct Window {
        size_t from = 0;
        std::string inside;  // the call inside the engine as it began
        bool open = false;
    } window;
    int powerOffs = 0;
    auto closeWindow = [&](size_t to) {
        if (!window.open)
            return;
        window.open = false;
        const std::vector<std::string> calls = bsim::calls();
        bool insideSeen = false;
        for (size_t i = window.from; i < to && i < calls.size(); ++i) {
            const std::string& c = calls[i];
            const bool work = c.rfind("search(", 0) == 0 || c.rfind("setChannel(", 0) == 0 ||
                              c.rfind("startHandover", 0) == 0;
            if (!work)
                continue;
            if (!insideSeen && !window.inside.empty() && c.rfind(window.inside + "(", 0) == 0) {
                insideSeen = true;
                continue;
            }
            ADD_FAILURE() << c << " entered the engine after power-off " << powerOffs << " began";
        }
    };
    auto openWindow = [&] {
        closeWindow(bsim::calls().size());
        const EngineTicket running = player->runningCall();
        const char* asked = running && !running->leftEngine() ? running->asked() : nullptr;
        window = Window{bsim::calls().size(), asked != nullptr ? asked : "", true};
        ++powerOffs;
    };
    // Closes the window once its release is in, or before a power-on.
    auto checkWindow = [&](bool powerOnNext) {
        if (!window.open)
            return;
        const std::vector<std::string> calls = bsim::calls();
        for (size_t i = window.from; i < calls.size(); ++i)
            if (calls[i] == "release()") {
                closeWindow(i);
                return;
            }
        if (powerOnNext)
            closeWindow(calls.size());
    };

    // A power-off has begun since the last look (at once after a direct
    // POWER or power-down, or later for one deferred to a channel change).
    bool marked = false;
    auto look = [&] {
        const bool off = rig.engine->powerOffPending() || !rig.engine->getAppPowerOn();
        if (off && !marked)
            openWindow();
        marked = off;
    };

    std::mt19937 rng(62);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const stuckCalls[] = {"setChannel", "search", "startHandover", "stop", "prepare", "release"};
    const char* const keys[] = {"key 0", "key 3", "key 4", "key 14", "key 15", "key 19", "key 21", "key 23",
                                "key 22", "key 25"};
    bool holding = false;
    for (int step = 0; step < 240; ++step) {
        const int action = pick(20);
        if (action < 11) {
            rig.launcher->send(keys[pick(10)]);
        } else if (action < 14) {
            // POWER, as the root window asks for it.
            if (!rig.engine->getAppPowerOn())
                checkWindow(true);
            rig.engine->power();
            look();
        } else if (action < 15) {
            checkWindow(true);
            rig.launcher->send("key 35");
        } else if (action < 16) {
            rig.engine->AppRequestPowerDownControl();
            look();
        } else if (action < 18) {
            if (!holding) {
                bsim::holdNextCall(stuckCalls[pick(6)]);
                holding = true;
            }
        } else if (holding) {
            bsim::releaseCalls();
            holding = false;
        }
        waitUntil([] { return false; }, 5 + pick(60));
        look();
        checkWindow(false);
    }
    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
    // A power-off deferred to a channel change, or under way, ends within its bound.
    ASSERT_TRUE(waitUntil([&] { return !rig.engine->powerOffDeferred() && !rig.engine->powerOffPending(); }));
    checkWindow(true);
    closeWindow(bsim::calls().size());
    EXPECT_GE(powerOffs, 5) << "the storm powered off too seldom to try anything";

    // POWER works: off (when on) and on again, to live TV.
    ASSERT_TRUE(waitUntil([&] { return !rig.engine->goingOff(); }));
    if (rig.engine->getAppPowerOn()) {
        ASSERT_TRUE(waitUntil([&] {
            rig.engine->power();
            return waitUntil([&] { return rig.released(); }, 1000);
        }, 20000)) << "POWER does not switch the box off";
    }
    rig.engine->power();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "POWER does not switch the box on";
    ASSERT_TRUE(rig.waitTuned());
}

// The end of the program after the launcher's power-down, with the flush
// of the power-off held as a slow disk holds it (let go, from a thread of
// the test's own, once it is held): the answer goes out only once the flush
// has run, and the wait for it ends when it has run, not at its bound.
TEST(PowerBounds, TheEndAnswersThePowerDownAfterTheFlushAndNoLater)
{
    constexpr int kLongBoundMs = 8000;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    holvik_test::ShellGate syncs(rig.root, "sync");
    // The disk: each flush goes once it is held.
    std::thread disk([&] {
        for (int n = 1; syncs.waitHeld(n, kLongBoundMs); ++n)
            syncs.release();
    });
    rig.engine->AppRequestPowerDownControl();  // as the launcher's request
    QElapsedTimer clock;
    clock.start();
    rig.engine->release();
    const qint64 took = clock.elapsed();
    const int flushed = syncs.released();
    syncs.stopWaiting();
    disk.join();
    EXPECT_GE(flushed, 1) << "the power-down was answered before the flush ran";
    // A wait that runs to its bound takes all of it; the flush, let go as
    // soon as it is held, takes a fraction of a second even on a loaded
    // machine: half the bound is room enough, and far from the bound.
    EXPECT_LT(took, kLongBoundMs / 2) << "the wait for the flush ran to its bound";
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)"), 0);
    EXPECT_EQ(syncs.timedOut(), 0);
    ASSERT_TRUE(engineSettled());
    rig.engine.reset();  // released already
}

// A power-off during a scan whose search is inside the engine (held there):
// the search's cancel goes in beside it at once, so that the release can
// follow the search's end.
TEST(PowerBounds, APowerOffCancelsAScansSearchInsideTheEngine)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(20000);
    bsim::holdNextCall("search");
    rig.engine->execScan();
    ASSERT_TRUE(bsim::waitCallHeld("search", 20000));
    bsim::clearCalls();
    rig.engine->AppRequestPowerDownControl();  // as the launcher's request
    ASSERT_TRUE(rig.waitCalls("searchCancel(", 1)) << "the search inside was not cancelled";
    EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->engineBusy()) << "the search was not held";
    EXPECT_EQ(callsOf("release("), 0) << "released beside the search";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(callsOf("release("), 1);
    EXPECT_EQ(callsOf("setChannel("), 0);
}

// A second power-off behind the call the first one gave up on does not wait
// for it again: the first waits its whole bound, the second none of it. The
// second is given a bound of a minute, so that a wait for the same call
// runs past the test's own wait for the box to be off.
TEST(PowerBounds, ASecondPowerOffBehindTheSameAbandonedCallDoesNotWaitAgain)
{
    constexpr int kLongBoundMs = 3000;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    QElapsedTimer clock;
    clock.start();
    rig.engine->AppRequestPowerDownControl();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
    EXPECT_GE(clock.elapsed(), kLongBoundMs - ISDBtAppEngine::powerOffEndReserveMs(kLongBoundMs))
        << "the first power-off did not wait for the tune";
    rig.engine->power();
    ASSERT_TRUE(waitUntil([&] { return rig.engine->waitsForEngine(); }));
    rig.engine->setReleaseWaitMs(60000);
    rig.engine->AppRequestPowerDownControl();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the second power-off waited for the same call";
    EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->engineBusy()) << "the tune was not held";
    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
}

}  // namespace
