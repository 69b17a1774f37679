// The player's engine calls made on its own thread: the screen thread keeps
// answering while a call is inside the engine, a scan's progress moves and
// its quit key ends it, and a power-off ends whatever the engine does.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ImageMakeThread.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellGate.h"
#include "TuningRig.h"
#include "Valve.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

const QString kPowerDownAnswer = "call method_launcher_response_power_down_control(0)";

ISDBtDataManager* data()
{
    return ISDBtDataManager::getInstance();
}

// The rig's scenario with `extra` lines.
bsim::Scenario rigScenario(const std::string& extra)
{
    bsim::Scenario sc;
    std::string error;
    EXPECT_TRUE(bsim::parseScenario(tuning_test::baseScenario() + tuning_test::RigOptions().scenarioExtra + extra,
                                    &sc, &error))
        << error;
    return sc;
}

bool engineInside()
{
    return KvrOzbFSegPlayer::getInstance()->engineBusy();
}

// A call is held inside the engine until the test lets its event go: it
// returns only once it has delivered that event. Meanwhile the launcher is
// answered, and a channel key is taken as it is taken then: buffered
// behind a tune, or tuned after the cancel of a station search.
TEST(EngineCalls, TheScreenAnswersWhileACallIsInsideTheEngine)
{
    const struct {
        const char* name;
        const char* call;  // the engine's call held inside
        int event;         // the event it waits to deliver
        std::function<void(TuningRig&)> start;
        int key;        // the channel key pressed while it is inside
        int keyResult;  // and what changeChannel() says of it
    } cases[] = {
        {"tune", "setChannel", 48, [](TuningRig& r) { EXPECT_EQ(r.engine->changeChannel(4, 1), 0); }, 5, -2},
        {"station search", "startHandover", 32, [](TuningRig& r) { r.engine->execStationSearch(); }, 4, 0},
    };
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bsim::setReportsBeforeReturn(c.call, true);
        ASSERT_TRUE(bsim::holdEvent(c.event));
        bsim::clearCalls();
        c.start(rig);
        ASSERT_TRUE(rig.waitCalls(std::string(c.call) + "(", 1));
        ASSERT_TRUE(rig.answersAlive());
        EXPECT_TRUE(engineInside()) << "answered while the call is inside";
        EXPECT_EQ(rig.engine->changeChannel(c.key, 1), c.keyResult);
        bsim::releaseEvents();
        ASSERT_TRUE(engineSettled());
        ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == c.key; })) << "the key's channel is tuned";
        ASSERT_TRUE(rig.waitTuned());
        bsim::clearResults();
    }
}

// The readings of the service on air (programme, audio and logo, the
// broadcast time), asked every second, take their time on a busy engine:
// made on the engine call lane, they hold up neither the launcher's alive
// requests nor a channel key, and what they read still reaches the screen.
// A reading is held inside the engine while the launcher asks and the key
// comes.
TEST(EngineCalls, SlowReadingsOfTheServiceOnAirHoldUpNoAnswerNorKey)
{
    tuning_test::RigOptions o;
    // Canal Vale (remote key 5), the last service of the scenario, has a guide.
    o.scenarioExtra += "calls getChannelInfo=1500 getCurrentDateTime=1500\n"
                       "event +0 0:00 24:00 Vale Hoje | Programacao do dia\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    ASSERT_NE(data()->getCurrRemoconID(), 5);
    bsim::clearCalls();
    {
        tuning_test::HeldCall reading("getChannelInfo");
        ASSERT_TRUE(reading.held()) << "no reading, or one made on the screen thread";
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rig.answersAlive());
            ASSERT_TRUE(reading.stillHeld()) << "alive waited for a reading";
        }
        rig.launcher->send("key 4");  // NUM_5
        // Taken on the screen thread; its tune waits behind the reading.
        ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; }));
        EXPECT_TRUE(reading.stillHeld()) << "the key waited for a reading";
        EXPECT_TRUE(reading.release());
    }
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 5);
    // The key's tune is the next call after the reading it waited behind:
    // no reading asked meanwhile went ahead of it.
    const std::vector<std::string> calls = bsim::calls();
    const auto isCall = [](const char* name) {
        return [name](const std::string& c) { return c.rfind(name, 0) == 0; };
    };
    const auto tune = std::find_if(calls.begin(), calls.end(), isCall("setChannel("));
    ASSERT_NE(tune, calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), tune, isCall("getChannelInfo(")), 1) << "a reading went ahead of the key";
    ASSERT_TRUE(waitUntil([] { return data()->getCurrProgramName() == "Vale Hoje"; }))
        << "the programme name read reaches the screen";
}

// The reception poll's reading of the signal, asked five times a second,
// and the antenna pin of the factory screens take seconds on a busy engine:
// made on the engine call lane, they hold up neither the launcher's alive
// requests nor a key, and what they read still reaches the screen. Each
// reading is held inside the engine while the launcher asks and the key
// comes.
TEST(EngineCalls, SlowSignalAndPinReadingsHoldUpNoAnswerNorKey)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "calls getSignalStrength=2000 getAntenaOpenCheckPinState=2000\nantenna_pin 1\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    ReceptionMonitor* monitor = rig.engine->receptionMonitor();
    tuning_test::KeysAtView keys(rig.engine->view());
    {
        tuning_test::HeldCall reading("getSignalStrength");
        ASSERT_TRUE(reading.held()) << "no reading, or one made on the screen thread";
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rig.answersAlive());
            ASSERT_TRUE(reading.stillHeld()) << "alive waited for a reading";
        }
        rig.launcher->send("key 4");  // NUM_5
        ASSERT_TRUE(waitUntil([&] { return !keys.pressed.empty(); }));
        EXPECT_TRUE(reading.stillHeld()) << "the key waited for a reading";
        EXPECT_TRUE(reading.release());
    }
    ASSERT_TRUE(waitUntil([&] { return monitor->cnrSamples() >= 1; })) << "the poll's samples come back";

    {
        tuning_test::HeldCall pin("getAntenaOpenCheckPinState");
        // Asked again while the poll's readings keep the engine busy.
        const auto askPin = [&] { EXPECT_EQ(rig.engine->getAntenaOpen(), 0) << "no pin read yet"; };
        ASSERT_TRUE(pin.held(askPin)) << "the pin was read on the screen thread";
        ASSERT_TRUE(rig.answersAlive());
        EXPECT_TRUE(pin.stillHeld()) << "alive waited for the pin";
        EXPECT_TRUE(pin.release());
    }
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getAntenaOpen() == 1; })) << "the pin read reaches the screen";
    ASSERT_TRUE(rig.answersAlive());
}

// Settings and the stop of a station search take seconds on a board's
// engine: both are made on the engine's lanes, so the screen thread answers
// the launcher and takes keys meanwhile, and their work still follows (the
// settings reach the engine in order; the channel asked for during the stop
// is tuned once the stop has returned, and the search's panel ends). The
// first setting, then the stop, is held inside the engine while the
// launcher asks and the key comes.
TEST(EngineCalls, SlowSettingsAndASearchsStopHoldUpNoAnswerNorKey)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "calls setScreenMode=2000 setScreenScale=2000 stopHandover=2000\n"
                       "timing handover=600000\n";  // the search finds nothing by itself
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    tuning_test::KeysAtView keys(rig.engine->view());
    bsim::clearCalls();
    {
        tuning_test::HeldCall setting("setScreenMode");
        rig.engine->execScreenRatioChange(1);
        rig.engine->execScreenScaleChange(90);
        ASSERT_TRUE(setting.held()) << "a setting was made on the screen thread";
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(setting.stillHeld()) << "alive waited for a setting";
        rig.launcher->send("key 21");  // BACK
        ASSERT_TRUE(waitUntil([&] { return !keys.pressed.empty(); }));
        EXPECT_TRUE(setting.stillHeld()) << "the key waited for a setting";
        EXPECT_TRUE(setting.release());
    }
    ASSERT_TRUE(engineSettled());
    std::vector<std::string> settings = bsim::calls();
    settings.erase(std::remove_if(settings.begin(), settings.end(),
                                  [](const std::string& c) { return c.rfind("setScreen", 0) != 0; }),
                   settings.end());
    EXPECT_EQ(settings, (std::vector<std::string>{"setScreenMode(1)", "setScreenScale(90)"}));

    QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));
    rig.engine->execStationSearch();
    ASSERT_TRUE(engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    const int key = rig.otherStation();
    bsim::clearCalls();
    keys.pressed.clear();
    {
        tuning_test::HeldCall stop("stopHandover");
        EXPECT_EQ(rig.engine->changeChannel(key, 1), 0) << "on its way behind the search's stop";
        ASSERT_TRUE(stop.held()) << "the search's stop was made on the screen thread";
        ASSERT_TRUE(rig.answersAlive());
        ASSERT_TRUE(stop.stillHeld()) << "alive waited for the search's stop";
        rig.launcher->send("key 8");  // NUM_9 (a search takes the number keys): no station 9
        ASSERT_TRUE(waitUntil([&] { return !keys.pressed.empty(); }));
        EXPECT_TRUE(stop.stillHeld()) << "the key waited for the search's stop";
        EXPECT_TRUE(engineInside()) << "answered while the stop is inside";
        EXPECT_TRUE(stop.release());
    }
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == key; })) << "the channel is tuned after the stop";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("stopHandover("), 1);
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_FALSE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    EXPECT_EQ(stopped.count(), 0) << "the search's end is the tune's, as when the stop was made at once";
}

// A power-off while the stop of a station search is held inside the engine:
// what waited for the stop (a channel key's tune, the handover timer's
// return to the channel on air; one stop for both) belongs to the box that
// went off, and tunes nothing when the stop returns late, whether the
// launcher powered off at once or POWER waited for the stop.
TEST(EngineCalls, APowerOffWhileASearchsStopIsInsideLetsNoLateAnswerTune)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "timing handover=600000\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    const struct {
        const char* name;
        const char* send;
        std::function<bool()> goingOff;  // the power-off has begun, or waits for the stop
    } cases[] = {
        {"the launcher's power-down", "powerdown", [&] { return rig.engine->powerOffPending(); }},
        {"POWER", "key 35", [&] { return rig.engine->powerOffDeferred() || rig.engine->powerOffPending(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engineSettled());
        const int onAir = data()->getCurrRemoconID();
        rig.engine->execStationSearch();
        ASSERT_TRUE(engineSettled()) << "the search is in the engine";
        bsim::clearCalls();
        bsim::holdNextCall("stopHandover");
        {
            holvik_test::Valve valve([] { bsim::releaseCalls(); }, std::chrono::seconds(5));
            EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
            rig.engine->expireHandoverTimer();
            ASSERT_TRUE(valve.close()) << "the screen thread waited for the search's stop";
        }
        ASSERT_TRUE(bsim::waitCallHeld("stopHandover"));
        rig.launcher->send(c.send);
        ASSERT_TRUE(waitUntil(c.goingOff));
        bsim::releaseCalls();
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(rig.playerCalls("stopHandover("), 1) << "one stop for every cancel";
        EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "a late answer to the stop tuned";
        EXPECT_EQ(data()->getCurrRemoconID(), onAir);
        EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
        EXPECT_FALSE(rig.engine->cancellingHandover()) << "the next search's end would be hidden";

        rig.launcher->send("key 35");
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "and on again";
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(data()->getCurrRemoconID(), onAir);
    }
}

// A reading of the signal still out when a segment switch restarts the poll
// comes back with the figures of the service left: no sample of the new one.
// The new run's first reading is still read and dropped, though the switch's
// setting kept the engine busy when the poll would have asked for it.
TEST(EngineCalls, ASignalReadingOutAcrossASegmentSwitchCountsForNothing)
{
    tuning_test::RigOptions o;
    // The switch's setting waits behind the reading, and then takes its time.
    o.scenarioExtra += "calls setDualChannel=1500\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    ReceptionMonitor* monitor = rig.engine->receptionMonitor();
    ASSERT_TRUE(waitUntil([&] { return monitor->cnrSamples() >= 2; }));
    const auto heldReading = [] { return bsim::waitCallHeld("getSignalStrength", 0); };

    bsim::holdNextCall("getSignalStrength");
    ASSERT_TRUE(waitUntil(heldReading));
    const EngineTicket stale = rig.engine->signalCall();
    ASSERT_TRUE(stale && !stale->hasResult());
    rig.engine->execSegModeChange(1);  // fixed one-seg
    ASSERT_EQ(data()->getCurrSegType(), 1);
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return !stale->thenPending(); }));
    EXPECT_EQ(monitor->cnrSamples(), 0u) << "a reading of the service left was taken";

    // Readings are asked on this thread's ticks only: each hold is set
    // before the next can be asked. A call released may not have left the
    // gate yet: the one held is that of a reading posted after it.
    const auto nextHeld = [&](const EngineTicket& before) {
        EngineTicket held;
        EXPECT_TRUE(waitUntil([&] {
            held = rig.engine->signalCall();
            return held != before && heldReading();
        }));
        return held;
    };
    bsim::holdNextCall("getSignalStrength");
    const EngineTicket first = nextHeld(stale);
    ASSERT_TRUE(first);
    EXPECT_EQ(monitor->skipCount(), 4);
    bsim::releaseCalls();
    bsim::holdNextCall("getSignalStrength");
    const EngineTicket second = nextHeld(first);
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitUntil([&] { return !first->thenPending(); }));
    EXPECT_EQ(monitor->cnrSamples(), 0u) << "the first reading after the switch was taken";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return !second->thenPending(); }));
    EXPECT_EQ(monitor->cnrSamples(), 1u);
    ASSERT_TRUE(engineSettled());
}

// The first scan's call returns only when the scan is over: its progress is
// drawn meanwhile, and the quit key ends it through the cancel that goes in
// beside it.
TEST(EngineCalls, AScanShowsItsProgressAndItsQuitKeyEndsItWhileItsCallIsInside)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "timing prepare=50 scan_step=300 tune=60 handover=300 epg_refresh=0\nearly search\n";
    TuningRig rig(o);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    QSignalSpy percent(rig.engine.get(), SIGNAL(sendSearchPercent(int)));
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    rig.launcher->send("key 22");  // OK on the initial-scan prompt
    ASSERT_TRUE(rig.waitCalls("search(", 1));
    ASSERT_TRUE(waitUntil([&] { return percent.count() >= 2; }));
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_TRUE(engineInside()) << "the progress moved while the scan's call is inside";
    rig.engine->execStopScan();
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
    EXPECT_EQ(rig.playerCalls("searchCancel("), 1);
    EXPECT_LT(percent.last().at(0).toInt(), 100) << "ended before its end";
    ASSERT_TRUE(engineSettled()) << "the scan's call has returned";
    EXPECT_TRUE(rig.engine->enableSetChannel());
}

// While a scan's cancel is inside the engine on its own lane (the scan's
// call has returned), the clock's query of the engine is refused at once
// instead of waiting at the door for the cancel. Should it wait, the helper
// lets the cancel go after a while so that the test ends, and the cancel is
// then no longer held when the query returns.
TEST(EngineCalls, AQueryWhileAScanCancelIsInsideTheEngineDoesNotWait)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(bsim::holdEvent(2));  // the scan runs until it is stopped
    bsim::clearCalls();
    rig.engine->execScan();
    ASSERT_TRUE(rig.waitCalls("search(", 1));
    ASSERT_TRUE(engineSettled());
    bsim::holdNextCall("searchCancel");
    rig.engine->execStopScan();
    ASSERT_TRUE(bsim::waitCallHeld("searchCancel", 20000));
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread valve([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
        bsim::releaseCalls();
    });
    rig.engine->channelInfoUpdateTimerHandler();
    const bool stillHeld = bsim::waitCallHeld("searchCancel", 0);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    valve.join();
    EXPECT_TRUE(stillHeld) << "the query waited for the cancel inside the engine";
    bsim::releaseEvents();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(rig.waitTuned());
}

// The quit key of a scan whose call still waits behind a call inside the
// engine (here a tune), or the launcher's stop during it: the scan is
// dropped before it asks the engine. A cancel that went in first would
// cancel nothing and leave the scan to run to its end, with every key
// refused meanwhile; and the launcher's stop still powers off.
TEST(EngineCalls, AScanStoppedBeforeItsCallEntersTheEngineIsDropped)
{
    const struct {
        const char* name;
        bool launcher;  // the launcher's stop, which powers off
    } cases[] = {{"quit key", false}, {"launcher stop", true}};
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bsim::holdNextCall("setChannel");
        const int target = data()->getCurrRemoconID() == 4 ? 5 : 4;
        EXPECT_EQ(rig.engine->changeChannel(target, 1), 0);
        ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
        bsim::clearCalls();
        QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopScan()));
        rig.engine->execScan();
        if (c.launcher)
            rig.engine->stopScanAndPowerOff();
        else
            rig.engine->execStopScan();
        bsim::releaseCalls();
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(rig.playerCalls("search("), 0) << "the scan stopped before it started was made";
        EXPECT_GE(stopped.count(), 1);
        if (c.launcher) {
            ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
            rig.launcher->send("key 35");
            ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "POWER is taken again";
        }
        ASSERT_TRUE(rig.waitTuned());
        ASSERT_TRUE(engineSettled());
        EXPECT_TRUE(rig.engine->enableSetChannel()) << "tuning is enabled again";
        EXPECT_FALSE(rig.engine->checkPlayerScanState());
    }
}

// The launcher's power-down is answered once the player is released: after
// the call inside the engine has returned, or, when it does not return in
// time (a stuck tuner), after the wait for it gave up. That player is left to
// its call and released when it returns; the next power-on brings live TV.
TEST(EngineCalls, APowerDownAnswersTheLauncherWhenTheCallInsideReturnsOrTheWaitGivesUp)
{
    const struct {
        const char* name;
        bool stuck;  // the call takes longer than the power-off waits
    } cases[] = {{"the call returns", false}, {"a stuck tuner", true}};
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    int answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stuck) {
            bsim::setScenario(rigScenario("calls setChannel=6000\n"));
            rig.engine->setReleaseWaitMs(300);
        } else {
            bsim::setReportsBeforeReturn("setChannel", true);
            ASSERT_TRUE(bsim::holdEvent(48));
        }
        bsim::clearCalls();
        const int target = data()->getCurrRemoconID() == 4 ? 5 : 4;
        EXPECT_EQ(rig.engine->changeChannel(target, 1), 0);
        ASSERT_TRUE(rig.waitCalls("setChannel(", 1));
        rig.launcher->send("powerdown");
        if (!c.stuck) {
            // The power-off waits for the call, on the engine call lane.
            ASSERT_TRUE(waitUntil([&] { return rig.engine->powerOffPending(); }));
            EXPECT_TRUE(engineInside());
            bsim::releaseEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return rig.launcher->count(kPowerDownAnswer) == answers + 1; }));
        ++answers;
        ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
        if (c.stuck) {
            EXPECT_TRUE(engineInside()) << "answered while the tune is still inside";
            EXPECT_EQ(bsim::liveEngines(), 1) << "the player is not freed under its call";
        }
        ASSERT_TRUE(waitUntil([] { return bsim::liveEngines() == 0; })) << "released once the call returned";
        bsim::clearResults();
        bsim::setScenario(rigScenario(""));
        rig.launcher->send("key 35");
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        ASSERT_TRUE(rig.waitTuned());
    }
}

// The removal of the station logos runs on the shell worker, in order with
// the other commands (held here on a slow disk): the screen thread does not
// wait for it, and the logos fetched while it waits are fetched once it has
// run, so it does not remove what that fetch writes.
TEST(EngineCalls, TheLogosFetchedWhileTheirRemovalWaitsAreWrittenAfterIt)
{
    tuning_test::RigOptions o;
    o.scenarioExtra = "  logo 8 4\n" + o.scenarioExtra;  // channel 27's station
    TuningRig rig(o);
    ASSERT_TRUE(rig.initialScan());
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    auto logosIdle = [&] { return engineSettled() && waitUntil([&] { return !player->imageMakeThread()->busy(); }); };
    ASSERT_TRUE(logosIdle());
    QCoreApplication::sendPostedEvents();
    const QString logo = QString::fromStdString(rig.root.path("/home/root/isdbt/logo/channel_32560.png"));
    ASSERT_TRUE(QFile::exists(logo)) << "the scan's logo";

    QSignalSpy written(rig.engine.get(), SIGNAL(sendChannelLogoUpdated(int, int)));
    holvik_test::ShellGate removal(rig.root, "rm");
    rig.engine->clearStationLogo();
    ASSERT_TRUE(removal.waitHeld(1));
    EXPECT_TRUE(QFile::exists(logo));
    rig.engine->getAllStationInfo();  // as a service start fetches them
    ASSERT_TRUE(waitUntil([&] { return !engineInside() && !player->imageMakeThread()->busy(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(written.count(), 0) << "a logo was written that the removal waiting would remove";

    removal.release();
    ASSERT_TRUE(waitUntil([&] { return written.count() == 1; })) << "the logos were not fetched after the removal";
    ASSERT_TRUE(logosIdle());
    EXPECT_TRUE(QFile::exists(logo)) << "the removal removed the logo fetched after it";
    EXPECT_EQ(removal.timedOut(), 0);
}

// A scan whose search is still inside the engine after its quit key (a slow
// engine's), and a scan the viewer asks for again meanwhile, which waits
// behind it: the first one's late failure is not the second one's. Its end
// is not reported before its call returns (held), so nothing but the guard
// on the later scan keeps its failure from ending the scan that runs.
TEST(EngineCalls, AScansLateResultIsIgnoredOnceALaterScanIsPosted)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(bsim::holdEvent(2));  // the ends of the searches
    bsim::setResultAfterWork("search", -1);
    bsim::holdNextCall("search");
    bsim::clearCalls();
    rig.engine->execScan();
    ASSERT_TRUE(bsim::waitCallHeld("search", 20000));
    bsim::clearResults();  // the held search has taken its failure; the next one works
    QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopScan()));
    rig.engine->execStopScan();
    ASSERT_TRUE(rig.waitCalls("searchCancel(", 1));
    EXPECT_EQ(stopped.count(), 1);
    rig.engine->execScan();
    bsim::releaseCalls();
    ASSERT_TRUE(rig.waitCalls("search(", 2)) << "the second scan did not follow the first";
    ASSERT_TRUE(engineSettled()) << "both scans' calls have returned and their results were taken";
    EXPECT_EQ(stopped.count(), 1) << "the first scan's late failure stopped the second scan";
    EXPECT_FALSE(rig.engine->enableSetChannel()) << "the first scan's late failure enabled tuning during the second";
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "tuned during the second scan";

    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    bsim::releaseEvents();
    ASSERT_TRUE(waitUntil([&] { return complete.count() >= 1; })) << "the second scan did not complete";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(stopped.count(), 1);
}

}  // namespace
