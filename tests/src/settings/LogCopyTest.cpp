// The log copy to the USB stick: the launcher's alive checks paused and
// resumed around it, keys refused meanwhile (bInCopyingLog, with its change
// signal), the service restarted whatever the outcome.
// The USB detector and the factory USB check through the engine.

#include "EngineRig.h"
#include "ISDBtDbusManager.h"
#include "ImageMakeThread.h"
#include "KvrOzbFSegPlayer.h"
#include "SettingsTestUtil.h"
#include "ShellGate.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <memory>

using namespace launcher_test;
using settings_test::settledAfterStart;

namespace {

struct CopySpies {
    explicit CopySpies(ISDBtAppEngine* e)
        : toast(e, &ISDBtAppEngine::sendToastMessage)
        , complete(e, &ISDBtAppEngine::sendCompleteLogCopy)
        , copying(e, &ISDBtAppEngine::notifyInCopyingLogChanged)
    {
    }
    QSignalSpy toast;
    QSignalSpy complete;
    QSignalSpy copying;
};

int syncs(EngineRig& rig)
{
    int n = 0;
    for (const std::string& c : rig.root.recordedCommands()) {
        n += c.find("sync") != std::string::npos ? 1 : 0;
    }
    return n;
}

// The syncs of a log copy, counted once the copy has ended and the tune of
// the service it restarted has ended too: that tune's end stores the
// channel and flushes it, after the copy's own result. `tunesBefore`: the
// tunes the broadcast stand-in saw before the copy.
int syncsOfTheCopy(EngineRig& rig, int tunesBefore)
{
    EXPECT_TRUE(waitUntil([&] {
        return rig.playerCalls("setChannel(") > tunesBefore && rig.engine->enableSetChannel() &&
               rig.engine->getStartServiceDone();
    })) << "the restarted service has not tuned";
    // The flushes run on the shell worker: settled, none is still to come.
    EXPECT_TRUE(launcher_test::engineSettled());
    return syncs(rig);
}

const QString kAliveOff = "call method_launcher_set_check_alive(0)";
const QString kAliveOn = "call method_launcher_set_check_alive(1)";

TEST(LogCopy, WithoutAStickOnlyTellsSo)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    CopySpies spies(rig.engine.get());
    bsim::clearCalls();
    rig.engine->execLogCopy();
    ASSERT_EQ(spies.toast.count(), 1);
    EXPECT_EQ(spies.toast.at(0).at(0).toString(), "USB is not accessable!");
    ASSERT_EQ(spies.complete.count(), 1);
    EXPECT_FALSE(spies.complete.at(0).at(0).toBool());
    EXPECT_EQ(spies.copying.count(), 0);
    EXPECT_EQ(rig.playerCalls("stop("), 0);
    EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), 0);
    // Nothing went to the launcher: a later call is the first line after start.
    rig.engine->SendDBusSetCheckAlive(1);
    ASSERT_GE(rig.launcher->waitForLine(kAliveOn), 0);
    EXPECT_EQ(rig.launcher->count(kAliveOff), 0);
}

TEST(LogCopy, CopiesBothLogsBetweenAliveChecksOffAndOn)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
    CopySpies spies(rig.engine.get());
    bsim::clearCalls();
    rig.root.clearRecordedCommands();
    rig.engine->execLogCopy();
    // The archive is made on the shell worker and the engine's copy on its
    // thread; the rest follows their results.
    ASSERT_TRUE(launcher_test::engineSettled());

    ASSERT_EQ(spies.toast.count(), 1);
    EXPECT_EQ(spies.toast.at(0).at(0).toString(), "Log Export Succeed!");
    ASSERT_EQ(spies.complete.count(), 1);
    EXPECT_TRUE(spies.complete.at(0).at(0).toBool());
    ASSERT_EQ(spies.copying.count(), 2);
    EXPECT_EQ(spies.copying.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spies.copying.at(1).at(0).toInt(), 0);
    EXPECT_FALSE(rig.engine->getInCopyingLog());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.root.path("/run/media/sda1/DtvAppLog.tgz"))));
    EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), 1);
    EXPECT_EQ(rig.playerCalls("stop("), 1);
    // The archive's sync, the stick's and the restarted tune's.
    EXPECT_EQ(syncsOfTheCopy(rig, 0), 3);
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);

    const int off = rig.launcher->waitForLine(kAliveOff);
    ASSERT_GE(off, 0);
    EXPECT_GE(rig.launcher->waitForLine(kAliveOn, off + 1), 0);
}

TEST(LogCopy, AFailingEngineCopyStillCopiesTheAppLogAndRestartsTheService)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
    // A successful copy first, for the number of syncs it makes.
    rig.root.clearRecordedCommands();
    const int tunes = rig.playerCalls("setChannel(");
    rig.engine->execLogCopy();
    const int succeededSyncs = syncsOfTheCopy(rig, tunes);
    const int firstOff = rig.launcher->waitForLine(kAliveOff);
    ASSERT_GE(firstOff, 0);
    ASSERT_GE(rig.launcher->waitForLine(kAliveOn, firstOff + 1), 0);
    QFile::remove(QString::fromStdString(rig.root.path("/run/media/sda1/DtvAppLog.tgz")));

    bsim::setResult("copyLogFilesToUsb", -1);
    CopySpies spies(rig.engine.get());
    bsim::clearCalls();
    rig.root.clearRecordedCommands();
    rig.engine->execLogCopy();
    const int failedSyncs = syncsOfTheCopy(rig, 0);
    bsim::clearResults();

    ASSERT_EQ(spies.toast.count(), 1);
    EXPECT_EQ(spies.toast.at(0).at(0).toString(), "Log Export Fail!");
    ASSERT_EQ(spies.complete.count(), 1);
    EXPECT_FALSE(spies.complete.at(0).at(0).toBool());
    EXPECT_EQ(spies.copying.count(), 2);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.root.path("/run/media/sda1/DtvAppLog.tgz"))));
    EXPECT_EQ(rig.playerCalls("setChannel("), 1);
    EXPECT_TRUE(rig.engine->getStartServiceDone());
    // No sync of the stick after a failed copy.
    EXPECT_EQ(failedSyncs, succeededSyncs - 1);
    const int off = rig.launcher->waitForLine(kAliveOff, firstOff + 1);
    ASSERT_GE(off, 0);
    EXPECT_GE(rig.launcher->waitForLine(kAliveOn, off + 1), 0);
}

TEST(LogCopy, TheArchiveIsMadeOffTheScreenThread)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
    CopySpies spies(rig.engine.get());
    // The archive begins with a flush of the log folder: held, the copy is
    // under way and the screen thread still answers the launcher.
    holvik_test::ShellGate sync(rig.root, "sync");
    rig.engine->execLogCopy();
    ASSERT_TRUE(sync.waitHeld(1));
    EXPECT_TRUE(rig.engine->getInCopyingLog());
    const QString alive = "call method_launcher_response_alive(5)";
    rig.launcher->send("alive 5");
    EXPECT_GE(rig.launcher->waitForLine(alive, 0, 10000), 0);
    EXPECT_EQ(spies.complete.count(), 0);
    EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), 0) << "the engine's copy comes after the archive";

    sync.release(8);
    ASSERT_TRUE(launcher_test::waitUntil([&] { return spies.complete.count() == 1; }));
    EXPECT_TRUE(spies.complete.at(0).at(0).toBool());
    EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), 1);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.root.path("/run/media/sda1/DtvAppLog.tgz"))));
    EXPECT_EQ(sync.timedOut(), 0);
}

// A power-off while the export runs ends it there: whichever step its
// results were on their way from (the archive on the shell worker, the
// engine's copy held inside the engine), nothing is started on the box that
// is off (no tune, no failure toast), the copy's state is cleared and the
// launcher watches the program again.
TEST(LogCopy, APowerOffDuringTheExportStartsNothing)
{
    for (const bool inEngine : {true, false}) {
        SCOPED_TRACE(inEngine ? "during the engine's copy" : "during the archive");
        EngineRig rig;
        ASSERT_TRUE(settledAfterStart(rig));
        rig.engine->setReleaseWaitMs(300);
        QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
        CopySpies spies(rig.engine.get());
        bsim::clearCalls();
        std::unique_ptr<holvik_test::ShellGate> sync;
        if (inEngine)
            bsim::holdNextCall("copyLogFilesToUsb");
        else
            sync = std::make_unique<holvik_test::ShellGate>(rig.root, "sync");
        rig.engine->execLogCopy();
        if (inEngine)
            ASSERT_TRUE(waitUntil([] { return bsim::waitCallHeld("copyLogFilesToUsb", 10); }));
        else
            ASSERT_TRUE(sync->waitHeld(1));
        ASSERT_TRUE(rig.engine->getInCopyingLog());

        rig.engine->AppRequestPowerDownControl();  // as the launcher's request
        ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
        EXPECT_FALSE(rig.engine->getInCopyingLog());
        bsim::releaseCalls();
        if (sync)
            sync->release(64);
        ASSERT_TRUE(launcher_test::engineSettled());
        ASSERT_GE(rig.launcher->waitForLine("call method_launcher_response_power_down_control(0)"), 0);

        EXPECT_EQ(spies.toast.count(), 0) << "a toast on a box that is off";
        EXPECT_EQ(rig.playerCalls("setChannel("), 0) << "the service was started on a box that is off";
        EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), inEngine ? 1 : 0);
        EXPECT_FALSE(rig.engine->getStartServiceDone());
        EXPECT_FALSE(rig.engine->getAppPowerOn());
        EXPECT_FALSE(rig.engine->getInCopyingLog());
        ASSERT_EQ(spies.complete.count(), 1);
        EXPECT_FALSE(spies.complete.at(0).at(0).toBool());
        const int off = rig.launcher->waitForLine(kAliveOff);
        ASSERT_GE(off, 0);
        const int on = rig.launcher->waitForLine(kAliveOn, off + 1);
        ASSERT_GE(on, 0);
        // The alive check is turned on again once.
        rig.launcher->send("alive 5");
        ASSERT_GE(rig.launcher->waitForLine("call method_launcher_response_alive(5)", 0, 10000), 0);
        EXPECT_EQ(rig.launcher->count(kAliveOn), 1);
        if (sync) {
            EXPECT_EQ(sync->timedOut(), 0);
        }
    }
}

// The export belongs to its steps: when what follows its engine copy is
// cancelled (as a power-off cancels the continuations of the calls it ends)
// the export ends all the same: keys are no longer refused for it, the
// screen is told, the service starts again on the box that is on and the
// launcher watches the program again.
TEST(LogCopy, AnExportWhoseStepIsDroppedEnds)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
    CopySpies spies(rig.engine.get());
    bsim::clearCalls();
    bsim::holdNextCall("copyLogFilesToUsb");
    rig.engine->execLogCopy();
    ASSERT_TRUE(waitUntil([] { return bsim::waitCallHeld("copyLogFilesToUsb", 10); }));
    ASSERT_TRUE(rig.engine->getInCopyingLog());
    const int off = rig.launcher->waitForLine(kAliveOff);
    ASSERT_GE(off, 0);

    rig.engine->cancelCallContinuations();
    EXPECT_FALSE(rig.engine->getInCopyingLog()) << "keys are still refused for a copy that has no step left";
    ASSERT_TRUE(waitUntil([&] { return spies.complete.count() == 1; })) << "the export never ended";
    EXPECT_FALSE(spies.complete.at(0).at(0).toBool());
    ASSERT_EQ(spies.copying.count(), 2);
    EXPECT_EQ(spies.copying.at(1).at(0).toInt(), 0);
    EXPECT_GE(rig.launcher->waitForLine(kAliveOn, off + 1), 0);
    bsim::releaseCalls();
    ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setChannel(") == 1 && rig.engine->getStartServiceDone(); }))
        << "the service was not started again";
    ASSERT_TRUE(launcher_test::engineSettled());
    EXPECT_EQ(spies.complete.count(), 1);
    EXPECT_EQ(spies.toast.count(), 0);
}

// The log export's question answered together with a power-off: OK and
// POWER in one read of the bus, POWER right behind OK, or OK with the cable
// unplugged. The screen starts the export from a timer after OK, which then
// finds the box going off or off: nothing starts (the alive checks stay on,
// no stop, no copy, no toast), the screen leaves its copying text, no key
// is refused for a copy, and POWER turns the box on again.
TEST(LogCopy, AnExportAnsweredTogetherWithAPowerOffStartsNothing)
{
    enum class With { PowerInOneRead, PowerBehindOk, Unplugged };
    const struct {
        const char* name;
        With with;
    } cases[] = {
        {"OK and POWER in one read", With::PowerInOneRead},
        {"POWER once OK has reached the screen", With::PowerBehindOk},
        {"OK, then the cable unplugged", With::Unplugged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineOptions options;
        options.keysToQml = true;
        EngineRig rig(options);
        ASSERT_TRUE(settledAfterStart(rig));
        rig.engine->longPressTimer()->setInterval(60000);
        QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
        QObject* setup = rig.engine->view()->rootObject()->findChild<QObject*>("setupMain");
        ASSERT_NE(setup, nullptr);
        // The settings, their third tab, the version row, OK, number 1: the
        // export's question.
        for (int key : {20, 28, 28, 30, 28, 28, 28, 28, 22, 0})
            rig.launcher->send(QStringLiteral("key %1").arg(key));
        ASSERT_TRUE(waitUntil([&] { return setup->property("dialog").toString() == "copyLog"; }));
        ASSERT_TRUE(launcher_test::engineSettled());
        CopySpies spies(rig.engine.get());
        bsim::clearCalls();
        const int aliveOffBefore = rig.launcher->count(kAliveOff);

        ISDBtDbusManager* link = rig.engine->dbusManager();
        link->keyReceive(ISDBtDbusManager::KeyPress, 22);
        link->keyReceive(ISDBtDbusManager::KeyRelease, 22);
        if (c.with != With::PowerInOneRead) {
            // OK answers the question before the power-off comes, with no
            // turn of the event loop between: the export's timer runs.
            QCoreApplication::sendPostedEvents();
            ASSERT_TRUE(setup->property("copyingLog").toBool());
        }
        if (c.with == With::Unplugged) {
            rig.engine->AppRequestHPDControl(0);
        } else {
            link->keyReceive(ISDBtDbusManager::KeyPress, 35);
            link->keyReceive(ISDBtDbusManager::KeyRelease, 35);
        }
        ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Released));
        ASSERT_TRUE(waitUntil([&] { return spies.complete.count() == 1; })) << "the screen's timer never asked";
        EXPECT_FALSE(spies.complete.at(0).at(0).toBool());
        ASSERT_TRUE(launcher_test::engineSettled());
        EXPECT_FALSE(setup->property("copyingLog").toBool());
        EXPECT_EQ(spies.toast.count(), 0);
        EXPECT_EQ(spies.copying.count(), 0);
        EXPECT_FALSE(rig.engine->getInCopyingLog());
        EXPECT_EQ(rig.playerCalls("copyLogFilesToUsb("), 0);
        EXPECT_EQ(rig.launcher->count(kAliveOff), aliveOffBefore) << "the alive checks were switched off";
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.root.path("/run/media/sda1/DtvAppLog.tgz"))));

        rig.launcher->send("key 35");
        EXPECT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared)) << "POWER did not power the box on";
    }
}

}  // namespace

namespace {

// The USB detector as the factory and log-copy screens use it: the engine
// publishes each bus state as nUsbDetection.
TEST(UsbDetect, EngineStartsTheDetectorAndPublishesTheBusState)
{
    EngineRig rig;
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    holvik_test::writeFile(rig.root.path("/sys/devices/dwc_otg/busconnected"), "BUS CONNECTED = 0X1\n");
    QSignalSpy changed(rig.engine.get(), &ISDBtAppEngine::notifyUsbDetectionChanged);
    rig.engine->execStartUsbDetect();
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    EXPECT_EQ(rig.engine->getUsbDetection(), 1);
    // A second start keeps the one detector running.
    rig.engine->execStartUsbDetect();
    holvik_test::writeFile(rig.root.path("/sys/devices/dwc_otg/busconnected"), "BUS CONNECTED = 0X0\n");
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 2; }));
    EXPECT_EQ(rig.engine->getUsbDetection(), 0);
    // Stopped, then started again: the state is read once more.
    rig.engine->stopUsbDetect();
    holvik_test::writeFile(rig.root.path("/sys/devices/dwc_otg/busconnected"), "BUS CONNECTED = 0X1\n");
    rig.engine->execStartUsbDetect();
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 3; }));
    EXPECT_EQ(rig.engine->getUsbDetection(), 1);
    EXPECT_EQ(changed.count(), 3);
}

TEST(UsbDetect, FactoryUsbCheckNeedsTheStick)
{
    EngineRig rig;
    EXPECT_FALSE(rig.engine->execFactoryCheckUsbAccess());
    QDir().mkpath(QString::fromStdString(rig.root.path("/run/media/sda1")));
    EXPECT_TRUE(rig.engine->execFactoryCheckUsbAccess());
}

}  // namespace
