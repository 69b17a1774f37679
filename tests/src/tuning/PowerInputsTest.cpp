// Every input other than the remote's keys asks the one power state as it
// acts: touches as they reach the view and their release, a held key's
// repeats, the launcher's requests, the antenna's events. A box going off,
// off or starting takes none of them, and a power-off ends what a viewer
// could not end on an off box (a held key, the engineering overlay).

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ISDBtDbusManager.h"
#include "ShellWorker.h"
#include "TuningRig.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using launcher_test::engineSettled;
using launcher_test::waitUntil;
using tuning_test::TuningRig;

// What reaches the view from the launcher's keys and touches: mouse
// presses, key releases (it lets everything through).
class AtView : public QObject
{
public:
    explicit AtView(QQuickView* view) { view->installEventFilter(this); }
    int mousePresses = 0;
    std::vector<int> keyReleases;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++mousePresses;
        else if (event->type() == QEvent::KeyRelease)
            keyReleases.push_back(static_cast<QKeyEvent*>(event)->key());
        return QObject::eventFilter(watched, event);
    }
};

// The first-scan prompt's start button, in the launcher's touch
// coordinates (the view's, one to one).
QPoint startButton(TuningRig& rig)
{
    auto* button = qobject_cast<QQuickItem*>(rig.engine->qmlChild("startButton"));
    if (button == nullptr || !button->isVisible())
        return QPoint();
    return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
}

QString touchAt(const QPoint& p)
{
    return QStringLiteral("touch %1 %2").arg(p.x()).arg(p.y());
}

// Every touch taken has had its release posted and delivered.
bool touchesDone(TuningRig& rig)
{
    const bool done = waitUntil([&] { return !rig.engine->touchReleasePending(); }, 10000);
    QCoreApplication::sendPostedEvents();
    return done;
}

// A call of `method` is held in the engine; the screen thread's events run
// meanwhile (what posts the call may need them).
bool held(const char* method)
{
    return waitUntil([method] { return bsim::waitCallHeld(method, 0); }, 10000);
}

int recorded(TuningRig& rig, const std::string& command)
{
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
    const std::vector<std::string> commands = rig.root.recordedCommands();
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
        return c.rfind(command, 0) == 0;
    }));
}

// POWER and a touch on the first-scan prompt in one read of the bus: POWER
// waits in the courier as the touch arrives, and acts before it reaches
// the view. The release is held (a slow engine), so the box is still going
// off when the touch's release comes 100 ms later: the touch starts no
// scan. The same touch on the box on does.
TEST(PowerInputs, PowerAndATouchInOneReadOnTheFirstScanPromptStartNoScan)
{
    TuningRig rig;  // never scanned: the prompt shows
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    const QPoint start = startButton(rig);
    ASSERT_FALSE(start.isNull()) << "no first-scan prompt";
    rig.engine->setReleaseWaitMs(60000);
    QSignalSpy announced(rig.engine.get(), SIGNAL(sendInitScan()));
    bsim::clearCalls();
    bsim::holdNextCall("release");
    ISDBtDbusManager* bus = rig.engine->dbusManager();
    bus->keyReceive(ISDBtDbusManager::KeyPress, 35);
    bus->keyReceive(ISDBtDbusManager::KeyRelease, 35);
    bus->touchPosition(start.x(), start.y());
    ASSERT_TRUE(held("release")) << "POWER did not act";
    ASSERT_TRUE(touchesDone(rig));
    EXPECT_EQ(announced.count(), 0) << "the first scan was announced on a box going off";
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(rig.playerCalls("search("), 0);
    EXPECT_FALSE(ISDBtDataManager::getInstance()->getInitialized());

    rig.launcher->send("key 35");
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    rig.launcher->send(touchAt(start));
    EXPECT_TRUE(rig.waitCalls("search(", 1)) << "the touch does not hit the start button";
    EXPECT_TRUE(rig.waitTuned());
}

// Touches on the first-scan prompt while the player prepares: no touch
// reaches the view and no scan starts (a scan then found no player, stored
// the first scan as done and left a box without channels). Once prepared,
// the prompt's touch scans and finds the stations.
TEST(PowerInputs, TouchesWhileTheBoxStartsReachNothing)
{
    tuning_test::RigOptions o;
    o.scenarioExtra += "timing prepare=600000\n";  // prepared when the test says
    TuningRig rig(o);
    ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    const QPoint start = startButton(rig);
    ASSERT_FALSE(start.isNull()) << "no first-scan prompt";
    AtView atView(rig.engine->view());
    QSignalSpy announced(rig.engine.get(), SIGNAL(sendInitScan()));
    for (int i = 0; i < 3; ++i)
        rig.launcher->send(touchAt(start));
    ASSERT_TRUE(rig.answersAlive()) << "the touches were taken";
    ASSERT_TRUE(touchesDone(rig));
    ASSERT_EQ(rig.engine->getOzbState(), ISDBtAppEngine::Preparing);
    EXPECT_EQ(atView.mousePresses, 0) << "a touch reached the view of a box starting";
    // Nor does the scan itself start, however it is asked for.
    rig.engine->execInitScan();
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(rig.playerCalls("search("), 0);

    ASSERT_TRUE(waitUntil([] { return bsim::injectEvent(1, 0, 0); }));
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    rig.launcher->send(touchAt(start));
    ASSERT_TRUE(rig.waitTuned()) << "the prompt's touch did not scan";
    EXPECT_TRUE(ISDBtDataManager::getInstance()->getInitialized());
    EXPECT_GT(rig.engine->getStationListCount(), 0);
}

// A volume key held across the cable's or the launcher's power-off: the
// view's repeats end with the power-off, a repeat on its way steps nothing
// (each step sets the mixer and saves the settings), and the key's
// release, which the view's pressed state waits for, still reaches it.
// The release of the player is held, so the box is going off meanwhile.
TEST(PowerInputs, AHeldVolumeKeyStepsNoMoreOnceTheBoxGoesOff)
{
    const struct {
        const char* name;
        const char* off;
    } cases[] = {{"the cable unplugged", "hpd 0"}, {"the launcher's power-down", "powerdown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tuning_test::RigOptions o;
        o.settings += "audioLevel=2\n";
        TuningRig rig(o);
        ASSERT_TRUE(rig.initialScan());
        rig.engine->setReleaseWaitMs(60000);
        QObject* repeats = rig.engine->qmlChild("longKeyTimer");
        ASSERT_NE(repeats, nullptr);
        AtView atView(rig.engine->view());
        QSignalSpy steps(ISDBtDataManager::getInstance(), SIGNAL(notifyAudioLevelChanged(int)));
        rig.launcher->send("press 12");
        ASSERT_TRUE(waitUntil([&] { return steps.count() >= 2; })) << "the held key does not repeat";
        ASSERT_TRUE(repeats->property("running").toBool());

        bsim::holdNextCall("release");
        rig.launcher->send(c.off);
        ASSERT_TRUE(held("release")) << "the box does not go off";
        ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
        rig.root.clearRecordedCommands();
        const int stepsBefore = steps.count();
        EXPECT_FALSE(repeats->property("running").toBool()) << "the held key still repeats";
        rig.engine->execChangeAudioLevel(true);  // a repeat on its way
        EXPECT_EQ(steps.count(), stepsBefore) << "a step on a box going off";
        rig.launcher->send("release 12");
        EXPECT_TRUE(waitUntil([&] {
            return std::count(atView.keyReleases.begin(), atView.keyReleases.end(), Qt::Key_BracketRight) == 1;
        }, 10000)) << "the release of the held key did not reach the view";

        bsim::releaseCalls();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(steps.count(), stepsBefore);
        EXPECT_EQ(recorded(rig, "amixer"), 0) << "the mixer was set while the box went off";
    }
}

// The launcher's scan, guide and service requests on a box that is off,
// going off (POWER waits for a tune held in the engine) or starting (its
// prepare held): nothing is announced, no screen opens, nothing enters the
// engine, and the box ends where it was going.
TEST(PowerInputs, LauncherRequestsActOnlyOnABoxThatIsOn)
{
    enum State { Off, GoingOff, Starting };
    const struct {
        const char* name;
        State state;
    } cases[] = {{"off", Off}, {"going off behind a tune", GoingOff}, {"starting", Starting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        ASSERT_TRUE(engineSettled());
        rig.engine->setReleaseWaitMs(60000);
        if (c.state == Off) {
            rig.launcher->send("powerdown");
            ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
        } else if (c.state == GoingOff) {
            bsim::holdNextCall("setChannel");
            ASSERT_EQ(rig.engine->changeChannel(rig.otherStation(), 1), 0);
            ASSERT_TRUE(held("setChannel"));
            rig.engine->power();
            ASSERT_TRUE(rig.engine->powerOffDeferred());
        } else {
            rig.engine->power();
            ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
            ASSERT_TRUE(engineSettled());
            bsim::holdNextCall("prepare");
            rig.engine->power();
            ASSERT_TRUE(held("prepare"));
        }
        ISDBtDataManager* data = ISDBtDataManager::getInstance();
        const int remocon = data->getCurrRemoconID();
        QSignalSpy scans(rig.engine.get(), SIGNAL(sendStartScan()));
        QSignalSpy guide(rig.engine.get(), SIGNAL(sendEnterEpgScreen()));
        QSignalSpy service(rig.engine.get(), SIGNAL(notifyStartServiceDoneChanged(bool)));
        bsim::clearCalls();
        rig.engine->AppReqScan();
        rig.engine->AppReqEnterEpgScreen();
        rig.engine->AppReqStartStopPlay(0);
        rig.engine->AppReqStartStopPlay(1);
        bsim::releaseCalls();
        if (c.state == Starting)
            ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        else
            ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
        ASSERT_TRUE(engineSettled());
        EXPECT_EQ(scans.count(), 0) << "a scan was announced";
        EXPECT_EQ(guide.count(), 0) << "the guide opened";
        EXPECT_EQ(rig.playerCalls("search("), 0) << "a scan entered the engine";
        EXPECT_EQ(rig.engine->currentScreen().toStdString(), "ISDBtPlayerMain");
        // (The tune held ends by taking its channel, and the start brings
        // the service up.)
        if (c.state == Off) {
            EXPECT_EQ(service.count(), 0) << "the service was started or stopped";
            EXPECT_EQ(data->getCurrRemoconID(), remocon) << "the current channel was cleared";
        }
    }
}

// The engineering overlay stands above the power-off cover and POWER does
// not reach the screens through it: a power-off by POWER, by the cable or
// by the launcher closes it, and the next power-on does not bring it back.
TEST(PowerInputs, APowerOffClosesTheEngineeringOverlay)
{
    const struct {
        const char* name;
        const char* off;  // null: POWER as the root window asks for it
        const char* on;
    } cases[] = {{"POWER", nullptr, "key 35"}, {"the cable", "hpd 0", "hpd 1"},
                 {"the launcher's power-down", "powerdown", "key 35"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningRig rig;
        ASSERT_TRUE(rig.initialScan());
        QObject* root = rig.engine->qmlRoot();
        ASSERT_NE(root, nullptr);
        // As the hidden sequence's last step does.
        rig.engine->setEngMode(true);
        emit rig.engine->sendEnterEngMode();
        ASSERT_TRUE(root->property("bEngInfoShow").toBool());
        if (c.off != nullptr)
            rig.launcher->send(c.off);
        else
            rig.engine->power();
        ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
        EXPECT_FALSE(root->property("bEngInfoShow").toBool()) << "the overlay stays on the off box";
        EXPECT_FALSE(rig.engine->getEngMode());
        rig.launcher->send(c.on);
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
        EXPECT_FALSE(root->property("bEngInfoShow").toBool()) << "the overlay is back after the power-on";
    }
}

// A shorted antenna keeps the keys from the screens until it is connected
// again: a video delay's restart does not open them, nor a power-off and
// the next power-on (the short is the stored antenna state, which only the
// antenna's event changes). Its events on a box that is starting store the
// state and neither start nor stop the service; the prepared player tunes
// nothing while shorted, and tunes once connected.
TEST(PowerInputs, AShortedAntennaKeepsTheKeysAwayUntilItIsConnected)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(engineSettled());
    tuning_test::KeysAtView keys(rig.engine->view());
    keys.keep = false;  // POWER acts
    ISDBtDataManager* data = ISDBtDataManager::getInstance();

    rig.engine->onNotifyAntenaShortStatus(1);
    rig.engine->execVideoDelayChange(3);
    ASSERT_TRUE(engineSettled());
    rig.launcher->send("key 20");
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_EQ(keys.pressed, std::vector<int>{}) << "a key passed after the video delay's restart";

    rig.launcher->send("powerdown");
    ASSERT_TRUE(waitUntil([&] { return rig.released(); }, 10000));
    ASSERT_TRUE(engineSettled());
    bsim::clearCalls();
    bsim::holdNextCall("prepare");
    rig.launcher->send("key 35");
    ASSERT_TRUE(held("prepare"));
    QSignalSpy service(rig.engine.get(), SIGNAL(notifyStartServiceDoneChanged(bool)));
    rig.engine->onNotifyAntenaShortStatus(0);
    rig.engine->onNotifyAntenaShortStatus(1);
    EXPECT_EQ(service.count(), 0) << "the service was started or stopped on a box starting";
    EXPECT_EQ(data->getAntennaState(), 1);
    bsim::releaseCalls();
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "tuned on a shorted antenna";
    keys.pressed.clear();
    rig.launcher->send("key 20");
    ASSERT_TRUE(rig.answersAlive());
    EXPECT_EQ(keys.pressed, std::vector<int>{}) << "a key passed after the power-on";

    rig.engine->onNotifyAntenaShortStatus(0);
    ASSERT_TRUE(rig.waitTuned());
    rig.launcher->send("key 20");
    EXPECT_TRUE(waitUntil([&] { return keys.pressed == std::vector<int>{Qt::Key_S}; }, 10000))
        << "the keys stay away from the connected antenna";
}

// A touch pressed before the antenna is shorted and released after it: the
// release finds a box whose keys and touches no longer act, and cancels the
// press instead of clicking (here the first-scan prompt's start button,
// whose click would scan). The release is held while the short comes.
TEST(PowerInputs, ATouchPressedBeforeAnAntennaShortDoesNotClickOnItsRelease)
{
    TuningRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    ASSERT_TRUE(engineSettled());
    const QPoint start = startButton(rig);
    ASSERT_FALSE(start.isNull()) << "no first-scan prompt";
    AtView atView(rig.engine->view());
    QSignalSpy announced(rig.engine.get(), SIGNAL(sendInitScan()));
    rig.engine->AppTouchPosition(start.x(), start.y());
    rig.engine->holdTouchRelease();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(atView.mousePresses, 1) << "the press did not reach the view";
    rig.engine->onNotifyAntenaShortStatus(1);
    rig.engine->mouseReleaseTimerHandler();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(announced.count(), 0) << "the release clicked on a shorted antenna";
    EXPECT_EQ(rig.playerCalls("search("), 0);
}

}  // namespace
