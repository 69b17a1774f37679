// Each engine call is one ticket from its post to its result: a call that is
// dropped or cancelled is that call alone, and whoever asks about a call asks
// its ticket. Each case holds a call inside the broadcast stand-in, where a
// board's engine may keep it for seconds.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegPlayer.h"
#include "SignalCount.h"
#include "TuningRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

ISDBtDataManager* data()
{
    return ISDBtDataManager::getInstance();
}

// The stand-in's calls from `first` on, as "name(" prefixes.
int callsOf(const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : bsim::calls())
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// A power-off that begins while a scan's opening stop() is inside the engine:
// the scan has not asked the engine to search, and never does. Nothing of a
// scan may enter the engine once its power-off has begun, whether the
// launcher powers down or the launcher's stop of the service does.
TEST(EngineCalls, APowerOffWhileAScansOpeningStopIsInsideDropsTheScan)
{
    const struct {
        const char* name;
        bool launcherStop;  // the launcher's stop of the scan, which powers off
    } cases[] = {{"launcher power-down", false}, {"launcher stop", true}};
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bsim::holdNextCall("stop");
        rig.engine->execScan();
        ASSERT_TRUE(bsim::waitCallHeld("stop", 20000));
        bsim::clearCalls();
        if (c.launcherStop)
            rig.engine->stopScanAndPowerOff();
        else
            rig.launcher->send("powerdown");
        ASSERT_TRUE(waitUntil([&] { return rig.engine->powerOffPending() || !rig.engine->getAppPowerOn(); }));
        bsim::releaseCalls();
        ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(callsOf("search("), 0) << "the scan searched after its power-off began";
        EXPECT_EQ(callsOf("release("), 1);
        rig.launcher->send("key 35");
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        ASSERT_TRUE(rig.waitTuned());
    }
}

// A power-off while the start of the service is inside the engine (its
// reception preset held there) and the tune of the remembered channel waits
// behind it: the tune is dropped with the power-off and never enters the
// engine, the release comes next.
TEST(EngineCalls, APowerOffDropsTheTuneThatWaitsBehindTheCallInside)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    ASSERT_TRUE(engineSettled());
    bsim::holdNextCall("setPresetMode");
    rig.launcher->send("key 35");
    // The power-on runs on this thread: wait with its events going.
    ASSERT_TRUE(waitUntil([] { return bsim::waitCallHeld("setPresetMode", 0); }));
    bsim::clearCalls();
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->powerOffPending() || !rig.engine->getAppPowerOn(); }));
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(callsOf("setChannel("), 0) << "the tune entered the engine after its power-off began";
    EXPECT_EQ(callsOf("release("), 1);
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
}

// A station search or a scan dropped while its call waits (here, its own
// opening stop is held inside the engine), then asked for again: the dropped
// call asks the engine nothing more and the second one runs once. Had the
// first taken the second's place, the second's stop would end the handover
// the first started and leave tuning closed for good (every channel key then
// buffered), or the scan would search twice.
TEST(EngineCalls, ACallDroppedWhileItWaitsIsNotTakenByTheNextOfItsKind)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    {
        SCOPED_TRACE("station search");
        bsim::clearCalls();
        bsim::holdNextCall("stop");
        rig.engine->execStationSearch();
        ASSERT_TRUE(bsim::waitCallHeld("stop", 20000));
        QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));
        rig.engine->execStopSearch();
        EXPECT_EQ(stopped.count(), 1);
        rig.engine->execStationSearch();
        bsim::releaseCalls();
        ASSERT_TRUE(engineSettled());
        // The second search finds the relay and hands over to it.
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(callsOf("startHandover("), 1);
        EXPECT_EQ(callsOf("stop("), 2) << "the first search's stop and the second's";
        EXPECT_FALSE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
        const int target = rig.otherStation();
        EXPECT_EQ(rig.engine->changeChannel(target, 1), 0) << "tuning is open";
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(data()->getCurrRemoconID(), target);
    }
    {
        SCOPED_TRACE("scan");
        bsim::clearCalls();
        bsim::holdNextCall("stop");
        QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
        rig.engine->execScan();
        ASSERT_TRUE(bsim::waitCallHeld("stop", 20000));
        rig.engine->execStopScan();
        rig.engine->execScan();
        bsim::releaseCalls();
        ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(callsOf("search("), 1) << "the dropped scan searched too";
    }
}

// A channel key pressed while a tune is inside the engine is buffered; when
// that tune fails, the key is the viewer's last word and is tuned then. Kept
// pending instead, it would fire at a later change: the viewer tunes 4 and
// the box ends on 5.
TEST(EngineCalls, AKeyBufferedBehindATuneThatFailsIsTunedAtTheFailure)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_EQ(data()->getCurrRemoconID(), 1);
    bsim::setResult("setChannel", -1);
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    bsim::clearResults();  // the tune held fails, the next ones do not
    EXPECT_EQ(rig.engine->changeChannel(5, 1), -2) << "buffered behind the tune";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; })) << "the key is tuned at the failure";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_FALSE(rig.engine->bufferedRequest());
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 4) << "a later change tunes what the viewer asked for";
}

// A scan posted whose call has not asked the engine yet (its opening stop is
// inside) is a scan for the key gate: only the scan keys, BACK and POWER
// pass; the player's state still says "stopped".
TEST(EngineCalls, AScanPostedIsAScanForTheKeysBeforeTheEngineSearches)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    tuning_test::KeysAtView keys(rig.engine->view());
    bsim::holdNextCall("stop");
    rig.engine->execScan();
    ASSERT_TRUE(bsim::waitCallHeld("stop", 20000));
    ASSERT_NE(KvrOzbFSegPlayer::getInstance()->getPlayerState(), KvrOzbFSegPlayer::StateScanning);
    rig.launcher->send("key 14");  // CH_UP
    rig.launcher->send("key 21");  // BACK
    ASSERT_TRUE(waitUntil([&] { return !keys.pressed.empty(); }));
    EXPECT_EQ(keys.pressed, std::vector<int>{Qt::Key_D}) << "CH_UP passed during the scan";
    bsim::releaseCalls();
    rig.engine->execStopScan();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(rig.waitTuned());
}

// A station search's completion that comes while the viewer's tune is on its
// way (the search ended on its own as the key went to cancel it) takes
// nothing over: tuning stays closed until the tune's own result, the status
// bar names the station being tuned and no poll starts during the tune.
TEST(EngineCalls, ASearchCompletionDuringATuneLeavesTheTuneAlone)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(rig.waitTuned());
    ASSERT_TRUE(engineSettled());
    const int left = data()->getCurrChannelNumber();
    const int leftService = data()->getCurrServiceID();
    const int target = rig.otherStation();
    bsim::holdNextCall("setChannel");
    EXPECT_EQ(rig.engine->changeChannel(target, 1), 0);
    ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
    const int tuning = data()->getCurrChannelNumber();
    ASSERT_NE(tuning, left) << "the status bar names the station being tuned";
    emit KvrOzbFSegPlayer::getInstance()->notifyHandoverComplete(true, left, leftService, 0);
    EXPECT_FALSE(rig.engine->enableSetChannel()) << "tuning stays closed while the tune is on its way";
    EXPECT_EQ(data()->getCurrChannelNumber(), tuning) << "the station left is not named again";
    EXPECT_EQ(data()->getCurrRemoconID(), target);
    EXPECT_FALSE(rig.engine->isPolling()) << "no poll during the tune";
    bsim::releaseCalls();
    ASSERT_TRUE(rig.waitTuned());
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(data()->getCurrRemoconID(), target);
    EXPECT_TRUE(rig.engine->enableSetChannel()) << "the tune's result opens tuning again";
}

// A scan whose search() returns a failure after the engine reported the
// scan's end, and after the completion's delay has passed: the list the
// engine wrote is taken (completion, the list reloaded, a station tuned)
// instead of being dropped as a scan that never ran.
TEST(EngineCalls, AScanThatFailsAfterItsEndWasReportedKeepsItsList)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    bsim::setResultAfterWork("search", -1);
    bsim::holdNextCall("search");
    holvik_test::SignalCount ended(KvrOzbFSegPlayer::getInstance(), &KvrOzbFSegPlayer::notifySearchComplete);
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    rig.engine->execScan();
    ASSERT_TRUE(bsim::waitCallHeld("search", 20000));
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !rig.engine->scanCompletePending(); })) << "the completion's delay passed";
    EXPECT_EQ(complete.count(), 0) << "completed before its call returned";
    bsim::releaseCalls();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; })) << "the scan's list was dropped";
    ASSERT_TRUE(rig.waitTuned());
    bsim::clearResults();
}

}  // namespace

namespace {

// What follows each kind of call a power-off ends is cancelled with it: the
// call, held inside the engine, returns after the power-off began and before
// the release behind it, with a result whose continuation shows (a failed
// tune announces its failure, a refused scan its stop, a station search's
// stop the search's end). None of that may happen on a box going off.
TEST(EngineCalls, APowerOffCancelsWhatFollowsEachKindOfCallItEnds)
{
    enum Kind { Tune, Scan, SearchStop };
    const struct {
        const char* name;
        Kind kind;
        const char* method;
        const char* effect;  // the engine's signal the continuation would emit
    } cases[] = {
        {"a tune's end", Tune, "setChannel", SIGNAL(sendChangeChannelFail())},
        {"a scan's result", Scan, "search", SIGNAL(sendStopScan())},
        {"a station search's stop", SearchStop, "stopHandover", SIGNAL(sendStopSearch())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tuning_test::RigOptions o;
        o.scenarioExtra += "timing handover=600000\n";  // a search finds nothing by itself
        TuningRig rig(o);
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        rig.engine->setReleaseWaitMs(20000);
        if (c.kind == SearchStop) {
            rig.engine->execStationSearch();
            ASSERT_TRUE(engineSettled()) << "the search is in the engine";
            ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
        }
        bsim::holdNextCall(c.method);
        if (c.kind == Tune) {
            bsim::setResult("setChannel", -1);
            EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
        } else if (c.kind == Scan) {
            bsim::setResult("search", -1);
            rig.engine->execScan();
        } else {
            rig.engine->execStopSearch();
        }
        ASSERT_TRUE(bsim::waitCallHeld(c.method, 20000));
        QSignalSpy effect(rig.engine.get(), c.effect);
        rig.launcher->send("powerdown");
        ASSERT_TRUE(waitUntil([&] { return rig.engine->powerOffPending(); }));
        bsim::releaseCalls();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(effect.count(), 0) << "the continuation ran after the power-off began";
        bsim::clearResults();
    }
}

}  // namespace
