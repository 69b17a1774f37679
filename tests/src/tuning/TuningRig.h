#pragma once
// The whole engine with its QML on a private bus, the launcher stand-in and
// the broadcast engine stand-in playing a scenario of this folder's own
// (fast timings, scripted reception). Keys from the launcher reach the QML,
// whose live-TV screen does the second step of every channel change.

#include "ISDBtAppEngine.h"
#include "LauncherTestUtil.h"
#include "ReceptionMonitor.h"
#include "ShellGate.h"
#include "TestDevRoot.h"
#include "Valve.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tuning_test {

using launcher_test::waitUntil;

QGuiApplication* guiApp();

class TestEngine : public ISDBtAppEngine
{
public:
    using ISDBtAppEngine::ISDBtAppEngine;
    QObject* qmlRoot() const;
    QObject* qmlChild(const char* name) const;
    bool enableSetChannel() const { return m_change.open(); }
    // The power-off waits for the player's release, or for the running
    // change's end.
    bool powerOffPending() const { return m_powerOff.active && m_powerOff.awaits == Awaits::Release; }
    bool powerOffDeferred() const { return m_powerOff.active && m_powerOff.awaits == Awaits::ChangeEnd; }
    bool bufferedRequest() const { return m_change.buffered(); }
    // The player's report of a handover's cancel is hidden now.
    bool cancellingHandover() const { return m_pSearch->cancelling(); }
    bool handoverTimerActive() const { return m_pSearch->supervising(); }
    bool searchStartTimerActive() const { return m_pSearch->waiting(); }
    bool scanCompletePending() const { return m_pScanCompleteTimer->isActive(); }
    // A touch's release is still to be posted.
    bool touchReleasePending() const { return touchReleaseTimer()->isActive(); }
    // Holds the pending touch's release until the test posts it.
    void holdTouchRelease() { touchReleaseTimer()->stop(); }
    QTimer* touchReleaseTimer() const { return findChild<QTimer*>(QStringLiteral("mouseReleaseTimer")); }
    int handoverTimerInterval() const { return m_pSearch->supervisionMs(); }
    bool videoErrorWatchdogActive() const { return m_pDisplay->videoErrorWatchActive(); }
    // Lets the video-error check of the tune made last run out at once.
    void stopVideoErrorWatchdog() { m_pDisplay->stopVideoErrorWatch(); }
    bool stationLogosFetched() const { return m_pGuide->logosFetched(); }
    ReceptionMonitor* receptionMonitor() { return reception(); }
    // The poll's reading of the signal posted last.
    EngineTicket signalCall() const { return m_signalCall; }
    ISDBtThread* jobThread() const { return m_pJobThread; }
    KvrOzbFSegDBManager* lists() const { return m_pOzbDBManager; }
    void setClock(int mjd, int seconds)
    {
        m_pClock->setTime(mjd, seconds);
    }
    int clockDate() const { return m_pClock->date(); }
    QQuickView* view() const { return m_pView; }
    bool waitsForEngine() const { return waitingForEngine(); }
    int clockSeconds() const { return m_pClock->secondOfDay(); }
    // What the single-shot timer's expiry does, without its three minutes.
    void expireHandoverTimer()
    {
        m_pSearch->endSupervision();
        handoverTimerHandler();
    }
};

// Stations: R1 on channel 20 (full-seg and one-seg, relayed on 34, where it
// is received better than any profile the tests give the main transmitters),
// R4 on 24 (two full-seg services and a one-seg one), R5 on 27 (full-seg
// only).
std::string baseScenario();

struct RigOptions {
    std::string settings = "initialized=0\npowerOn=1\nmode=1\nbackgroundSearch=0\n";
    // Lines added to the scenario (signal profile, timing).
    std::string scenarioExtra = "signal 0 cnr=24.5 tot=2450 oneseg=2610 b0=2440 b1=2390 b2=2510 b3=2470 errA=0 "
                                "totA=1000 errB=0 totB=1000\n";
    bool frozenClock = false;
};

// Records the launcher keys that reach the view (presses), and keeps them
// from the screens.
class KeysAtView : public QObject
{
public:
    explicit KeysAtView(QQuickView* view);
    std::vector<int> pressed;
    // Whether the keys are kept from the screens (else they act too).
    bool keep = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Holds the next call of `method` inside the broadcast stand-in for a
// stretch of a test in which the screen thread must not wait for it: the
// stretch asks the screen thread what it must (an answer to the launcher, a
// key) while the call is held, and only then lets it go. Should the screen
// thread wait for the call after all, a valve lets it go after `bound`, and
// the stretch fails (held(), stillHeld() or release() is false) instead of
// hanging. Letting it go lets every call held in the stand-in go.
class HeldCall
{
public:
    explicit HeldCall(std::string method, std::chrono::milliseconds bound = std::chrono::seconds(20));
    ~HeldCall();
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    // Waits until the call is held, the screen thread's events processed
    // meanwhile and `ask` (when given) made again at each look, as a query
    // that a busy engine refused is asked again; false once the valve has
    // let the call go.
    bool held(const std::function<void()>& ask = nullptr);
    // The call is held now, and the valve has not let it go.
    bool stillHeld();
    // Lets the call go; true when the valve had not let it go before.
    bool release();

private:
    std::string m_method;
    holvik_test::Valve m_valve;
};

// Holds every close of the database file `fileName` (say "ISDBT1.db", the
// channel list of the drive mode) for a stretch of a test, as a loaded disk
// holds a close for seconds: from its construction on, a close of that file
// on any thread waits until release(). The rig's databases are opened
// through a wrapper of the machine's SQLite files that only this hold acts
// in (see TuningRig), so only files a rig opened are held. As for HeldCall,
// a valve lets the closes go after `bound`, and the stretch fails instead
// of hanging should the screen thread wait for one.
class HeldDbClose
{
public:
    explicit HeldDbClose(std::string fileName, std::chrono::milliseconds bound = std::chrono::seconds(20));
    ~HeldDbClose();
    HeldDbClose(const HeldDbClose&) = delete;
    HeldDbClose& operator=(const HeldDbClose&) = delete;

    // Waits until a close is held, the screen thread's events processed
    // meanwhile; false once the valve has let it go.
    bool held();
    // A close is held now, and the valve has not let it go.
    bool stillHeld();
    // Lets every close go, now and later; true when the valve had not.
    bool release();

private:
    // Arms the hold for `fileName` and says how the valve lets it go.
    static std::function<void()> arm(const std::string& fileName);

    holvik_test::Valve m_valve;
};

class TuningRig
{
public:
    explicit TuningRig(const RigOptions& options = RigOptions());
    ~TuningRig();

    bool waitForState(int state, int timeoutMs = 20000);
    // Runs the initial scan from the prompt's OK key and waits for the first
    // tune to complete (the signal poll running).
    bool initialScan();
    // Waits until a tune has completed and the poll runs again.
    bool waitTuned(int timeoutMs = 20000);
    int playerCalls(const std::string& prefix) const;
    // Waits until the stand-in has recorded `count` calls starting with prefix.
    bool waitCalls(const std::string& prefix, int count, int timeoutMs = 20000);
    // One answer to the launcher's `alive` more, within `timeoutMs`.
    bool answersAlive(int timeoutMs = 20000);
    // A station other than the one on air (remote-control id 4 or 5).
    int otherStation() const;
    // Off: the power-off has ended and the player is released (or given up on).
    bool released() const;
    // Starts the home list's restore, whose removal of the guide folder
    // `removal` holds (as a slow disk holds it), and a guide job of the
    // service on air that waits behind it for the guide databases the
    // restore holds; true once that job runs.
    bool guideJobBehindHeldRestore(holvik_test::ShellGate& removal);

    QGuiApplication* app = guiApp();
    launcher_test::PrivateBus bus;
    holvik_test::TestDevRoot root;
    std::unique_ptr<launcher_test::LauncherStandIn> launcher;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<TestEngine> engine;
};

}  // namespace tuning_test
