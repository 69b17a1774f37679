// POWER while a tune, a station search or a scan holds the tuner, held
// inside the broadcast stand-in: the box goes off by that change's own end
// (its success, failure, refusal or the scan's completion), well before the
// power-off's bound, which is set far beyond the test's own wait. An end
// that never reached the power-off would leave the box on until that bound.
// Then the hot-plug's corners of a power-off, and the station search's
// supervision after a refused stop.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegPlayer.h"
#include "TuningRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

// Never what ends a wait here, and the test's own bound for the end.
constexpr int kLongBoundMs = 60000;
constexpr int kOwnBoundMs = 10000;

tuning_test::RigOptions searchFindingNothing()
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "timing handover=600000\n";
    return o;
}

// The quit key's cancel of the scan held inside the engine has returned:
// POWER is taken from then on.
bool scanCancelReturned()
{
    const EngineTicket scan = KvrOzbFSegPlayer::getInstance()->runningCall();
    const EngineTicket cancel = scan ? scan->cancel() : nullptr;
    return cancel && cancel->state() == EngineCall::State::Returned;
}

struct HeldChange {
    const char* name;
    tuning_test::RigOptions options;
    // Puts the change inside the engine, held there; POWER follows.
    std::function<void(TuningRig&)> hold;
    // Lets it end as the case says.
    std::function<void(TuningRig&)> end;
    // The scan's completion stores what the scan found before the release.
    bool stores = false;
};

void powerDuring(const HeldChange& c)
{
    SCOPED_TRACE(c.name);
    TuningRig rig(c.options);
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    ASSERT_NO_FATAL_FAILURE(c.hold(rig));
    QSignalSpy completed(rig.engine.get(), SIGNAL(sendScanComplete()));
    bsim::clearCalls();
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.answersAlive());
    ASSERT_TRUE(rig.engine->goingOff()) << "POWER was not taken";
    ASSERT_FALSE(rig.released()) << "off before the change's end";
    ASSERT_NO_FATAL_FAILURE(c.end(rig));
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "the change's end did not power off";
    EXPECT_EQ(completed.count(), c.stores ? 1 : 0);
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "a box going off tuned";
    bsim::clearResults();
    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
}

void holdTune(TuningRig& rig)
{
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
}

TEST(TunerPower, PowerDuringATuneGoesOffByTheTunesEnd)
{
    const HeldChange cases[] = {
        {"a tune that succeeds", {}, holdTune, [](TuningRig&) { bsim::releaseCalls(); }},
        {"a tune that fails", {},
         [](TuningRig& rig) {
             bsim::setResult("setChannel", -1);
             holdTune(rig);
         },
         [](TuningRig&) { bsim::releaseCalls(); }},
    };
    for (const HeldChange& c : cases)
        powerDuring(c);
}

TEST(TunerPower, PowerDuringAStationSearchGoesOffByTheSearchsEnd)
{
    const HeldChange cases[] = {
        // The engine refuses the search once POWER waits for it, and its
        // stop too: the refusal is the only end that comes.
        {"a search the engine refuses", searchFindingNothing(),
         [](TuningRig& rig) {
             bsim::setResult("startHandover", -1);
             bsim::setResult("stopHandover", -1);
             bsim::holdNextCall("startHandover");
             rig.engine->execStationSearch();
             ASSERT_TRUE(bsim::waitCallHeld("startHandover", 20000));
         },
         [](TuningRig&) { bsim::releaseCalls(); }},
        // The search finds the relay (its stop refused): its handover ends it.
        {"a search that hands over", searchFindingNothing(),
         [](TuningRig& rig) {
             rig.engine->execStationSearch();
             ASSERT_TRUE(engineSettled()) << "the search is in the engine";
             bsim::setResult("stopHandover", -1);
         },
         [](TuningRig&) { ASSERT_TRUE(bsim::injectEvent(48, 0, 0, {34, 0x7f10, 0xe100, 0xe118, 0, 0, 0})); }},
    };
    for (const HeldChange& c : cases)
        powerDuring(c);
}

// A scan holds POWER off until its quit key's cancel has returned; POWER
// then waits for the scan's own end: its refusal, or (stopped) its end's
// completion, which keeps what the scan found.
TEST(TunerPower, PowerAfterAScansQuitKeyGoesOffByTheScansEnd)
{
    auto stopHeldScan = [](TuningRig& rig) {
        bsim::holdNextCall("search");
        rig.engine->execScan();
        ASSERT_TRUE(bsim::waitCallHeld("search", 20000));
        rig.engine->execStopScan();
        ASSERT_TRUE(waitUntil(scanCancelReturned)) << "the cancel did not return";
    };
    const HeldChange cases[] = {
        {"a scan the engine refuses", {},
         [&](TuningRig& rig) {
             bsim::setResult("search", -1);
             stopHeldScan(rig);
         },
         [](TuningRig&) { bsim::releaseCalls(); }},
        {"a scan that ends and completes", {}, stopHeldScan, [](TuningRig&) { bsim::releaseCalls(); }, true},
    };
    for (const HeldChange& c : cases)
        powerDuring(c);
}

// The cable never left: the launcher's repeated `hpd 1` while POWER waits
// for a tune changes nothing, and the box stays off once the tune ends.
TEST(TunerPower, ARepeatedPlugInDuringAPowerOffLeavesTheBoxOff)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->setReleaseWaitMs(kLongBoundMs);
    ASSERT_NO_FATAL_FAILURE(holdTune(rig));
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.answersAlive());
    ASSERT_TRUE(rig.engine->goingOff());
    rig.launcher->send("hpd 1");
    ASSERT_TRUE(rig.answersAlive());
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "on again";
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(rig.released()) << "the repeated plug-in powered the box on";
    EXPECT_EQ(ISDBtDataManager::getInstance()->getPowerOn(), false) << "POWER's power-off is stored";
}

// The cable unplugged while the box is off: POWER brings it up, and its
// prepared event takes the cable's state: off again, not stored.
TEST(TunerPower, ACableUnpluggedWhileOffIsTakenByTheNextPreparedEvent)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs));
    rig.launcher->send("hpd 0");
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(rig.released());
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Preparing; }, kOwnBoundMs));
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, kOwnBoundMs)) << "on with the cable unplugged";
    ASSERT_TRUE(engineSettled());
    EXPECT_TRUE(rig.released());
    EXPECT_EQ(ISDBtDataManager::getInstance()->getPowerOn(), true) << "the cable's power-off was stored";
    // Plugged in again: on.
    rig.launcher->send("hpd 1");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
}

// A stop of the station search that the engine refuses leaves the search
// running: its supervision starts again, for a minute, so that the search
// does not run on unsupervised.
TEST(TunerPower, ARefusedStopOfTheSearchArmsItsSupervisionAgain)
{
    TuningRig rig(searchFindingNothing());
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    rig.engine->execStationSearch();
    ASSERT_TRUE(engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    ASSERT_EQ(rig.engine->handoverTimerInterval(), 180000);
    bsim::setResult("stopHandover", -1);
    bsim::clearCalls();
    rig.engine->execStopSearch();
    ASSERT_TRUE(engineSettled()) << "the stop's answer";
    ASSERT_EQ(rig.playerCalls("stopHandover("), 1);
    EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    EXPECT_TRUE(rig.engine->handoverTimerActive());
    EXPECT_EQ(rig.engine->handoverTimerInterval(), 60000) << "the supervision was not armed again";
    EXPECT_FALSE(rig.engine->enableSetChannel()) << "the search still holds the tuner";
    bsim::clearResults();
}

}  // namespace
