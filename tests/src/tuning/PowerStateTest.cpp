// The box's one power state: every request (POWER, the launcher's
// power-down, the hot-plug, the factory reset, the reboots) is decided
// from it. A reset's or a reboot's power-off leads to the reboot and to
// nothing else, a power-on the hot-plug asked for does not outlive a
// power-off, and a box going off takes no key.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "ShellWorker.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellGate.h"
#include "StdoutCapture.h"
#include "TuningRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

// A power-off's bound long enough never to be what ends a test's wait, and
// the test's own bound for the event it waits for.
constexpr int kLongBoundMs = 60000;
constexpr int kOwnBoundMs = 10000;
const QString kPowerDownAnswer = "call method_launcher_response_power_down_control(0)";

// The two power-offs that end in a reboot, started as their screens start
// them.
struct RebootCase {
    const char* name;
    bool hdmi;
};
constexpr RebootCase kRebootCases[] = {{"factory reset", false}, {"HDMI mode change", true}};

void startReboot(TuningRig& rig, const RebootCase& c)
{
    if (c.hdmi)
        rig.engine->changeHDMIMode();
    else
        rig.engine->execFactoryReset();
}

// A scenario whose station search finds nothing by itself: it runs until a
// stop, a cancel or the test's relay ends it.
tuning_test::RigOptions searchFindingNothing()
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "timing handover=600000\n";
    return o;
}

// A station search inside the engine, on a box that has scanned and whose
// power-off bound nothing here reaches.
void startSearch(TuningRig& rig)
{
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    rig.engine->execStationSearch();
    ASSERT_TRUE(engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
}

bool rebootRecorded(TuningRig& rig)
{
    const std::vector<std::string> commands = rig.root.recordedCommands();
    return std::find(commands.begin(), commands.end(), "reboot") != commands.end();
}

// Between a reset's (or an HDMI mode change's) power-off and its reboot the
// box is off and released, as after any power-off: a cable plugged in then,
// or POWER, must not power it on (a tune would save its station over the
// reset). The reboot waits here behind the flushes, held as a slow disk
// holds them.
TEST(PowerState, NothingButTheRebootFollowsAResetsOrARebootsPowerOff)
{
    for (const RebootCase& c : kRebootCases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        holvik_test::ShellGate syncs(rig.root, "sync");
        rig.root.clearRecordedCommands();
        bsim::clearCalls();
        startReboot(rig, c);
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
        ASSERT_TRUE(syncs.waitHeld(1)) << "the power-off's flush";

        rig.launcher->send("hpd 0");
        rig.launcher->send("hpd 1");
        rig.launcher->send("key 35");
        rig.engine->execPower();  // the root window's POWER, had the key passed
        ASSERT_TRUE(rig.answersAlive());
        EXPECT_TRUE(rig.released()) << "powered on before the reboot";
        EXPECT_EQ(rig.playerCalls("setListener("), 0) << "a player made before the reboot";
        EXPECT_FALSE(rebootRecorded(rig)) << "the reboot did not wait for the flush";

        syncs.release(64);
        ASSERT_TRUE(waitUntil([&] { return rebootRecorded(rig); }));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(rig.root.recordedCommands().back(), "reboot");
        EXPECT_TRUE(rig.released());
        EXPECT_EQ(rig.playerCalls("setListener("), 0);
        EXPECT_EQ(rig.playerCalls("setChannel("), 0);
        EXPECT_EQ(syncs.timedOut(), 0);
    }
}

// A reboot that returns (a board whose "reboot" fails; the rig's always
// does) leaves the process running, powered off: POWER powers on again.
TEST(PowerState, AfterARebootThatReturnsPowerWorks)
{
    for (const RebootCase& c : kRebootCases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        startReboot(rig, c);
        ASSERT_TRUE(waitUntil([&] { return rebootRecorded(rig); }));
        ASSERT_TRUE(ShellWorker::instance().waitIdle(kOwnBoundMs));
        ASSERT_TRUE(engineSettled());
        ASSERT_TRUE(rig.released());
        rig.launcher->send("key 35");
        EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared, kOwnBoundMs)) << "POWER refused for good";
    }
}

// POWER between the scan's end in the engine and its completion (the 500 ms
// timer): the completion runs and stores what the scan found (the first
// scan is done: no prompt comes back), and the box goes off at once, not at
// the end of a bound spent waiting for a channel change that never comes.
TEST(PowerState, PowerBetweenAScansEndAndItsCompletionStoresTheScanAndGoesOffAtOnce)
{
    TuningRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    ASSERT_FALSE(ISDBtDataManager::getInstance()->getInitialized());
    QSignalSpy completed(rig.engine.get(), SIGNAL(sendScanComplete()));
    rig.launcher->send("key 22");  // OK on the initial-scan prompt
    ASSERT_TRUE(waitUntil([&] { return rig.engine->scanCompletePending(); }, kOwnBoundMs));
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "off after a bound's wait";
    EXPECT_EQ(completed.count(), 1) << "the completion did not run";
    EXPECT_TRUE(ISDBtDataManager::getInstance()->getInitialized()) << "the first scan is not stored";
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "a box going off tunes nothing";
    EXPECT_GE(rig.playerCalls("setChLogEpgDb_OpenClose(0"), 1) << "the first scan's home list is not backed up";
}

// The handover's supervision stops a search that outlives it; a stop the
// engine refuses is tried again at the next expiry, not given up on (the
// search would hold tuning, and a POWER waiting for its end, for good).
TEST(PowerState, ASupervisionStopTheEngineRefusesIsTriedAgain)
{
    TuningRig rig(searchFindingNothing());
    startSearch(rig);
    bsim::setResult("stopHandover", -1);
    bsim::clearCalls();
    rig.engine->expireHandoverTimer();
    ASSERT_TRUE(engineSettled()) << "the stop's answer";
    ASSERT_EQ(rig.playerCalls("stopHandover("), 1);
    EXPECT_TRUE(rig.engine->handoverTimerActive()) << "the refused stop is not tried again";
    bsim::clearResults();
    rig.engine->expireHandoverTimer();
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls("stopHandover("), 2);
    EXPECT_FALSE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    EXPECT_TRUE(rig.waitTuned()) << "the channel watched before is not tuned again";
}

// A hot-plug powers on a box whose last power-off left a stuck tune in the
// engine: the new player waits for that call. POWER then leaves the box off
// (the hot-plug's power-on is not waiting for a prepared event the held
// engine never sends), and stays off once the engine is free.
TEST(PowerState, PowerAfterAHotPlugPowerOnBehindAStuckCallLeavesTheBoxOff)
{
    tuning_test::RigOptions o;
    // A board's slow engine, a tenth of it.
    o.scenarioExtra += "calls create=150 initialize=20 prepare=150 setChannel=40 startHandover=40 search=40 "
                       "release=80\n"
                       "early prepare search searchCancel setChannel startHandover startHandover2TS\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(300);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the power-down gives up on the stuck tune";

    rig.launcher->send("hpd 0");
    rig.launcher->send("hpd 1");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Preparing; }));
    ASSERT_TRUE(rig.engine->waitsForEngine());
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "POWER powered the box on again";
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(rig.released());

    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(rig.released()) << "powered on once the engine was free";
    EXPECT_EQ(bsim::liveEngines(), 0);
}

// POWER during a tune inside the engine waits for the tune's end: the box
// is going off, and the menu, the guide and OK are refused meanwhile (they
// would open screens and start the job thread on a box going off).
TEST(PowerState, ABoxGoingOffTakesNoKeyUntilItIsOff)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    tuning_test::KeysAtView keys(rig.engine->view());
    rig.engine->power();
    ASSERT_TRUE(rig.engine->powerOffDeferred()) << "POWER waits for the tune";
    EXPECT_FALSE(rig.engine->jobThread()->isThreadStarted());
    rig.launcher->send("key 20");  // menu
    rig.launcher->send("key 18");  // guide
    rig.launcher->send("key 22");  // OK
    rig.launcher->send("key 16");  // channel list
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_EQ(keys.pressed, std::vector<int>{}) << "keys reached the screens of a box going off";
    EXPECT_FALSE(rig.engine->jobThread()->isThreadStarted()) << "the job thread was started again";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the change's end did not power off";
    EXPECT_EQ(keys.pressed, std::vector<int>{});
    ASSERT_TRUE(engineSettled());
}

// Keys that passed the gate while the box was on reach the screens from the
// event queue: POWER and another key in one read of the bus, or a key
// followed at once by the hot-plug's or the launcher's power-off, must not
// open a screen on a box going off. One read is the launcher link's calls
// made without a return to the event loop in between.
TEST(PowerState, KeysQueuedBehindWhatTakesTheBoxOffDoNotReachTheScreens)
{
    enum Then { Nothing, Unplug, PowerDown };
    const struct {
        const char* name;
        std::vector<int> keys;
        Then then;
        std::vector<int> reaching;
    } cases[] = {
        {"POWER and EPG in one read", {35, 18}, Nothing, {AppEngineIF::qtKeyOf(35)}},
        {"CH_LIST, then the cable unplugged", {16}, Unplug, {}},
        {"menu, then the launcher's power-down", {20}, PowerDown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        tuning_test::KeysAtView keys(rig.engine->view());
        keys.keep = false;  // POWER acts
        for (int key : c.keys) {
            rig.engine->onSendKeyReceive(AppEngineIF::KeyPressed, key);
            rig.engine->onSendKeyReceive(AppEngineIF::KeyReleased, key);
        }
        if (c.then == Unplug)
            rig.engine->AppRequestHPDControl(0);
        else if (c.then == PowerDown)
            rig.engine->AppRequestPowerDownControl();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); })) << "the box did not go off";
        ASSERT_TRUE(rig.answersAlive());
        EXPECT_EQ(keys.pressed, c.reaching) << "a key reached the screens of a box going off";
        EXPECT_EQ(rig.engine->currentScreen().toStdString(), "ISDBtPlayerMain");
        ASSERT_TRUE(engineSettled());
    }
}

// POWER during a tune inside the engine waits for the change's end (the
// player's AV start, held here): the tune's return alone leaves the box
// going off, and the live screen's tune step that comes then (100 ms after
// its announcement) sends nothing to the engine. The AV start is held from
// before the tune: the held call's work goes on, and its AV start, due a
// few tens of milliseconds into the tune, could come before a hold set once
// the call is held.
TEST(PowerState, TheLiveScreensTuneStepOfABoxGoingOffTunesNothing)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    const int other = rig.otherStation();
    ASSERT_TRUE(bsim::holdEvent(48));  // the change's end (AV start)
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(other, 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    rig.engine->power();
    ASSERT_TRUE(rig.engine->powerOffDeferred()) << "POWER waits for the change";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.engine->enableSetChannel(); })) << "the tune's return";
    ASSERT_TRUE(rig.engine->powerOffDeferred());

    bsim::clearCalls();
    QSignalSpy refused(rig.engine.get(), SIGNAL(sendChangeChannelFail()));
    rig.engine->execChangeChannel(other == 4 ? 5 : 4, 1);  // the step follows in 100 ms
    ASSERT_TRUE(waitUntil([&] { return refused.count() > 0 || rig.playerCalls("setChannel(") > 0; }));
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "a tune sent on a box going off";

    bsim::releaseEvents();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the change's end did not power off";
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);
    ASSERT_TRUE(engineSettled());
}

// Several wait for one stop of a station search: the viewer's stop, then
// POWER during it (deferred to the search's end). The first to take the
// stop's answer ends the search and powers off; the one behind it does
// nothing after that (no second end of the search on a box going off).
TEST(PowerState, TheWaitersOfASearchsStopDoNothingOnceOneOfThemPoweredOff)
{
    TuningRig rig(searchFindingNothing());
    ASSERT_NO_FATAL_FAILURE(startSearch(rig));
    QSignalSpy ended(rig.engine.get(), SIGNAL(sendStopSearch()));
    bsim::holdNextCall("stopHandover");
    rig.engine->execStopSearch();
    ASSERT_TRUE(bsim::waitCallHeld("stopHandover", 20000));
    rig.engine->power();  // waits for the search's end: its stop is out already
    ASSERT_TRUE(rig.engine->powerOffDeferred());
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the stop's answer did not power off";
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(ended.count(), 1) << "the search ended again after the power-off";
}

// POWER during a station search whose stop the player refuses: the box is
// going off until the search itself ends (it finds the relay, or its
// supervision's cancel ends it), well within the power-off's bound. No key
// reaches the screens and nothing is tuned meanwhile.
TEST(PowerState, PowerDuringAStationSearchPowersOffByTheSearchsOwnEnd)
{
    const struct {
        const char* name;
        bool relay;  // else the supervision's timeout
    } cases[] = {{"the search finds the relay", true}, {"the supervision ends the search", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig(searchFindingNothing());
        ASSERT_NO_FATAL_FAILURE(startSearch(rig));
        tuning_test::KeysAtView keys(rig.engine->view());
        bsim::setResult("stopHandover", -1);
        rig.engine->power();
        ASSERT_TRUE(engineSettled()) << "the stop's refusal is taken";
        ASSERT_TRUE(rig.engine->powerOffDeferred()) << "POWER does not wait for the search";
        bsim::clearCalls();
        rig.launcher->send("key 20");
        rig.launcher->send("key 3");
        ASSERT_TRUE(rig.answersAlive());
        EXPECT_EQ(keys.pressed, std::vector<int>{}) << "keys reached the screens of a box going off";
        bsim::clearResults();
        if (c.relay)
            ASSERT_TRUE(bsim::injectEvent(48, 0, 0, {34, 0x7f10, 0xe100, 0xe118, 0, 0, 0}));
        else
            rig.engine->expireHandoverTimer();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the search's end did not power off";
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(rig.playerCalls("setChannel("), 0);
        EXPECT_EQ(keys.pressed, std::vector<int>{});
    }
}

// A channel key during a station search posts its stop; POWER then waits
// behind that stop, which is held in the engine. Once the stop is answered
// the channel key tunes nothing (the box is going off), and POWER's own
// waiter powers off, well within the power-off's bound.
TEST(PowerState, PowerBehindTheStopOfASearchAlreadyOutPowersOffByItsAnswer)
{
    TuningRig rig(searchFindingNothing());
    ASSERT_NO_FATAL_FAILURE(startSearch(rig));
    bsim::holdNextCall("stopHandover");
    rig.engine->changeChannel(rig.otherStation(), 1);
    ASSERT_TRUE(bsim::waitCallHeld("stopHandover", 20000));
    bsim::clearCalls();
    rig.engine->power();
    ASSERT_TRUE(rig.engine->powerOffDeferred());
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the stop's answer did not power off";
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "the channel key tuned on a box going off";
}

// A key that passed the gate while the box was on and is still queued for
// the view when the box is fully off (the program's end powers off at once)
// does not act.
TEST(PowerState, AKeyQueuedUntilTheBoxIsOffDoesNotAct)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    tuning_test::KeysAtView keys(rig.engine->view());
    keys.keep = false;
    rig.engine->onSendKeyReceive(AppEngineIF::KeyPressed, 20);  // menu
    rig.engine->onSendKeyReceive(AppEngineIF::KeyReleased, 20);
    rig.engine->release();
    ASSERT_TRUE(rig.released());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(keys.pressed, std::vector<int>{}) << "a key reached the screens of the box off";
    EXPECT_EQ(rig.engine->currentScreen().toStdString(), "ISDBtPlayerMain");
    rig.engine.reset();  // released already
}

// A power-on that waited for a tune a power-off gave up on: once that call
// returns, the new player is made and prepared, and its start-up tune
// enters the engine (nothing refused or dropped).
TEST(PowerState, APowerOnBehindAnAbandonedTuneTunesOnceTheEngineIsFree)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setReleaseWaitMs(300);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->waitsForEngine(); }));
    bsim::clearCalls();
    bsim::releaseCalls();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitCalls("setChannel(", 1)) << "the start-up tune never entered the engine";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(bsim::liveEngines(), 1);
    EXPECT_EQ(rig.playerCalls("release("), 1) << "the abandoned player is released";
}

// The factory reset's removals (the channel lists, the guides, the logos)
// are all on the disk before the board restarts: the last flush before the
// reboot comes after the last removal. Each flush is held and the logo
// folder looked at while it runs.
TEST(PowerState, EveryRemovalOfTheFactoryResetIsFlushedBeforeTheReboot)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    const QString logos = QString::fromStdString(rig.root.path("/home/root/isdbt/logo"));
    ASSERT_TRUE(QDir().mkpath(logos));
    QFile logo(logos + "/logo_1_32736.bmp");
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.write("BM");
    logo.close();
    auto logosLeft = [&] { return !QDir(logos).entryList(QDir::Files).isEmpty(); };

    holvik_test::ShellGate syncs(rig.root, "sync");
    rig.engine->execFactoryReset();
    int seen = 0;
    bool logosAtTheLastFlush = true;
    ASSERT_TRUE(waitUntil([&] {
        if (syncs.held() > seen) {
            ++seen;
            logosAtTheLastFlush = logosLeft();
            syncs.release();
        }
        return rebootRecorded(rig);
    }));
    EXPECT_FALSE(logosLeft()) << "the logos were not removed";
    EXPECT_FALSE(logosAtTheLastFlush) << "the logos were removed after the last flush";
    EXPECT_EQ(rig.root.recordedCommands().back(), "reboot");
    EXPECT_EQ(syncs.timedOut(), 0);
}

// A launcher that cuts the power on the power-down's answer must find the
// reset's removals (or the new HDMI mode) on the disk: a power-down that
// comes while the reset's power-off waits for the player's release is
// answered behind the last flush, not as the release returns, and before
// the reboot is posted, not beside it: the reboot ends the program, on the
// board maybe before anything more leaves it. Each flush is held, and the
// launcher asked for a round trip while it is; the reboot is held too, as
// a board's never returns, and which of the answer and the reboot's post
// went first is the screen thread's own record (its console log, written
// line by line in the order it acts).
TEST(PowerState, APowerDownDuringAResetOrARebootIsAnsweredAfterItsLastFlush)
{
    const QString& answer = kPowerDownAnswer;
    for (const RebootCase& c : kRebootCases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        holvik_test::ShellGate syncs(rig.root, "sync");
        holvik_test::ShellGate reboots(rig.root, "reboot");
        rig.root.clearRecordedCommands();
        bsim::holdNextCall("release");
        startReboot(rig, c);
        ASSERT_TRUE(bsim::waitCallHeld("release", 20000));
        holvik_test::StdoutCapture console;
        rig.launcher->send("powerdown");
        ASSERT_TRUE(rig.answersAlive()) << "the power-down was taken";
        ASSERT_EQ(rig.launcher->count(answer), 0) << "answered while the release runs";
        bsim::releaseCalls();

        int seen = 0;
        int answeredDuringAFlush = 0;
        ASSERT_TRUE(waitUntil([&] {
            if (syncs.held() > seen) {
                ++seen;
                // The answer of a power-down sent before this flush has
                // reached the launcher by the end of a round trip.
                if (!rig.answersAlive())
                    return true;
                answeredDuringAFlush += rig.launcher->count(answer);
                syncs.release();
            }
            return rebootRecorded(rig);
        }, 40000));
        EXPECT_GE(seen, c.hdmi ? 1 : 2);
        EXPECT_EQ(answeredDuringAFlush, 0) << "answered before the last flush";
        ASSERT_TRUE(reboots.waitHeld(1));
        const std::string record = console.take();
        const size_t answered = record.find("[SendDBusResponsePowerDownControl]");
        const size_t posted = record.find("[ShellWorker] posted: reboot");
        ASSERT_NE(posted, std::string::npos) << "the reboot's post is not in the record";
        EXPECT_LT(answered, posted) << "the reboot was posted before the power-down's answer";
        EXPECT_GE(rig.launcher->waitForLine(answer, 0, 10000), 0) << "not answered before the reboot";
        reboots.release();
        EXPECT_EQ(rig.launcher->count(answer), 1);
        EXPECT_EQ(syncs.timedOut(), 0);
        EXPECT_EQ(reboots.timedOut(), 0);
        ASSERT_TRUE(engineSettled());
    }
}

// A power-down that comes once a reset's or an HDMI mode change's reboot
// has been posted (held, as a board's reboot ends the program and never
// returns): its answer does not wait behind the reboot, since every flush
// the reboot relies on has run before it was posted.
TEST(PowerState, APowerDownAfterTheRebootWasPostedIsAnsweredBeforeIt)
{
    const QString& answer = kPowerDownAnswer;
    for (const RebootCase& c : kRebootCases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        holvik_test::ShellGate reboots(rig.root, "reboot");
        startReboot(rig, c);
        ASSERT_TRUE(reboots.waitHeld(1)) << "no reboot";
        rig.launcher->send("powerdown");
        EXPECT_GE(rig.launcher->waitForLine(answer, 0, 10000), 0) << "the answer waits behind the reboot";
        reboots.release();
        EXPECT_EQ(rig.launcher->count(answer), 1);
        EXPECT_EQ(reboots.timedOut(), 0);
        ASSERT_TRUE(engineSettled());
    }
}

// The end of the program with a tune stuck in the engine and a flush stuck
// on the disk, after the launcher's power-down: the player's release and
// the last shell commands share one bound, not one each. Waits that added
// up would take twice the bound at least; the one bound and the work after
// it take some tens of milliseconds more than the bound on a loaded
// machine, so twice the bound is the ceiling.
TEST(PowerState, TheProgramsEndKeepsToOneBound)
{
    constexpr int kBoundMs = 2000;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kBoundMs);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    holvik_test::ShellGate syncs(rig.root, "sync");
    rig.engine->AppRequestPowerDownControl();  // as the launcher's request
    QElapsedTimer clock;
    clock.start();
    rig.engine->release();
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, kBoundMs - 100) << "the end did not wait for the stuck tune";
    EXPECT_LT(took, 2 * kBoundMs) << "the waits added up";
    EXPECT_GE(rig.launcher->waitForLine(kPowerDownAnswer), 0);
    syncs.release(64);
    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
    rig.engine.reset();  // released already
}

// The end of the program with no power-down to answer, after POWER: the
// power-off's flush is the one command on the worker, and it runs (held as
// a slow disk holds it) when the end looks at the worker, with nothing
// queued behind it. The end waits for it, within the bound, as for one
// still queued.
TEST(PowerState, TheProgramsEndWaitsForTheFlushThatRuns)
{
    constexpr int kBoundMs = 1500;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kBoundMs);
    holvik_test::ShellGate syncs(rig.root, "sync");
    rig.engine->execPower();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
    ASSERT_TRUE(syncs.waitHeld(1)) << "the power-off's flush";
    QElapsedTimer clock;
    clock.start();
    rig.engine->release();
    const qint64 took = clock.elapsed();
    EXPECT_EQ(syncs.released(), 0);
    EXPECT_GE(took, kBoundMs - 100) << "the end did not wait for the flush that runs";
    syncs.release(64);
    ASSERT_TRUE(engineSettled());
    rig.engine.reset();  // released already
}

// The end of the program after the launcher's power-down, whose answer
// still waits behind the power-off's flush (held as a slow disk holds it):
// the end answers once the flush has run or its bound is spent, never
// before; the launcher may cut the power on the answer.
TEST(PowerState, TheProgramsEndAnswersThePowerDownBehindTheFlush)
{
    constexpr int kBoundMs = 1500;
    const QString& answer = kPowerDownAnswer;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kBoundMs);
    holvik_test::ShellGate syncs(rig.root, "sync");
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
    ASSERT_TRUE(syncs.waitHeld(1)) << "the power-off's flush";
    ASSERT_TRUE(rig.answersAlive());
    ASSERT_EQ(rig.launcher->count(answer), 0) << "answered while the flush is held";

    // The program's own log, in the order its lines were written: with the
    // flush held through the whole end, the answer follows the end giving
    // up on it.
    testing::internal::CaptureStdout();
    rig.engine->release();
    const std::string said = testing::internal::GetCapturedStdout();
    syncs.release(64);
    ASSERT_GE(rig.launcher->waitForLine(answer), 0) << "never answered";
    const auto gaveUp = said.find("shell commands still running");
    const auto answered = said.find("[SendDBusResponsePowerDownControl]");
    ASSERT_NE(answered, std::string::npos) << "the end did not answer";
    ASSERT_NE(gaveUp, std::string::npos) << "the end did not wait for the held flush";
    EXPECT_LT(gaveUp, answered) << "answered while the flush was held";
    EXPECT_EQ(rig.launcher->count(answer), 1);
    ASSERT_TRUE(engineSettled());
    rig.engine.reset();  // released already
}

// A cable plugged in while the box goes off asks for a power-on once it is
// off. The launcher's power-down that comes after it ends that request: the
// box stays off. POWER then is refused (the box is going off), and a refused
// request changes nothing: the plug's power-on stands. The release is held
// so that both come while the power-off runs.
TEST(PowerState, APowerDownEndsThePowerOnTheHotPlugLeftPendingAndARefusedPowerDoesNot)
{
    const struct {
        const char* name;
        bool powerDown;
    } cases[] = {{"POWER", false}, {"power-down", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        rig.engine->setReleaseWaitMs(20000);
        bsim::holdNextCall("release");
        rig.launcher->send("hpd 0");
        ASSERT_TRUE(waitUntil([&] { return rig.engine->powerOffPending(); })) << "the unplugged cable's power-off";
        ASSERT_TRUE(bsim::waitCallHeld("release", 20000));
        rig.launcher->send("hpd 1");
        ASSERT_TRUE(rig.answersAlive()) << "the plug taken";
        if (c.powerDown)
            rig.engine->AppRequestPowerDownControl();
        else
            rig.engine->execPower();  // the root window's POWER, had the key passed
        bsim::clearCalls();
        bsim::releaseCalls();
        if (c.powerDown) {
            ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
            ASSERT_TRUE(engineSettled());
            ASSERT_TRUE(rig.answersAlive());
            EXPECT_TRUE(rig.released()) << "powered on again";
            EXPECT_EQ(rig.playerCalls("setListener("), 0) << "a player made after the later request";
        } else {
            EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "the refused POWER ended the plug's power-on";
        }
    }
}

// The end of the program with a guide job waiting for the guide databases,
// which the home list's restore holds while its removal is stuck on a slow
// disk: the job gets what is left of the one bound, not a wait of its own,
// and its thread ends by itself once the job has returned. A wait of its
// own after the release's would make the end take twice the bound at
// least: that is the ceiling, far above what a loaded machine adds.
TEST(PowerState, TheProgramsEndDoesNotWaitForAStuckJobPastTheBound)
{
    constexpr int kBoundMs = 1500;
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());  // settled once tuned
    rig.engine->setReleaseWaitMs(kBoundMs);
    holvik_test::ShellGate removal(rig.root, "rm");
    ASSERT_TRUE(rig.guideJobBehindHeldRestore(removal));
    const QPointer<ISDBtThread> jobs = rig.engine->jobThread();

    // As the program ends: the release, then the engine goes.
    QElapsedTimer clock;
    clock.start();
    rig.engine->release();
    rig.engine.reset();
    EXPECT_LT(clock.elapsed(), 2 * kBoundMs) << "the end waited for the guide job";
    ASSERT_FALSE(jobs.isNull()) << "the job thread was deleted: its job had returned";
    EXPECT_FALSE(jobs->isFinished()) << "the guide job cannot have returned while the removal is held";
    removal.release(8);
    ASSERT_TRUE(waitUntil([&] { return jobs->isFinished(); })) << "the job thread did not end after its job";
    EXPECT_EQ(removal.timedOut(), 0);
    ASSERT_TRUE(engineSettled());
}

}  // namespace
