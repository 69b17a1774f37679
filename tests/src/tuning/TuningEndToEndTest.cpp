// Channel selection and scans end to end: the engine and its QML on the
// broadcast engine stand-in, keys from the launcher stand-in.

#include "BroadcastDb.h"
#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "SignalCount.h"
#include "ShellWorker.h"
#include "StationItem.h"
#include "ThresholdItem.h"
#include "TuningRig.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tuning_test;

namespace {

ISDBtDataManager* data()
{
    return ISDBtDataManager::getInstance();
}

int stored(TuningRig& rig, const char* key)
{
    // The file is written on the shell worker.
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
    const std::optional<std::string> text = holvik_test::iniValue(rig.root.path("/home/root/isdbt/settings.ini"), key);
    return text ? std::stoi(*text) : -1;
}

TEST(TuningEndToEnd, FirstBootPromptsInitialScanShowsProgressAndTunesTheFirstStation)
{
    TuningRig rig;
    ASSERT_TRUE(rig.launcher->ok());
    QSignalSpy initScan(rig.engine.get(), SIGNAL(sendInitScan()));
    QSignalSpy percent(rig.engine.get(), SIGNAL(sendSearchPercent(int)));
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    QSignalSpy change(rig.engine.get(), SIGNAL(sendChangeChannel(int, int, int, int, QString, bool, bool)));
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_FALSE(data()->getInitialized());
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "nothing to tune before the first scan";
    QObject* init = rig.engine->qmlChild("initScreen");
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(waitUntil([&] { return init->property("visible").toBool(); })) << "the initial-scan prompt";

    QObject* player = rig.engine->qmlChild("playerMain");
    ASSERT_NE(player, nullptr);
    rig.launcher->send("key 22");
    ASSERT_TRUE(waitUntil([&] { return initScan.count() == 1; }));
    // Announced, then asked of the engine on its thread.
    EXPECT_TRUE(rig.waitCalls("search(0", 1));
    EXPECT_TRUE(waitUntil([&] { return player->property("state").toString() == "Scan"; }));
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
    ASSERT_EQ(percent.count(), 40);  // one a channel, UHF 13 to 52
    EXPECT_EQ(percent.last().at(0).toInt(), 100);
    for (int i = 1; i < percent.count(); ++i)
        EXPECT_GE(percent[i].at(0).toInt(), percent[i - 1].at(0).toInt());
    EXPECT_TRUE(data()->getInitialized());
    EXPECT_EQ(stored(rig, "initialized"), 1);
    EXPECT_TRUE(rig.waitCalls("setChLogEpgDb_OpenClose(", 2)) << "the home list is backed up";

    // The first station is announced, then tuned by the live-TV screen.
    ASSERT_TRUE(rig.waitTuned());
    ASSERT_GE(change.count(), 1);
    EXPECT_EQ(change[0].at(0).toInt(), 1);
    EXPECT_EQ(change[0].at(2).toInt(), bsim::channelIndex(20));
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    EXPECT_EQ(data()->getCurrChannelNumber(), bsim::channelIndex(20));
    EXPECT_EQ(data()->getCurrStationIndex(), 0);
    // The transport stream's name, shared by the station's services.
    EXPECT_EQ(data()->getCurrChName(), QString("TV Aurora"));
    QStringList names;
    for (int row = 0; row < rig.engine->getStationListCount(); ++row) {
        StationItem* st = rig.engine->lists()->getStationItemByProxyIndex(data()->getMode(), row);
        names << (st != nullptr ? st->TSName : QString("(none)"));
    }
    EXPECT_EQ(names, (QStringList{"TV Aurora", "Horizonte", "Horizonte", "Canal Vale"}))
        << "the station list names each station by its transport stream";
    EXPECT_EQ(rig.engine->getCurrAvailSegType(), 2);
    EXPECT_TRUE(rig.engine->getStartServiceDone());
    EXPECT_EQ(stored(rig, "driveRemoconID"), 1);
    EXPECT_TRUE(waitUntil([&] { return player->property("state").toString() == "Normal"; }));
    EXPECT_FALSE(init->property("visible").toBool());
}

TEST(TuningEndToEnd, ChannelUpTunesTheNextStationAHundredMillisecondsAfterTheBanner)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QElapsedTimer clock;
    qint64 announcedAt = -1, tunedAt = -1;
    QObject::connect(rig.engine.get(), &ISDBtAppEngine::sendChangeChannel,
                     [&](int, int, int, int, QString, bool, bool) { announcedAt = clock.elapsed(); });
    QObject::connect(rig.engine.get(), &ISDBtAppEngine::sendStartChannel, [&](bool) { tunedAt = clock.elapsed(); });
    clock.start();
    bsim::clearCalls();
    // The status bar names the station being tuned from before the engine is
    // asked to tune it, so for the whole of a slow tune.
    int tunesWhenShown = -1, remoconWhenShown = -1;
    // The settings store outlives the rig: the rig's engine ends the connection.
    QObject::connect(data(), &ISDBtDataManager::notifyCurrChannelNumberChanged, rig.engine.get(), [&](int channel) {
        if (channel == bsim::channelIndex(24) && tunesWhenShown < 0) {
            tunesWhenShown = rig.playerCalls("setChannel(");
            remoconWhenShown = data()->getCurrRemoconID();
        }
    });

    rig.launcher->send("key 14");
    ASSERT_TRUE(rig.waitCalls("setChannel(", 1));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 4);
    EXPECT_EQ(data()->getCurrStationIndex(), 1);
    EXPECT_EQ(tunesWhenShown, 0);
    EXPECT_EQ(remoconWhenShown, 4);
    ASSERT_GE(announcedAt, 0);
    ASSERT_GE(tunedAt, 0);
    EXPECT_GE(tunedAt - announcedAt, 90) << "the second step waits for the banner's 100 ms";

    // Three presses within 100 ms: each announcement from the unchanged
    // station index, one tune, one row on.
    bsim::clearCalls();
    QSignalSpy change(rig.engine.get(), SIGNAL(sendChangeChannel(int, int, int, int, QString, bool, bool)));
    rig.engine->execNextChannel();
    rig.engine->execNextChannel();
    rig.engine->execNextChannel();
    ASSERT_EQ(change.count(), 3);
    for (const QList<QVariant>& c : change) {
        EXPECT_EQ(c.at(0).toInt(), 4);
        EXPECT_EQ(c.at(1).toInt(), 2);
        EXPECT_TRUE(c.at(6).toBool());
    }
    ASSERT_TRUE(rig.waitCalls("setChannel(", 1));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_EQ(data()->getCurrRemoconID(), 4);
    EXPECT_EQ(data()->getCurrDispSubChannel(), 2);
    EXPECT_EQ(data()->getCurrChName(), QString("Horizonte"));

    // Previous from row 0 wraps to the last row.
    bsim::clearCalls();
    rig.launcher->send("key 15");
    rig.launcher->send("key 15");
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrStationIndex() == 1; }));
    ASSERT_TRUE(rig.waitTuned());
    rig.engine->selectPrevStation();
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrStationIndex(), 0);
    rig.engine->selectPrevStation();
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; }));
    EXPECT_EQ(data()->getCurrStationIndex(), 3);
}

TEST(TuningEndToEnd, NumberKeyWithoutAChannelShowsTheToastAndDoesNotTune)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QObject* toast = rig.engine->qmlChild("systemToast");
    ASSERT_NE(toast, nullptr);
    bsim::clearCalls();

    rig.launcher->send("key 8");  // NUM_9: no station 9
    ASSERT_TRUE(waitUntil([&] { return !toast->property("messages").toStringList().isEmpty(); }));
    // A number that exists tunes: the one tune seen is this one.
    rig.launcher->send("key 4");  // NUM_5
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_EQ(rig.engine->getCurrAvailSegType(), 0);

    // The same number again moves to the station's next sub-channel when it
    // has one; R5 has none, so nothing is tuned.
    EXPECT_EQ(rig.engine->findAvailableOtherSubChannel(5, 1), -1);
    rig.engine->execChangeChannel(4, 1);
    ASSERT_TRUE(rig.waitCalls("setChannel(", 2));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.engine->findAvailableOtherSubChannel(4, 1), 2);
}

TEST(TuningEndToEnd, RequestsWhileTuningIsBusyAreBufferedAndOnlyTheLastOneIsReplayed)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    bsim::clearCalls();

    // A handover the player will not cancel holds tuning.
    bsim::setResult("stopHandover", -1);
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(rig.engine->handoverTimerActive());
    // Each waits for the search's one stop, and is held behind the search
    // once the player has refused it.
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    EXPECT_EQ(rig.engine->changeChannel(5, 1), 0);
    ASSERT_TRUE(launcher_test::engineSettled());
    EXPECT_EQ(rig.playerCalls("stopHandover("), 1);
    EXPECT_TRUE(rig.engine->bufferedRequest());
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);

    // The handover completes on the relay; the last request is tuned then.
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_FALSE(rig.engine->bufferedRequest());
}

TEST(TuningEndToEnd, FaultsAreHandledWithoutLosingTheCurrentChannel)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    const int segBefore = data()->getCurrSegType();

    // A tune the player fails keeps the previous channel and its state.
    bsim::setResult("setChannel", -1);
    QSignalSpy fail(rig.engine.get(), SIGNAL(sendChangeChannelFail()));
    QSignalSpy done(rig.engine.get(), SIGNAL(notifyStartServiceDoneChanged(bool)));
    // Handed to the engine call lane, the tune fails there.
    EXPECT_EQ(rig.engine->changeChannel(5, 1), 0);
    ASSERT_TRUE(launcher_test::engineSettled());
    EXPECT_EQ(fail.count(), 1);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    EXPECT_EQ(data()->getCurrSegType(), segBefore);
    EXPECT_EQ(stored(rig, "driveRemoconID"), 1);
    EXPECT_TRUE(rig.engine->enableSetChannel());
    EXPECT_TRUE(rig.engine->isPolling()) << "the poll of the playing channel goes on";
    bsim::clearResults();

    // An emergency service id below 1 names no service, but the warning
    // still stands: nothing is tuned, the watched full-seg service gets the
    // warning's fixed full-seg mode (full-seg priority) and the notice shows.
    QSignalSpy ews(rig.engine.get(), SIGNAL(sendEwsNotifyMessage(QString)));
    data()->setSegMode(2);
    bsim::clearCalls();
    rig.engine->startEWS(0);
    EXPECT_EQ(ews.count(), 1);
    EXPECT_EQ(data()->getSegMode(), 4);
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    EXPECT_EQ(data()->getCurrSegType(), 0);

    // A station search the player refuses leaves no timer and keeps polling.
    bsim::setResult("startHandover", -1);
    QSignalSpy started(rig.engine.get(), SIGNAL(sendStartSearch()));
    QSignalSpy stoppedSearch(rig.engine.get(), SIGNAL(sendStopSearch()));
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    // Announced before the engine is asked; its refusal ends it.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(stoppedSearch.count(), 1);
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_TRUE(rig.engine->isPolling());
    EXPECT_TRUE(rig.engine->enableSetChannel());
    bsim::clearResults();

    // A scan the player refuses restores tuning and the service; the power
    // key still powers off.
    bsim::clearCalls();
    bsim::setResult("search", -1);
    QSignalSpy scan(rig.engine.get(), SIGNAL(sendStartScan()));
    QSignalSpy stop(rig.engine.get(), SIGNAL(sendStopScan()));
    rig.engine->execScan(false);
    ASSERT_TRUE(launcher_test::engineSettled());
    EXPECT_EQ(scan.count(), 1) << "announced before the engine is asked";
    EXPECT_EQ(stop.count(), 1) << "and ended by its refusal";
    EXPECT_TRUE(rig.engine->enableSetChannel());
    bsim::clearResults();
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChannel("), 1) << "the current channel again";
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    rig.engine->execPower();
    EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
}

TEST(TuningEndToEnd, CancellingAHandoverForAUserTuneTunesOnce)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QSignalSpy started(rig.engine.get(), SIGNAL(sendStartSearch()));
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    ASSERT_EQ(started.count(), 1);
    ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->handoverRunning());
    bsim::clearCalls();
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("stopHandover("), 1);
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_EQ(data()->getCurrRemoconID(), 4);
    EXPECT_FALSE(rig.engine->handoverTimerActive());
}

// POWER while a channel change waits for its tune (the live-TV screen's
// 100 ms): the power-off takes the pending tune with it, and a tune that
// comes all the same is refused by the engine, never made on the released
// player. The tune timer is held open by the test, so POWER always comes
// while it is pending; then it is let run.
TEST(TuningEndToEnd, PowerWhileATuneIsPendingLeavesNoTuneForTheReleasedPlayer)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QObject* player = rig.engine->qmlChild("playerMain");
    QObject* timer = rig.engine->qmlChild("tuneTimer");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(timer, nullptr);
    auto openScreen = [&](const char* key, const char* screen) {
        QObject* s = rig.engine->qmlChild(screen);
        rig.launcher->send(key);
        return s != nullptr && waitUntil([&] { return s->property("visible").toBool(); });
    };
    const struct {
        const char* name;
        std::function<bool()> select;
    } cases[] = {
        {"CH_UP", [&] { return rig.launcher->send("key 14"), true; }},
        {"CH_DOWN", [&] { return rig.launcher->send("key 15"), true; }},
        {"NUM_5", [&] { return rig.launcher->send("key 4"), true; }},
        {"station list row",
         [&] {
             return openScreen("key 16", "stationListMain") &&
                    QMetaObject::invokeMethod(rig.engine->qmlChild("stationListMain"), "selectRow",
                                              Q_ARG(QVariant, QVariant(1)));
         }},
        {"CH_UP in the guide", [&] { return openScreen("key 18", "epgListMain") && (rig.launcher->send("key 14"), true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(data()->getCurrRemoconID(), 1) << "each case starts on the remembered channel";
        const int interval = timer->property("interval").toInt();
        timer->setProperty("interval", 600000);
        QSignalSpy change(rig.engine.get(), SIGNAL(sendChangeChannel(int, int, int, int, QString, bool, bool)));
        ASSERT_TRUE(c.select());
        ASSERT_TRUE(waitUntil([&] { return change.count() >= 1; })) << "the change is announced";
        ASSERT_TRUE(timer->property("running").toBool()) << "its tune waits";
        bsim::clearCalls();

        rig.launcher->send("key 35");
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        EXPECT_FALSE(timer->property("running").toBool()) << "the power-off drops the pending tune";
        // Let the timer run, and make its tune as if it had fired at once.
        timer->setProperty("interval", interval);
        EXPECT_TRUE(waitUntil([&] { return !timer->property("running").toBool(); }));
        QMetaObject::invokeMethod(player, "tuneChannel");
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.playerCalls("setChannel("), 0);
        EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
        const std::vector<std::string> calls = bsim::calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "release()") << "nothing reaches the engine after its release";
        EXPECT_NE(player->property("state").toString(), QString("ChangeChannel"));

        // Powered on again, the remembered channel plays: the dropped change
        // was never tuned.
        rig.launcher->send("key 35");
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(data()->getCurrRemoconID(), 1);
        EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    }
}

// A power-off by another way than the power key (the launcher's power-down)
// ends what waits on the player: the supervision of a handover, the
// video-error watchdog, the poll and a channel request held behind the
// search. A handover timer that fires all the same neither cancels on nor
// tunes the released player, and the next power-on tunes the remembered
// channel, not the request.
TEST(TuningEndToEnd, APowerOffEndsTheWorkThatWaitsOnThePlayer)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(bsim::holdEvent(32));  // the search finds its relay only after the power-off
    bsim::setResult("stopHandover", -1);  // and cannot be cancelled
    QSignalSpy started(rig.engine.get(), SIGNAL(sendStartSearch()));
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    ASSERT_EQ(started.count(), 1);
    ASSERT_TRUE(rig.engine->handoverTimerActive());
    ASSERT_TRUE(rig.engine->videoErrorWatchdogActive());
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    ASSERT_TRUE(launcher_test::engineSettled()) << "the player refuses the search's stop";
    ASSERT_TRUE(rig.engine->bufferedRequest());
    bsim::clearCalls();

    rig.launcher->send("powerdown");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_FALSE(rig.engine->videoErrorWatchdogActive());
    EXPECT_FALSE(rig.engine->isPolling());
    EXPECT_FALSE(rig.engine->bufferedRequest());
    EXPECT_FALSE(KvrOzbFSegPlayer::getInstance()->handoverRunning()) << "the release ended the handover";
    rig.engine->expireHandoverTimer();
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
    const std::vector<std::string> calls = bsim::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "release()") << "nothing reaches the engine after its release";

    bsim::clearResults();
    bsim::clearCalls();
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    EXPECT_EQ(rig.playerCalls("setChannel("), 1) << "the remembered channel only";
}

// The launcher stops the service while a station search runs that the
// player will not cancel: the search ends with the service (its panel, its
// supervision, the channel request held behind it), what it still reports
// tunes nothing, and POWER powers off at once and on again to live TV.
TEST(TuningEndToEnd, AStopOfTheServiceEndsARunningSearchAndItsLateResultsTuneNothing)
{
    RigOptions options;
    options.scenarioExtra += "timing handover=600000\n";  // the search finds nothing by itself
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    QObject* player = rig.engine->qmlChild("playerMain");
    ASSERT_NE(player, nullptr);
    // The channel is on air (its video output taken) before the search.
    ASSERT_TRUE(waitUntil([&] { return player->property("state").toString() == "Normal"; }));
    bsim::setResult("stopHandover", -1);
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(rig.engine->handoverTimerActive());
    EXPECT_EQ(rig.engine->changeChannel(4, 1), 0);
    ASSERT_TRUE(launcher_test::engineSettled()) << "the player refuses the search's stop";
    ASSERT_TRUE(rig.engine->bufferedRequest());
    ASSERT_TRUE(waitUntil([&] { return player->property("state").toString() == "RelaySearch"; }));
    QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));

    rig.engine->AppReqStartStopPlay(0);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_TRUE(rig.engine->enableSetChannel());
    EXPECT_FALSE(rig.engine->bufferedRequest());
    EXPECT_FALSE(rig.engine->getStartServiceDone());
    EXPECT_TRUE(waitUntil([&] { return player->property("state").toString() == "Normal"; }));

    // The search reports late: the relay found and the AV start there, a
    // two-stream failure, a failed search.
    bsim::clearResults();
    bsim::clearCalls();
    holvik_test::SignalCount changed(KvrOzbFSegPlayer::getInstance(), &KvrOzbFSegPlayer::notifyChannelChanged);
    ASSERT_TRUE(bsim::injectEvent(32, 1, bsim::channelIndex(34)));
    ASSERT_TRUE(bsim::injectEvent(48, 0, 0, {34, 0x7f10, 0xe100, 0, 0, 0, 0}));
    ASSERT_TRUE(bsim::waitIdle());
    // Counted behind the engine's own queued slots, which have run by then.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    rig.engine->onNotify2TsHandoverResult(-1);
    rig.engine->onNotifyHandoverComplete(false, -1, -1, 0);
    EXPECT_EQ(rig.playerCalls("setChannel("), 0);
    EXPECT_EQ(data()->getCurrChannelNumber(), bsim::channelIndex(20)) << "nothing taken over";
    EXPECT_FALSE(rig.engine->isPolling());

    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released)) << "POWER powers off at once";
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "and on again";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
}

// The launcher's power-down in the middle of a scan shows what the power key
// shows: the cover over every screen, the scan's panel under it; the next
// power-on returns to live TV without the panel.
TEST(TuningEndToEnd, ALaunchersPowerDownDuringAScanShowsThePowerOffScreen)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QObject* root = rig.engine->qmlRoot();
    QObject* player = rig.engine->qmlChild("playerMain");
    QObject* cover = rig.engine->qmlChild("mainBackground");
    ASSERT_NE(cover, nullptr);
    ASSERT_NE(player, nullptr);
    auto* systemInfo = rig.qml->rootContext()->contextProperty("systemInfo").value<QObject*>();
    ASSERT_NE(systemInfo, nullptr);
    const int top = systemInfo->property("windowZ_max").toInt();

    // The power key's cover.
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_TRUE(waitUntil([&] { return cover->property("visible").toBool(); }));
    EXPECT_EQ(cover->property("z").toInt(), top);
    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_LT(cover->property("z").toInt(), top);

    ASSERT_TRUE(bsim::holdEvent(2));  // the scan is still running at the power-down
    rig.engine->execScan(false);
    ASSERT_TRUE(waitUntil([&] { return player->property("state").toString() == "Scan"; }));
    rig.launcher->send("powerdown");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
    EXPECT_FALSE(root->property("bPowerOn").toBool());
    EXPECT_TRUE(waitUntil([&] { return cover->property("visible").toBool(); }));
    EXPECT_EQ(cover->property("z").toInt(), top) << "the cover is over the scan's panel";

    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_FALSE(root->property("isScanning").toBool());
    EXPECT_TRUE(waitUntil([&] { return player->property("state").toString() == "Normal"; }))
        << "live TV after the channel banner";
}

// An engine that reports the end of a call's work before the call returns,
// as a board's may: the application must not hold what the listener needs
// while it is inside the call. Each step ends as it should and a key after it
// is answered at once.
TEST(TuningEndToEnd, AnEngineThatReportsBeforeReturningLeavesTheKeysAnswered)
{
    RigOptions options;
    options.scenarioExtra += "timing background=100\n"
                             "early prepare search searchCancel setChannel startHandover startHandover2TS\n";
    TuningRig rig(options);
    auto keyAnswered = [&] {
        const bool muted = data()->getAudioMute();
        rig.launcher->send("key 32");  // MUTE
        return waitUntil([&] { return data()->getAudioMute() != muted; });
    };
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));

    ASSERT_TRUE(rig.initialScan());
    EXPECT_TRUE(keyAnswered()) << "after the initial scan";

    rig.launcher->send("key 14");  // CH_UP
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 4; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_TRUE(keyAnswered()) << "after CH_UP";

    // A station search from R1 that hands over to its relay on 34.
    EXPECT_EQ(rig.engine->changeChannel(1, 1), 0);
    ASSERT_TRUE(rig.waitTuned());
    rig.engine->execStationSearch();
    ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrChannelNumber() == bsim::channelIndex(34) && !rig.engine->handoverTimerActive(); }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_TRUE(keyAnswered()) << "after the station search";

    const struct {
        const char* name;
        std::function<void()> start;
    } scans[] = {
        {"full scan", [&] { rig.engine->execScan(false); }},
        {"additional scan", [&] { rig.engine->execAdditionalScan(false); }},
    };
    for (const auto& c : scans) {
        SCOPED_TRACE(c.name);
        const int before = complete.count();
        c.start();
        ASSERT_TRUE(waitUntil([&] { return complete.count() == before + 1; }));
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_TRUE(keyAnswered());
    }

    // The scans brought R1 back on 20: the background search finds its relay
    // better received, and the two-stream handover goes there.
    ASSERT_EQ(data()->getCurrChannelNumber(), bsim::channelIndex(20));
    QSignalSpy result(rig.engine.get(), SIGNAL(sendHandoverResult(int)));
    rig.engine->execBackgroundSearchChange(1);
    ASSERT_TRUE(waitUntil([&] { return result.count() >= 1 && data()->getCurrChannelNumber() == bsim::channelIndex(34); }));
    rig.engine->execBackgroundSearchChange(0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(result[0].at(0).toInt(), 0);
    EXPECT_TRUE(keyAnswered()) << "after the two-stream handover";
}

// After a station search hands over to the relay, the engine's channel table
// has the station on the relay's channel, and the viewer stays where he was:
// the status bar keeps the channel number, the station keeps its row, and
// channel-up goes on to the next station.
TEST(TuningEndToEnd, AHandoverToARelayKeepsTheStationsPlaceInTheList)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_EQ(data()->getCurrRemoconID(), 1);
    ASSERT_EQ(data()->getCurrStationIndex(), 0);
    // The status bar's channel: the key's number picture and the UHF box.
    QObject* number = rig.engine->qmlChild("channelNumber");
    QObject* uhf = rig.engine->qmlChild("uhfChannel");
    ASSERT_NE(number, nullptr);
    ASSERT_NE(uhf, nullptr);
    auto statusShows = [&](int remoconID, int uhfChannel) {
        return number->property("source").toString().endsWith("01_screen_num" + QString::number(remoconID) + ".png") &&
               uhf->property("text").toString() == QString::number(uhfChannel);
    };
    QSignalSpy updates(rig.engine->jobThread(), SIGNAL(sendChannelUpdateMode(int, int)));
    const int mode = data()->getMode();
    auto firstStationChannel = [&] {
        StationItem* st = rig.engine->lists()->getStationItemByProxyIndex(mode, 0);
        return st != nullptr ? st->ChannelNumber : -1;
    };

    rig.engine->execStationSearch();
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrChannelNumber() == bsim::channelIndex(34) && !rig.engine->handoverTimerActive(); }));
    ASSERT_TRUE(rig.waitTuned());
    // The channel update the engine reports, then the whole list once more.
    ASSERT_TRUE(waitUntil([&] { return updates.count() >= 2; })) << updates.count() << " updates";
    EXPECT_EQ(firstStationChannel(), bsim::channelIndex(34)) << "the list follows the engine's table";
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
    EXPECT_EQ(data()->getCurrStationIndex(), 0);
    EXPECT_EQ(data()->getCurrChName(), QString("TV Aurora"));
    EXPECT_EQ(rig.engine->getStationListCount(), 4);
    EXPECT_TRUE(statusShows(1, 34)) << "the status bar keeps the channel number: "
                                    << number->property("source").toString().toStdString() << ", UHF "
                                    << uhf->property("text").toString().toStdString();

    bsim::clearCalls();
    rig.launcher->send("key 14");  // CH_UP
    ASSERT_TRUE(rig.waitCalls("setChannel(", 1));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 4) << "the next station, not the relay again";
    EXPECT_EQ(data()->getCurrStationIndex(), 1);
    EXPECT_TRUE(statusShows(4, 24));
}

TEST(TuningEndToEnd, ScanStopAndRescanAndHomeListRestore)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    rig.launcher->send("key 14");
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 4; }));
    ASSERT_TRUE(rig.waitTuned());

    // An additional scan returns to the watched channel.
    QSignalSpy additional(rig.engine.get(), SIGNAL(sendAdditionalScan()));
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    bsim::clearCalls();
    rig.engine->execAdditionalScan(false);
    EXPECT_EQ(additional.count(), 1);
    EXPECT_FALSE(rig.engine->isPolling());
    rig.engine->execStopScan(0);  // not a full scan: nothing stops
    EXPECT_EQ(rig.playerCalls("searchCancel("), 0);
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 4);

    // A refresh scan stopped by the user completes and tunes the first station.
    QSignalSpy refresh(rig.engine.get(), SIGNAL(sendRefreshScan()));
    ASSERT_TRUE(bsim::holdEvent(2));  // the scan is still running when it is stopped
    bsim::clearCalls();
    rig.engine->execScan(true);
    EXPECT_EQ(refresh.count(), 1);
    ASSERT_TRUE(rig.waitCalls("search(", 1));
    rig.engine->execStopScan();
    EXPECT_TRUE(rig.waitCalls("searchCancel(", 1));
    bsim::releaseEvents();
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 2; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 1);

    // The home list: restored and the remembered channel tuned again; a
    // second request within 500 ms is ignored.
    bsim::clearCalls();
    rig.engine->execHomeList();
    rig.engine->execHomeList();
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(rig.playerCalls("setChLogEpgDb_OpenClose(0"), 1);
}

// Each scan is announced by its own signal, which names it on the scan
// screen: the home list's refresh only when the backup comes with the
// refresh; the all-channel scan that backs the list up too, and an
// additional scan with the backup, keep their own names.
TEST(TuningEndToEnd, EachScanIsAnnouncedByItsOwnTitle)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    const char* signalNames[] = {SIGNAL(sendInitScan()), SIGNAL(sendRefreshScan()), SIGNAL(sendStartScan()),
                                 SIGNAL(sendAdditionalScan())};
    enum { Initial, Refresh, All, Additional };
    const struct {
        const char* name;
        std::function<void()> start;
        int announced;
    } scans[] = {
        {"refresh", [&] { rig.engine->execScan(true, true); }, Refresh},
        {"all channels with the backup", [&] { rig.engine->execScan(true, false); }, All},
        {"all channels", [&] { rig.engine->execScan(false); }, All},
        {"additional with the backup", [&] { rig.engine->execAdditionalScan(true); }, Additional},
        {"additional", [&] { rig.engine->execAdditionalScan(false); }, Additional},
        {"initial", [&] { rig.engine->execInitScan(); }, Initial},
    };
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    for (const auto& c : scans) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* name : signalNames)
            spies.push_back(std::make_unique<QSignalSpy>(rig.engine.get(), name));
        const int before = complete.count();
        c.start();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(spies[i]->count(), i == c.announced ? 1 : 0) << signalNames[i];
        ASSERT_TRUE(waitUntil([&] { return complete.count() == before + 1; }));
        ASSERT_TRUE(rig.waitTuned());
    }
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int> serviceIDs(const std::string& path)
{
    std::vector<bsim::ChannelRow> rows;
    bsim::readChannelDatabase(path, &rows);
    std::vector<int> ids;
    for (const bsim::ChannelRow& r : rows)
        ids.push_back(r.serviceID);
    return ids;
}

enum class HomeList { Saved, Empty, Missing, Damaged };

struct HomeListCase {
    const char* name;
    HomeList home;
    bool copyFails = false;  // the copy's own file name is taken by a folder
};

void PrintTo(const HomeListCase& c, std::ostream* os)
{
    *os << c.name;
}

class HomeListKey : public ::testing::TestWithParam<HomeListCase>
{
};

// The remote's HOME_LIST key restores a saved home list over the drive list
// and leaves every list as it was when there is none to restore or the copy
// fails; in each case the guide of the tuned service fills afterwards.
TEST_P(HomeListKey, RestoresASavedListAndTheGuideFillsAfterwards)
{
    const HomeList home = GetParam().home;
    const bool tries = home == HomeList::Saved;
    const bool restores = tries && !GetParam().copyFails;
    RigOptions options;
    // Canal Vale (remote key 5), the last service of the scenario, has a guide.
    options.scenarioExtra += "event +0 0:00 24:00 Vale Hoje | Programacao do dia\n"
                             "event +1 0:00 24:00 Vale Amanha\n";
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    rig.launcher->send("key 4");  // NUM_5
    ASSERT_TRUE(waitUntil([&] { return data()->getCurrRemoconID() == 5; }));
    ASSERT_TRUE(rig.waitTuned());
    ASSERT_EQ(rig.engine->getStationListCount(), 4);

    const std::string homeDb = bsim::channelDirectory() + "/ISDBT0.db";
    const std::string driveDb = bsim::channelDirectory() + "/ISDBT1.db";
    std::vector<bsim::ChannelRow> driveRows;
    ASSERT_TRUE(bsim::readChannelDatabase(driveDb, &driveRows));
    std::vector<bsim::ChannelRow> homeRows;
    for (const bsim::ChannelRow& r : driveRows)
        if (r.remoconID != 4)
            homeRows.push_back(r);
    switch (home) {
    case HomeList::Saved: ASSERT_TRUE(bsim::writeChannelDatabase(homeDb, homeRows)); break;
    case HomeList::Empty: ASSERT_TRUE(bsim::writeChannelDatabase(homeDb, {})); break;
    case HomeList::Missing: ASSERT_EQ(std::remove(homeDb.c_str()), 0); break;
    case HomeList::Damaged:
        std::ofstream(homeDb, std::ios::binary | std::ios::trunc) << "not a database";
        break;
    }
    if (GetParam().copyFails) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(driveDb + ".part/taken")));
    }
    // The user's own key for a station of the list in use.
    const QString userKey = data()->getMode() == 0 ? "home_remoconID_3" : "drive_remoconID_3";
    {
        // The store reads its file once: written as a hand would, then read
        // again; the service on air, which the file does not keep, stays.
        ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
        const std::string path = rig.root.path("/home/root/isdbt/settings.ini");
        ASSERT_FALSE(holvik_test::iniValue(path, userKey.toStdString()));
        std::string text = holvik_test::readFile(path);
        const size_t general = text.find("[General]\n");
        ASSERT_NE(general, std::string::npos);
        text.insert(general + std::strlen("[General]\n"), userKey.toStdString() + "=6\n");
        holvik_test::writeFile(path, text);
    }
    const int onAirChannel = data()->getCurrChannelNumber(), onAirService = data()->getCurrServiceID();
    data()->reopen();
    data()->setCurrChannelNumber(onAirChannel);
    data()->setCurrServiceID(onAirService);
    const std::string homeBefore = fileBytes(homeDb);
    const std::string driveBefore = fileBytes(driveDb);

    bsim::clearCalls();
    rig.launcher->send("key 17");  // HOME_LIST
    if (tries) {
        ASSERT_TRUE(rig.waitCalls("setChannel(", 1));
        ASSERT_TRUE(rig.waitTuned());
    }
    rig.launcher->send("key 18");  // EPG, handled after HOME_LIST
    ASSERT_TRUE(waitUntil([&] { return rig.engine->currentScreen() == "ISDBtEpgListMain"; }));

    if (restores) {
        EXPECT_EQ(serviceIDs(driveDb), serviceIDs(homeDb)) << "the home list is the drive list again";
        EXPECT_EQ(rig.engine->getStationListCount(), 2);
        EXPECT_EQ(stored(rig, userKey.toUtf8().constData()), -1) << "the keys went with the list replaced";
    } else {
        EXPECT_TRUE(fileBytes(driveDb) == driveBefore) << "nothing restored: the drive list is kept";
        EXPECT_EQ(rig.engine->getStationListCount(), 4);
        EXPECT_EQ(stored(rig, userKey.toUtf8().constData()), 6) << "and the user's keys with it";
    }
    EXPECT_EQ(rig.playerCalls("setChLogEpgDb_OpenClose(0"), tries ? 1 : 0);
    EXPECT_EQ(rig.playerCalls("setChLogEpgDb_OpenClose(1"), tries ? 1 : 0);
    EXPECT_TRUE(fileBytes(homeDb) == homeBefore) << "the home list itself is never changed";
    EXPECT_EQ(std::ifstream(homeDb).good(), home != HomeList::Missing);
    EXPECT_EQ(data()->getCurrRemoconID(), 5);
    EXPECT_TRUE(waitUntil([&] { return rig.engine->getEpgListCount() >= 2; })) << "the guide of Canal Vale fills";
}

INSTANTIATE_TEST_SUITE_P(TuningEndToEnd, HomeListKey,
                         ::testing::Values(HomeListCase{"Saved", HomeList::Saved},
                                           HomeListCase{"Empty", HomeList::Empty},
                                           HomeListCase{"Missing", HomeList::Missing},
                                           HomeListCase{"NotADatabase", HomeList::Damaged},
                                           HomeListCase{"CopyFails", HomeList::Saved, true}),
                         [](const ::testing::TestParamInfo<HomeListCase>& info) { return info.param.name; });

TEST(TuningEndToEnd, AScanStartedWhileTheLastCompletionIsPendingCancelsThatCompletion)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
    QSignalSpy start(rig.engine.get(), SIGNAL(sendStartScan()));
    rig.engine->execScan(false);
    ASSERT_TRUE(waitUntil([&] { return rig.engine->scanCompletePending(); }));
    rig.engine->execScan(false);
    EXPECT_EQ(start.count(), 2);
    EXPECT_FALSE(rig.engine->scanCompletePending());
    ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(complete.count(), 1) << "one completion for two scans";
    EXPECT_EQ(data()->getCurrRemoconID(), 1);
}

TEST(TuningEndToEnd, EngineeringThresholdSettersStoreOnlyChangedValues)
{
    TuningRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ThresholdItem* th = ThresholdItem::getInstance();
    QSignalSpy level(th, SIGNAL(notifyCnrLevelAuto1toFChanged(float)));
    QSignalSpy count(th, SIGNAL(notifyCountOpFAutoFto1Changed(int)));
    EXPECT_FLOAT_EQ(th->getCnrLevelAuto1toF(), 15.5f);
    rig.engine->setEngAuto1toF(0, 160);
    rig.engine->setEngAuto1toF(0, 160);
    EXPECT_FLOAT_EQ(th->getCnrLevelAuto1toF(), 16.0f);
    EXPECT_EQ(level.count(), 1);
    rig.engine->setEngOpFAutoFto1(2, 7);
    rig.engine->setEngOpFAutoFto1(2, 7);
    rig.engine->setEngOpFAutoFto1(3, 9);  // no such field
    EXPECT_EQ(th->getCountOpFAutoFto1(), 7);
    EXPECT_EQ(count.count(), 1);
    rig.engine->setEngOp1AutoFto1(1, 4);
    EXPECT_EQ(th->getPeriodOp1AutoFto1(), 4);
    rig.engine->setEngAutoFto1(0, 1);
    EXPECT_EQ(th->getPerSignAutoFto1(), 1);
}

TEST(TuningEndToEnd, MissingServicesFallBackToSubChannelOneAndToTheOtherSegment)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QSignalSpy notify(rig.engine.get(), SIGNAL(sendNotifyMesssage(QString)));

    // 5-2 does not exist: 5-1 is tuned.
    EXPECT_EQ(rig.engine->changeChannel(5, 2), 0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 5);
    EXPECT_EQ(data()->getCurrDispSubChannel(), 1);
    EXPECT_TRUE(rig.engine->isCurrentChannel(5, 1));
    EXPECT_FALSE(rig.engine->isCurrentChannel(5, 2));
    EXPECT_EQ(notify.count(), 0);

    // Fixed one-seg on a full-seg-only channel: full-seg, with the notice.
    rig.engine->execSegModeChange(1);
    ASSERT_EQ(data()->getSegMode(), 1);
    EXPECT_EQ(rig.engine->changeChannel(1, 1), 0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrSegType(), 1) << "R1 has its one-seg service";
    EXPECT_EQ(notify.count(), 0);
    EXPECT_EQ(rig.engine->changeChannel(5, 1), 0);
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrSegType(), 0);
    EXPECT_EQ(notify.count(), 1);

    // No service at all: refused with the failure signal.
    QSignalSpy fail(rig.engine.get(), SIGNAL(sendChangeChannelFail()));
    EXPECT_EQ(rig.engine->changeChannel(9, 1), -1);
    EXPECT_EQ(fail.count(), 1);
    EXPECT_EQ(rig.engine->changeChannel(0, 1), -1);
    EXPECT_EQ(data()->getCurrRemoconID(), 5);
}

TEST(TuningEndToEnd, ChannelInfoClockRunsFreeWithoutChannelsAndFollowsTheBroadcastWithThem)
{
    TuningRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    // No channels yet: the clock counts on by itself, past midnight too.
    ASSERT_EQ(data()->getCurrChannelListCnt(), 0);
    rig.engine->setClock(60000, 86399);
    rig.engine->channelInfoUpdateTimerHandler();
    EXPECT_EQ(rig.engine->clockDate(), 60001);
    EXPECT_EQ(rig.engine->clockSeconds(), 0);
    EXPECT_EQ(data()->getCurrStrTime(), QString("00:00"));
    // A date from a stream without time is not published.
    rig.engine->setClock(51000, 100);
    data()->setCurrStrTime(QString("--"));
    rig.engine->channelInfoUpdateTimerHandler();
    EXPECT_EQ(data()->getCurrStrTime(), QString("--"));

    // With channels it takes the broadcast time (the stand-in's is now),
    // read on the engine call lane.
    ASSERT_TRUE(rig.initialScan());
    rig.engine->setClock(0, 0);
    rig.engine->channelInfoUpdateTimerHandler();
    ASSERT_TRUE(launcher_test::engineSettled());
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 expected = (now.date().toJulianDay() - 2400001) * 86400 + now.time().msecsSinceStartOfDay() / 1000;
    const qint64 clock = static_cast<qint64>(rig.engine->clockDate()) * 86400 + rig.engine->clockSeconds();
    EXPECT_NEAR(static_cast<double>(clock), static_cast<double>(expected), 5.0);

    // A reading the player refuses (a call is inside the engine) or fails
    // is no time: the clock runs on by itself instead of falling to date 0.
    const struct {
        const char* name;
        bool busy;
    } refused[] = {{"a call inside the engine", true}, {"the reading fails", false}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig.waitTuned());
        if (c.busy) {
            bsim::holdNextCall("setChannel");
            EXPECT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
            ASSERT_TRUE(bsim::waitCallHeld("setChannel", 20000));
            // A reading taken before the tune went in is the last one.
            QCoreApplication::sendPostedEvents();
        } else {
            bsim::setResult("getCurrentDateTime", -1);
            ASSERT_TRUE(launcher_test::engineSettled());
            rig.engine->channelInfoUpdateTimerHandler();
            ASSERT_TRUE(launcher_test::engineSettled());
        }
        // The readings that came before this second are taken.
        rig.engine->channelInfoUpdateTimerHandler();
        rig.engine->setClock(60000, 100);
        rig.engine->channelInfoUpdateTimerHandler();
        EXPECT_EQ(rig.engine->clockDate(), 60000);
        EXPECT_EQ(rig.engine->clockSeconds(), 101);
        bsim::releaseCalls();
        bsim::clearResults();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tuning_test::guiApp();
    return RUN_ALL_TESTS();
}
