// Power and lifecycle, end to end: the engine on a private bus with the
// launcher stand-in and the broadcast engine stand-in.

#include "BroadcastSim.h"
#include "EngineRig.h"
#include "ISDBtDataManager.h"
#include "ISDBtDevDetectHandler.h"
#include "ISDBtThread.h"
#include "ImageMakeThread.h"
#include "KvrOzbFSegPlayer.h"
#include "SignalCount.h"
#include "ShellWorker.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

using namespace launcher_test;

namespace {

const std::string kRememberedTune = "setChannel(" + std::to_string(kRememberedFullId) + ",";

int storedValue(EngineRig& rig, const char* key)
{
    // The file is written on the shell worker.
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
    const std::optional<std::string> text = holvik_test::iniValue(rig.root.path("/home/root/isdbt/settings.ini"), key);
    return text ? std::stoi(*text) : -1;
}

int storedPowerOn(EngineRig& rig)
{
    return storedValue(rig, "powerOn");
}

TEST(EnginePower, StartTellsTheLauncherAndTunesTheRememberedChannel)
{
    EngineRig rig;
    // The prepared event reaches the engine through its event loop, which has
    // not run yet: read now, not after the waits below, which a loaded
    // machine may stretch past the prepare delay.
    EXPECT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    ASSERT_TRUE(rig.bus.ok());
    ASSERT_TRUE(rig.launcher->ok());
    // The whole screen tree loads, as in the program.
    EXPECT_NE(rig.engine->view()->rootObject(), nullptr);
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_set_running(5, 1)"), 0);
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_request_power_mode(0, 0)"), 0);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_EQ(rig.playerCalls(kRememberedTune), 1);
    EXPECT_TRUE(rig.engine->getStartServiceDone());
    EXPECT_TRUE(rig.engine->mayAct(ISDBtAppEngine::Input::Key));

    // The launcher's power mode lands in the settings.
    rig.launcher->send("powermode 1");
    rig.engine->SendDBusRequestPowerMode(0, 0);
    EXPECT_TRUE(waitUntil([] { return ISDBtDataManager::getInstance()->getStartPower() == 1; }));
}

// The job thread's power signals reach the engine queued, whichever thread
// emits them.
TEST(EnginePower, StoredVideoDelayBeyondAnIntOfMillisecondsReachesThePlayerCapped)
{
    EngineOptions o;
    o.settings += "videoDelay=30000000\n";
    EngineRig rig(o);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_EQ(rig.playerCalls("setVideoDelay(2147483647)"), 1);
}

TEST(EnginePower, JobThreadPowerSignalsArriveQueued)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    emit rig.engine->jobThread()->sendCompleteThreadAndPowerOff();
    EXPECT_TRUE(rig.engine->getAppPowerOn()) << "not delivered at once";
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_EQ(storedPowerOn(rig), 1) << "no power key asked to store the power-off";
    emit rig.engine->jobThread()->sendPowerOn();
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_EQ(rig.playerCalls(kRememberedTune), 2);
}

TEST(EnginePower, AliveRequestsForOurIdGetFourAnswersHalfASecondApart)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    const QString answer = "call method_launcher_response_alive(5)";
    // Another application's request is not ours to answer; the key after it
    // shows that it has been handled.
    rig.launcher->send("alive 4");
    rig.launcher->send("key 22");
    ASSERT_TRUE(rig.waitForKeys(2));
    EXPECT_FALSE(rig.engine->aliveTimer()->isActive());
    EXPECT_EQ(rig.launcher->count(answer), 0);

    // The answers after the first come from the engine's single-shot timer:
    // each expiry answers and, twice, starts it again with 500 ms, so they
    // go out at 0, 500, 1000 and 1500 ms. What the timer was started with is
    // recorded at each expiry (the engine's handler runs first); the times
    // are taken in this process from the request on, with room above for a
    // loaded machine (a timer never fires much early, only late).
    QTimer* timer = rig.engine->aliveTimer();
    EXPECT_TRUE(timer->isSingleShot());
    struct Expiry {
        qint64 ms;
        bool restarted;
        int interval;
    };
    QList<Expiry> expiries;
    QElapsedTimer clock;
    const QMetaObject::Connection watch = QObject::connect(timer, &QTimer::timeout, rig.engine.get(), [&] {
        expiries << Expiry{clock.elapsed(), timer->isActive(), timer->interval()};
    });
    clock.start();
    rig.launcher->send("alive 5");
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        at = rig.launcher->waitForLine(answer, at);
        ASSERT_GE(at, 0) << "answer " << i;
        ++at;
    }
    ASSERT_TRUE(waitUntil([&] { return !timer->isActive(); }));
    EXPECT_EQ(rig.launcher->count(answer), 4);
    ASSERT_EQ(expiries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expiries[i].restarted, i < 2) << "expiry " << i;
        EXPECT_EQ(expiries[i].interval, 500) << "expiry " << i;
        const qint64 due = 500 * (i + 1);
        EXPECT_GE(expiries[i].ms, due * 9 / 10) << "expiry " << i << " came early";
        EXPECT_LE(expiries[i].ms, due + 5000) << "expiry " << i << " came far too late";
        if (i > 0) {
            const qint64 gap = expiries[i].ms - expiries[i - 1].ms;
            EXPECT_GE(gap, 450) << "expiry " << i;
            EXPECT_LE(gap, 500 + 3000) << "expiry " << i;
        }
    }
    QObject::disconnect(watch);

    // A request during a series starts it again: the first series ends
    // early, the second gives its four answers.
    rig.launcher->send("alive 5");
    ASSERT_GE(at = rig.launcher->waitForLine(answer, at), 0);
    ASSERT_GE(at = rig.launcher->waitForLine(answer, at + 1), 0);
    rig.engine->AppRequestAlive();
    EXPECT_GT(rig.engine->aliveTimer()->remainingTime(), 400);
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(at = rig.launcher->waitForLine(answer, at + 1), 0) << "answer " << i << " of the second";
    ASSERT_TRUE(waitUntil([&] { return !rig.engine->aliveTimer()->isActive(); }));
    // Two or three of the first (the third may have left before the
    // restart), four of the second.
    const int total = rig.launcher->count(answer);
    EXPECT_TRUE(total == 10 || total == 11) << total;
}

TEST(EnginePower, PowerKeyPowersOffAndOnAgainWithANewPlayer)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    QSignalSpy off(rig.engine.get(), SIGNAL(sendPowerOff()));
    // Plain presses: a loaded machine that delivers a release late must not
    // turn one into a long press, whose extra event would stand in for the
    // release awaited below.
    rig.engine->longPressTimer()->setInterval(60000);
    const SeenKey powerPress{QEvent::KeyPress, Qt::Key_P, Qt::NoModifier};
    const SeenKey powerRelease{QEvent::KeyRelease, Qt::Key_P, Qt::NoModifier};

    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    // The list is cleared below: the release must be in it before.
    ASSERT_TRUE(rig.waitForKey(powerRelease)) << "the POWER release, after the power-off";
    EXPECT_EQ(rig.view->keys, (std::vector<SeenKey>{powerPress, powerRelease}));
    EXPECT_EQ(off.count(), 1);
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    EXPECT_EQ(storedPowerOn(rig), 0) << "the power key stores its power-off";
    EXPECT_EQ(rig.playerCalls("release("), 1);
    EXPECT_EQ(player->getPlayerState(), KvrOzbFSegPlayer::StateNone);

    // Released: only POWER reaches the view.
    rig.view->keys.clear();
    rig.launcher->send("key 22");
    rig.launcher->send("key 14");
    rig.launcher->send("key 35");
    // The press powers on; its release passes too when it is let through
    // before the press reaches the view, else Preparing refuses it.
    ASSERT_TRUE(rig.waitForKey(powerPress));
    EXPECT_EQ(rig.view->keys[0], powerPress);

    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_TRUE(rig.engine->getAppPowerOn());
    EXPECT_EQ(storedPowerOn(rig), 1);
    EXPECT_EQ(rig.playerCalls("setListener("), 2) << "a new player";
    EXPECT_EQ(rig.playerCalls(kRememberedTune), 2);
    for (const SeenKey& k : rig.view->keys)
        EXPECT_EQ(k.key, Qt::Key_P);
}

TEST(EnginePower, LauncherPowerDownAnswersAndKeepsTheStoredPower)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    rig.launcher->send("powerdown");
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)"), 0);
    EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    EXPECT_EQ(storedPowerOn(rig), 1);
    // Powered off already: answered all the same.
    rig.launcher->send("powerdown");
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)",
                                        rig.launcher->lines().indexOf(
                                            "call method_launcher_response_power_down_control(0)") + 1),
              0);
}

TEST(EnginePower, CableUnpluggedWhilePreparingPowersOffAtThePreparedEvent)
{
    EngineOptions o;
    o.prepareMs = 0;  // the test delivers the prepared event itself
    EngineRig rig(o);
    ASSERT_TRUE(rig.launcher->ok());
    QSignalSpy hpd(rig.engine.get(), SIGNAL(sendHPDStateChanged(int)));
    rig.launcher->send("hpd 0");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->hpdChanged(); }));
    EXPECT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing) << "nothing at once";
    EXPECT_TRUE(rig.engine->getAppPowerOn());
    ASSERT_EQ(hpd.count(), 1);
    EXPECT_EQ(hpd[0][0].toInt(), 0);

    ASSERT_TRUE(waitUntil([] { return bsim::injectEvent(1, 0, 0); }));
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    EXPECT_EQ(storedPowerOn(rig), 1) << "the cable's power-off is not stored";
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);

    // Plugged in again: powers on.
    rig.launcher->send("hpd 1");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Preparing));
    EXPECT_TRUE(rig.engine->getAppPowerOn());
}

// Every power-down gets its own answer, behind the flush it relies on:
// two that come while the box goes off (the release held, so that both
// find it going off), and two on a box that is off already.
TEST(EnginePower, EveryPowerDownGetsItsOwnAnswer)
{
    const QString answer = "call method_launcher_response_power_down_control(0)";
    for (const bool fromOn : {true, false}) {
        SCOPED_TRACE(fromOn ? "going off" : "off");
        EngineRig rig;
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        if (!fromOn) {
            rig.engine->execPower();
            ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        } else {
            bsim::holdNextCall("release");
        }
        rig.launcher->send("powerdown");
        rig.launcher->send("powerdown");
        if (fromOn) {
            // The screen thread takes both while the release is held.
            ASSERT_TRUE(waitUntil([] { return bsim::waitCallHeld("release", 0); }));
            ASSERT_TRUE(waitUntil([&] { return rig.engine->powerDownsOwed() == 2; }));
            bsim::releaseCalls();
        }
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        const int first = rig.launcher->waitForLine(answer);
        ASSERT_GE(first, 0);
        EXPECT_GE(rig.launcher->waitForLine(answer, first + 1), 0) << "two power-downs, one answer";
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(rig.launcher->count(answer), 2);
    }
}

// Unplugged while the player prepares, then a POWER that the starting box
// refuses: the refusal changes nothing, and the box goes off once prepared,
// as without the POWER.
TEST(EnginePower, ARefusedPowerWhileStartingKeepsTheUnpluggedCablesPowerOff)
{
    EngineOptions o;
    o.prepareMs = 0;  // the test delivers the prepared event itself
    EngineRig rig(o);
    ASSERT_TRUE(rig.launcher->ok());
    rig.launcher->send("hpd 0");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->hpdChanged(); }));
    ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    rig.engine->execPower();  // the root window's POWER: refused while starting
    ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    ASSERT_TRUE(waitUntil([] { return bsim::injectEvent(1, 0, 0); }));
    EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Released)) << "on with the cable unplugged";
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);
}

// Unplugged and plugged in again while the power-off waits for the player's
// release: the power-off ends in a power-on. A cable unplugged and plugged
// in again before a power-down asks nothing of it: the box stays off.
TEST(EnginePower, CablePluggedWhilePoweringOffEndsInAPowerOn)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    QSignalSpy main(rig.engine.get(), SIGNAL(sendGoToMainScreen()));
    QSignalSpy plugs(rig.engine.get(), SIGNAL(sendHPDStateChanged(int)));
    bsim::holdNextCall("release");
    rig.engine->AppRequestPowerDownControl();  // as the launcher's request
    ASSERT_TRUE(bsim::waitCallHeld("release", 20000));
    rig.launcher->send("hpd 0");
    rig.launcher->send("hpd 1");
    // Both reach the engine while the release is held, not the second one
    // after it (it would be a plug-in during the power-on).
    ASSERT_TRUE(waitUntil([&] { return plugs.count() == 2; }));
    ASSERT_TRUE(rig.engine->hpdChanged());
    EXPECT_FALSE(rig.engine->getAppPowerOn() && rig.engine->getOzbState() == ISDBtAppEngine::Preparing);
    bsim::releaseCalls();
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)"), 0);
    // The power-off ended in a power-on: a new player, not the Released state.
    ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setListener(") == 2; }));
    EXPECT_TRUE(rig.engine->getAppPowerOn());
    EXPECT_FALSE(rig.engine->hpdChanged());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_EQ(main.count(), 0) << "the change was taken care of by the power-on";

    // Unplugged and plugged in again while starting, then a power-down.
    rig.launcher->send("powerdown");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    rig.launcher->send("key 35");
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getAppPowerOn(); }));
    rig.launcher->send("hpd 0");
    rig.launcher->send("hpd 1");
    const int answers = rig.launcher->count("call method_launcher_response_power_down_control(0)");
    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] {
        return rig.launcher->count("call method_launcher_response_power_down_control(0)") > answers;
    }));
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->getAppPowerOn());
}

TEST(EnginePower, PowerKeyIsIgnoredDuringAScanAndDeferredDuringATune)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    ASSERT_TRUE(bsim::holdEvent(2));  // the scan ends only when the test ends it
    ASSERT_GE(player->scan(0), 0);
    rig.engine->execPower();
    EXPECT_TRUE(rig.engine->getAppPowerOn()) << "ignored while scanning";
    player->scanCancel();
    bsim::releaseEvents();

    // A tune in flight: the power-off waits for the change to report its
    // end, not for its bound.
    rig.engine->setReleaseWaitMs(60000);
    rig.engine->holdTunerWithATune();
    rig.engine->execPower();
    EXPECT_TRUE(rig.engine->getAppPowerOn());
    EXPECT_TRUE(rig.engine->powerOffDeferred());
    rig.engine->onNotifyChannelChanged(false);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released, 10000));
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    EXPECT_EQ(storedPowerOn(rig), 0) << "a power key's power-off is stored";
}

TEST(EnginePower, FactoryResetEndsInARecordedReboot)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    const std::string logo = rig.root.path("/home/root/isdbt/logo/channel_32544.png");
    { QFile f(QString::fromStdString(logo)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    rig.root.clearRecordedCommands();
    QSignalSpy reset(rig.engine.get(), SIGNAL(notifyFactoryResetChanged(bool)));
    rig.engine->execFactoryReset();
    // The reset follows the player's release, which the screen thread does
    // not wait for; its commands run on the shell worker, the reboot last.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> commands = rig.root.recordedCommands();
        return !commands.empty() && commands.back() == "reboot";
    }));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.root.recordedCommands().back(), "reboot");
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(rig.engine->getFactoryReset());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(logo)));
    EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_EQ(storedValue(rig, "initialized"), 0) << "settings reset";
}

// Starts the engine's USB detector, as the factory and log-copy screens do,
// and waits for its first report.
ISDBtDevDetectHandler* startUsbDetector(EngineRig& rig)
{
    holvik_test::writeFile(rig.root.path("/sys/devices/dwc_otg/busconnected"), "BUS CONNECTED = 0X1\n");
    QSignalSpy changed(rig.engine.get(), &ISDBtAppEngine::notifyUsbDetectionChanged);
    rig.engine->execStartUsbDetect();
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    auto* detector = rig.engine->findChild<ISDBtDevDetectHandler*>();
    EXPECT_NE(detector, nullptr);
    return detector;
}

// The end of the factory test with `result` in factory.ini; the test's USB
// detector is stopped.
void completeFactoryTest(int result)
{
    EngineOptions o;
    o.factory = "result=" + std::to_string(result) + "\n";
    EngineRig rig(o);
    QSignalSpy channelStarted(rig.engine.get(), &ISDBtAppEngine::sendStartEndChannel);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    // The live channel's start comes first: the factory screen, shown
    // below, starts its reception step at a channel's start, and that step
    // stores the ports untested, which makes the overall verdict untested.
    ASSERT_TRUE(waitUntil([&] { return channelStarted.count() >= 1; }));
    rig.engine->enterFactoryMode();
    ASSERT_TRUE(rig.engine->factoryMode());
    ISDBtDevDetectHandler* detector = startUsbDetector(rig);
    ASSERT_NE(detector, nullptr);
    rig.root.clearRecordedCommands();
    rig.engine->execFactoryTestComplete();
    EXPECT_FALSE(rig.engine->factoryMode());
    EXPECT_TRUE(waitUntil([&] { return detector->isFinished(); })) << "the USB detector still runs";
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
    EXPECT_EQ(holvik_test::iniValue(rig.root.path("/home/root/isdbt/factory.ini"), "status").value_or(""), "2");
    // The reset follows the player's release, off the screen thread.
    auto rebooted = [&] {
        const std::vector<std::string> commands = rig.root.recordedCommands();
        return std::find(commands.begin(), commands.end(), "reboot") != commands.end();
    };
    if (result == 2)
        EXPECT_TRUE(waitUntil(rebooted));
    else
        EXPECT_TRUE(engineSettled());
    EXPECT_EQ(rebooted(), result == 2);
    EXPECT_EQ(rig.engine->getAppPowerOn(), result != 2);
}

TEST(EnginePower, FactoryTestCompleteAfterAPassedTestResets)
{
    completeFactoryTest(2);
}

TEST(EnginePower, FactoryTestCompleteAfterAFailedTestKeepsRunning)
{
    completeFactoryTest(1);
}

TEST(EnginePower, ReleaseTellsTheLauncherAndPowersOffWithoutStoring)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ISDBtDevDetectHandler* detector = startUsbDetector(rig);
    ASSERT_NE(detector, nullptr);
    rig.engine->release();
    EXPECT_TRUE(waitUntil([&] { return detector->isFinished(); })) << "the USB detector still runs";
    EXPECT_GE(rig.launcher->waitForLine("call method_launcher_set_running(5, 0)"), 0);
    EXPECT_FALSE(rig.engine->getAppPowerOn());
    EXPECT_EQ(rig.playerCalls("release("), 1);
    EXPECT_EQ(storedPowerOn(rig), 1) << "the next start powers on";
}

// A power key during a channel change defers the power-off to the change's
// end. A power-off by other means in between must drop that request: the
// next power-on's first tune must not power off.
TEST(EnginePower, DeferredPowerOffDoesNotOutliveAnotherPowerOff)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    rig.engine->holdTunerWithATune();  // a tune in flight
    rig.engine->execPower();
    EXPECT_TRUE(rig.engine->powerOffDeferred());
    EXPECT_TRUE(rig.engine->getAppPowerOn());

    rig.launcher->send("powerdown");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->powerOffDeferred());

    // Counted behind the engine's own queued slot, which has run by then.
    holvik_test::SignalCount changed(KvrOzbFSegPlayer::getInstance(), &KvrOzbFSegPlayer::notifyChannelChanged);
    rig.engine->execPower();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    QSignalSpy states(rig.engine.get(), SIGNAL(notifyOzbStateChanged(int)));
    rig.launcher->send("key 22");
    ASSERT_TRUE(rig.waitForKeys(2));
    EXPECT_TRUE(rig.engine->getAppPowerOn());
    EXPECT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Prepared);
    EXPECT_EQ(states.count(), 0);
}

// Events, timers and job results of a player that a power-off released may
// still come: none of them may start the service, tune, poll, switch the
// segment or touch the channel lists of the player that is gone. Each row
// arrives after the launcher's power-down.
TEST(EnginePower, LateWorkOfAReleasedPlayerChangesNothing)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ISDBtDataManager* data = ISDBtDataManager::getInstance();
    ISDBtThread* job = rig.engine->jobThread();
    // What is pending at the power-down: a guide refresh on the guide screen
    // and the completion of a scan (its player's report of the end came).
    rig.engine->setScreen("ISDBtEpgListMain");
    rig.engine->checkEpgTimer();
    ASSERT_TRUE(rig.engine->guideRefreshRunning());
    rig.engine->onNotifySearchComplete(true);
    ASSERT_TRUE(rig.engine->scanCompletePending());
    rig.launcher->send("powerdown");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->guideRefreshRunning()) << "the guide refresh ends with the power";
    EXPECT_FALSE(rig.engine->scanCompletePending()) << "so does a scan's completion";

    const int channels = rig.engine->getChannelListCount();
    const int stations = rig.engine->getStationListCount();
    ASSERT_GE(stations, 2);
    // A remote-control id that a channel update of the service on air would
    // correct (the service is R4's).
    data->setCurrRemoconID(1);
    const int remocon = data->getCurrRemoconID();
    const int channel = data->getCurrChannelNumber();
    const int service = data->getCurrServiceID();
    const int seg = data->getCurrSegType();
    bsim::clearCalls();
    QSignalSpy scanned(rig.engine.get(), SIGNAL(sendScanComplete()));
    // Job results, the rows' own and those of jobs a row would post.
    QSignalSpy channelJobs(job, SIGNAL(sendChannelUpdateMode(int, int)));
    QSignalSpy twoStreamJobs(job, SIGNAL(sendOtherChannelUpdate2TsComplete(int, int)));
    int ownResults = 0;
    const struct {
        const char* name;
        std::function<void()> arrive;
        int results;  // job results the row emits itself
    } late[] = {
        {"prepared event", [&] { rig.engine->onNotifyPrepared(); }, 0},
        {"antenna short and back",
         [&] { rig.engine->onNotifyAntenaShortStatus(1), rig.engine->onNotifyAntenaShortStatus(0); }, 0},
        {"channel changed", [&] { rig.engine->onNotifyChannelChanged(false); }, 0},
        {"handover complete", [&] { rig.engine->onNotifyHandoverComplete(true, 20, 0xe100, 0); }, 0},
        {"scan completion", [&] { rig.engine->scanCompleteTimerHandler(); }, 0},
        {"guide refresh", [&] { rig.engine->epgUpdateTimerHandler(); }, 0},
        {"poll start", [&] { rig.engine->setPollingTimer(true); }, 0},
        {"segment switch", [&] { rig.engine->setCurrAvailSegType(2), rig.engine->changeSeg(1, true); }, 0},
        {"channel update job", [&] { emit job->sendChannelUpdateMode(0, 1); }, 1},
        {"two-stream removal", [&] { rig.engine->onNotify2TsChannelUpdateRemove(24); }, 0},
        {"two-stream addition", [&] { rig.engine->onNotify2TsChannelUpdateAdd(24); }, 0},
        {"two-stream job", [&] { emit job->sendOtherChannelUpdate2TsComplete(0, 24); }, 1},
    };
    for (const auto& l : late) {
        SCOPED_TRACE(l.name);
        l.arrive();
        // Queued results run, and a job the row may have posted with them.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(waitUntil([&] { return job->currentJob() == 0 && job->queuedJobCount() == 0; }));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        EXPECT_FALSE(rig.engine->goingOff());
        EXPECT_FALSE(rig.engine->isPolling());
        EXPECT_FALSE(rig.engine->guideRefreshRunning());
        EXPECT_EQ(rig.engine->getChannelListCount(), channels);
        EXPECT_EQ(rig.engine->getStationListCount(), stations);
        EXPECT_EQ(data->getCurrRemoconID(), remocon);
        EXPECT_EQ(data->getCurrChannelNumber(), channel);
        EXPECT_EQ(data->getCurrServiceID(), service);
        EXPECT_EQ(data->getCurrSegType(), seg);
        EXPECT_EQ(data->getAntennaState(), 0);
        EXPECT_EQ(scanned.count(), 0);
        EXPECT_FALSE(rig.engine->videoErrorWatchdogActive());
        ownResults += l.results;
        EXPECT_EQ(channelJobs.count() + twoStreamJobs.count(), ownResults) << "no job was posted";
        EXPECT_EQ(bsim::calls(), std::vector<std::string>{});
    }
}

// A tune is made only on a prepared player whose service runs: not while
// the player prepares (nor by a stale prepared event then), nor once the
// launcher has stopped the service.
TEST(EnginePower, NoTuneWhileThePlayerPreparesOrTheServiceIsStopped)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    QSignalSpy fail(rig.engine.get(), SIGNAL(sendChangeChannelFail()));

    rig.engine->AppReqStartStopPlay(0);
    EXPECT_FALSE(rig.engine->getStartServiceDone());
    bsim::clearCalls();
    EXPECT_EQ(rig.engine->changeChannel(1, 1), -1);
    rig.engine->selectNextStation();
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "the service is stopped";
    EXPECT_EQ(ISDBtDataManager::getInstance()->getCurrRemoconID(), 4);
    rig.engine->AppReqStartStopPlay(1);
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls(kRememberedTune), 1) << "started again";

    // The next player never reports prepared: it prepares while the keys
    // come.
    bsim::Scenario sc = bsim::defaultScenario();
    sc.timing.prepareMs = 3600 * 1000;
    bsim::setScenario(sc);
    rig.engine->execPower();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    rig.engine->execPower();
    ASSERT_TRUE(waitUntil([] { return KvrOzbFSegPlayer::getInstance()->isPrepared(); }));
    ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    bsim::clearCalls();
    fail.clear();
    EXPECT_EQ(rig.engine->changeChannel(1, 1), -1);
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "the player prepares";
    EXPECT_EQ(fail.count(), 1);
    // Nor does the poll of the signal and the channel clock start.
    rig.engine->setPollingTimer(true);
    EXPECT_FALSE(rig.engine->isPolling()) << "the player prepares";
    // A prepared event that the released player sent before the power-off,
    // delivered only now: this power-on's player has not reported yet.
    rig.engine->onNotifyPrepared();
    EXPECT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);
}

TEST(EnginePower, AntennaShortStopsTheServiceAndRefusesKeysUntilReconnected)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(engineSettled());
    const int stops = rig.playerCalls("stop(");
    rig.engine->onNotifyAntenaShortStatus(1);
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls("stop("), stops + 1) << "the service goes on on a shorted antenna";
    EXPECT_FALSE(rig.engine->mayAct(ISDBtAppEngine::Input::Key));
    EXPECT_FALSE(rig.engine->getStartServiceDone());
    EXPECT_EQ(ISDBtDataManager::getInstance()->getAntennaState(), 1);
    rig.engine->onNotifyAntenaShortStatus(0);
    EXPECT_TRUE(rig.engine->mayAct(ISDBtAppEngine::Input::Key));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls(kRememberedTune), 2) << "the service starts again";
}

// A board's engine may take seconds to come up or to prepare, on the job
// thread. The launcher's power-down at that moment, with POWER pressed just
// before it (refused while the player prepares) or just after it, waits for
// the running call instead of releasing the player under it, and leaves no
// player behind; POWER then brings live TV back, on one player, prepared
// once. The program always starts powered:
// each row powers off by the key and watches the power key's power-on.
TEST(EnginePower, PowerDownDuringASlowStartLeavesOnePlayerAndPowerBringsLiveTvBack)
{
    EngineRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    const struct {
        const char* name;
        const char* call;  // the stand-in's call that takes its time
        int state;         // the player's state while inside it
        bool powerFirst;   // POWER before the power-down (else after it)
    } cases[] = {
        {"creation, power-down then POWER", "create", KvrOzbFSegPlayer::StateCreating, false},
        {"creation, POWER then power-down", "create", KvrOzbFSegPlayer::StateCreating, true},
        {"prepare, power-down then POWER", "prepare", KvrOzbFSegPlayer::StatePreparing, false},
        {"prepare, POWER then power-down", "prepare", KvrOzbFSegPlayer::StatePreparing, true},
    };
    int answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.engine->execPower();
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        // Slower than the second a cancel used to wait for.
        bsim::Scenario slow = bsim::defaultScenario();
        slow.slowCalls[c.call] = 1200;
        bsim::setScenario(slow);
        bsim::clearCalls();
        rig.engine->execPower();
        ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
        ASSERT_TRUE(waitUntil([&] { return player->getPlayerState() == c.state; })) << "inside the slow call";
        if (c.powerFirst)
            rig.engine->execPower();
        rig.engine->AppRequestPowerDownControl();
        bsim::setScenario(bsim::defaultScenario());
        QSignalSpy states(rig.engine.get(), SIGNAL(notifyOzbStateChanged(int)));
        // The power-off waits for the running call on the player's engine
        // thread, not on the screen thread: a POWER pressed meanwhile is
        // refused, as any power key while a power toggle runs.
        if (!c.powerFirst)
            rig.engine->execPower();
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        EXPECT_EQ(bsim::liveEngines(), 0) << "no player left behind";
        EXPECT_TRUE(waitUntil([&] { return !player->imageMakeThread()->isRunning(); })) << "nor its logo writer";
        rig.launcher->send("key 35");
        const QString answer = "call method_launcher_response_power_down_control(0)";
        ASSERT_TRUE(waitUntil([&] { return rig.launcher->count(answer) == answers + 1; }));
        ++answers;
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        ASSERT_TRUE(
            waitUntil([&] { return rig.engine->getStartServiceDone() && rig.playerCalls(kRememberedTune) == 1; }))
            << "live TV";
        EXPECT_EQ(bsim::liveEngines(), 1);
        EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
        int prepared = 0;
        for (const QList<QVariant>& state : states)
            prepared += state.at(0).toInt() == ISDBtAppEngine::Prepared;
        EXPECT_EQ(prepared, 1) << "prepared once, by the new player";
    }
}

}  // namespace
