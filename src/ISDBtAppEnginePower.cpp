// Engine power and lifecycle: the power toggle, power-on and power-off, the
// player's prepared and antenna-short events, the launcher's power-down and
// hot-plug requests, the end of the process and the factory reset.

#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtDevDetectHandler.h"
#include "ISDBtFactoryDataManager.h"
#include "ISDBtThread.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickView>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using powerdecision::Decision;
using powerdecision::Event;
using powerdecision::name;

}  // namespace

void ISDBtAppEngine::execPower()
{
    LOG_I("[%s]", __func__);
    power();
}

void ISDBtAppEngine::power()
{
    LOG_H("[%s] power(%s%s), bAppPowerOn(%d)", __func__, name(m_power), goingOff() ? ", going off" : "",
          getAppPowerOn());
    requestPower(PowerRequest::Key);
}

bool ISDBtAppEngine::getAppPowerOn() const
{
    // Before the start the box goes where the stored power says.
    return m_power == Power::Starting || m_power == Power::On ||
           (m_power == Power::Boot && m_powerTarget == PowerTarget::On);
}

int ISDBtAppEngine::getOzbState() const
{
    switch (m_power) {
    case Power::Boot:
    case Power::Unpowered:
        return None;
    case Power::Off:
        return Released;
    case Power::Starting:
        return Preparing;
    case Power::On:
        return Prepared;
    }
    return None;
}

void ISDBtAppEngine::setPower(Power power, const char* why)
{
    if (power == m_power)
        return;
    const bool wasOn = getAppPowerOn();
    const int wasState = getOzbState();
    LOG_H("[%s] %s -> %s (%s), going to %s", "power", name(m_power), name(power), why, name(m_powerTarget));
    m_power = power;
    if (getAppPowerOn() != wasOn)
        emit notifyAppPowerOnChanged(getAppPowerOn());
    if (getOzbState() != wasState)
        emit notifyOzbStateChanged(getOzbState());
}

bool ISDBtAppEngine::antennaShorted() const
{
    // In factory mode the factory screens show the state; nothing stops.
    return m_pDataManager->getAntennaState() != 0 && !m_pInputs->factoryMode();
}

powerdecision::State ISDBtAppEngine::powerFacts() const
{
    powerdecision::State s;
    s.power = m_power;
    s.target = m_powerTarget;
    s.off = m_powerOff;
    s.antennaShorted = antennaShorted();
    s.waitingForEngine = waitingForEngine();
    s.scanHoldsPowerKey = const_cast<ISDBtAppEngine*>(this)->scanHoldsPowerKey();
    s.tuner = m_change.holder();
    s.unplugPending = m_bHPDChanged && m_bHPDState == 0;
    return s;
}

bool ISDBtAppEngine::mayAct(Input input, const char* who) const
{
    const powerdecision::State s = powerFacts();
    const bool may = powerdecision::decide(s, Event::of(input)).taken;
    if (!may && who != nullptr) {
        const bool on = m_power == Power::On && !m_powerOff.active;
        LOG_I("[%s] - the power is %s%s%s: %s does not act. return!!", who, name(m_power),
              m_powerOff.active ? ", going off" : "", on && s.antennaShorted ? ", antenna shorted" : "", name(input));
    }
    return may;
}

bool ISDBtAppEngine::requestPower(PowerRequest request, std::function<void()> reboot, std::function<void()> onceTaken)
{
    return requestPower(Event::of(request), std::move(reboot), std::move(onceTaken));
}

bool ISDBtAppEngine::requestPower(const Event& event, std::function<void()> reboot, std::function<void()> onceTaken)
{
    const QDeadlineTimer deadline(m_nReleaseWaitMs, Qt::PreciseTimer);
    const Decision d = powerdecision::decide(powerFacts(), event);
    if (!d.taken)
        return takeDecision(event, d, deadline, nullptr);
    // Taken: the reset's or the reboot's work replaces any under way.
    if (reboot)
        m_rebootWork = std::move(reboot);
    if (onceTaken)
        onceTaken();
    return takeDecision(event, d, deadline, nullptr);
}

bool ISDBtAppEngine::decidePower(const Event& event, const QDeadlineTimer& deadline, const char* who)
{
    return takeDecision(event, powerdecision::decide(powerFacts(), event), deadline, who);
}

bool ISDBtAppEngine::takeDecision(const Event& event, const Decision& d, const QDeadlineTimer& deadline,
                                  const char* who)
{
    const char* const what = event.kind == Event::Kind::Request ? name(event.request) : name(event.end);
    if (!d.taken) {
        if (event.kind == Event::Kind::Request)
            LOG_H("[%s] %s refused (%s%s, going to %s): %s", who != nullptr ? who : "power", what, name(m_power),
                  m_powerOff.active ? ", going off" : "", name(m_powerTarget), d.why);
        else
            LOG_I("[%s] %s: %s", "power", what, d.why);
        return false;
    }
    LOG_I("[%s] %s: %s", "power", what, d.why);
    carryOut(d, deadline, what);
    return true;
}

void ISDBtAppEngine::carryOut(const Decision& d, const QDeadlineTimer& deadline, const char* what)
{
    using namespace powerdecision;
    const bool wasActive = m_powerOff.active;
    const bool saves = m_powerOff.save;
    m_powerTarget = d.next.target;
    m_powerOff = d.next.off;
    if (m_powerOff.active) {
        // A power-off's bound runs from its request; a later request's
        // bound ends a wait under way no later than its own.
        if (!wasActive || deadline < m_powerOffDeadline)
            m_powerOffDeadline = deadline;
    }
    if (!m_powerOff.reboot && !(d.actions & RunReboot) && m_powerTarget != PowerTarget::Reset &&
        m_powerTarget != PowerTarget::Reboot)
        m_rebootWork = nullptr;
    // The end of a power-off publishes the state once its steps are done,
    // and a power-on once its steps begin.
    if (!(d.actions & (FinishReleased | FinishUnreleased | PowerOnByKey | PowerOnByPlug)))
        setPower(d.next.power, what);
    if (d.actions & BeginOff) {
        LOG_H("[%s] going off (%s): waits for %s, at most %lldms", "power", what, name(m_powerOff.awaits),
              static_cast<long long>(m_powerOffDeadline.remainingTime()));
        endViewerInputs();
        if (m_powerOff.awaits != Awaits::Release)
            startPowerOffTimer();
    }
    if (d.actions & StopSearch) {
        // A station search holds the channel change open until it ends (up
        // to the handover timer's three minutes): its stop's answer ends it.
        stopSearch();
    }
    if ((d.actions & StopJobThread) && m_pJobThread->isThreadStarted()) {
        // Ends the job thread's session without waiting for its running job
        // (a guide read may wait behind the home list's restore): the jobs
        // of the next power-on run once that job has returned.
        m_pJobThread->stopJobThread();
    }
    if (d.actions & StoreScan)
        storeScan(true);
    if (d.actions & StartRelease)
        startRelease();
    if (d.actions & (FinishReleased | FinishUnreleased))
        finishPowerOff((d.actions & FinishReleased) != 0, saves);
    // The answer goes before the reboot: the launcher has it recorded
    // before anything ends the program.
    if (d.actions & AnswerPowerDown) {
        for (int i = 0; i < d.answers; ++i)
            answerPowerDown();
    }
    if (d.actions & RunReboot) {
        std::function<void()> work = std::move(m_rebootWork);
        m_rebootWork = nullptr;
        if (work)
            work();
    }
    if (d.actions & (PowerOnByKey | PowerOnByPlug)) {
        // The table's state: published once the power-off (if any) has
        // published its end.
        setPower(d.next.power, what);
        if (d.actions & PowerOnByKey)
            LOG_I("power()");
        else
            m_bHPDChanged = false;
        startPowerOn((d.actions & PowerOnByKey) != 0);
    }
    if (d.actions & StartService)
        startPreparedService();
    if (d.actions & ForgetReboot) {
        LOG_H_ERROR("[%s] the reboot returned: the box goes on powered off", "power");
        m_rebootStep = RebootStep::None;
    }
    if (d.actions & TakeUnplug)
        m_bHPDChanged = false;
    // The search's stop was answered at once: the change's end has come.
    if ((d.actions & StopSearch) && m_powerOff.active && m_powerOff.awaits == Awaits::ChangeEnd && m_change.open())
        powerOffAwaited(PowerEnd::ChangeEnd);
}

void ISDBtAppEngine::endViewerInputs()
{
    // The held key, the touch, the hidden sequences and the engineering
    // overlay end as the power-off begins (the inputs' own step).
    m_pInputs->powerOff();
}

bool ISDBtAppEngine::powerOffAwaited(PowerEnd end)
{
    return decidePower(Event::of(end), m_powerOffDeadline);
}

int ISDBtAppEngine::powerOffEndReserveMs(int boundMs)
{
    return std::min(100, boundMs / 10);
}

QDeadlineTimer ISDBtAppEngine::powerOffGivesUp() const
{
    // The bound is the request's: the power-off's own end (the settings
    // saved, the screens told) is inside it too, so a call inside gets all
    // of the bound but that end's reserve.
    QDeadlineTimer at = m_powerOffDeadline;
    at -= powerOffEndReserveMs(m_nReleaseWaitMs);
    return at;
}

void ISDBtAppEngine::startPowerOffTimer()
{
    m_pPowerOffTimer->start(static_cast<int>(std::max<qint64>(0, powerOffGivesUp().remainingTime())));
}

void ISDBtAppEngine::powerOffTimerHandler()
{
    if (!m_powerOff.active)
        return;
    // Never before its time: a call inside gets all of it.
    if (!powerOffGivesUp().hasExpired()) {
        startPowerOffTimer();
        return;
    }
    powerOffAwaited(PowerEnd::Deadline);
}

bool ISDBtAppEngine::scanHoldsPowerKey()
{
    if (!checkPlayerScanState())
        return false;
    // The quit key's cancel has returned: the scan is over for the power
    // key, even while its search has not returned.
    const EngineTicket cancel = m_lastScan ? m_lastScan->cancel() : nullptr;
    if (cancel && cancel->state() == EngineCall::State::Returned && cancel->result() >= 0) {
        LOG_I("[%s] the scan is cancelled: its search is left to return", "power");
        return false;
    }
    return true;
}

bool ISDBtAppEngine::waitingForEngine() const
{
    return m_power == Power::Starting && m_abandonedCall && !m_abandonedCall->leftEngine();
}

void ISDBtAppEngine::onSendPowerOn()
{
    powerOn(false);
}

void ISDBtAppEngine::onSendCompleteThreadAndPowerOff()
{
    // Completes the power-off under way with its own storing, or one now.
    powerOff(m_powerOff.active && m_powerOff.save);
}

void ISDBtAppEngine::powerOn(bool byRemocon)
{
    requestPower(Event::of(PowerRequest::PowerOn, byRemocon));
}

void ISDBtAppEngine::startPowerOn(bool byRemocon)
{
    LOG_H("[%s] byRemocon(%d)", "powerOn", byRemocon);
    kelp_app_log_save_start();
    m_pDataManager->setPowerOn(true);
    setPollingTimer(false);
    if (!m_pJobThread->isThreadStarted())
        m_pJobThread->startJobThread();
    // The player of this power-on is the next one made.
    m_nPreparedTaken = m_pPlayer->engineGeneration();
    m_pJobThread->request(ISDBtThread::AccOnAndPrepareMode, -1, -1, -1, -1, nullptr, -1);
    emit sendPowerOn();
    if (waitingForEngine()) {
        // The player is made once the call the last power-off left returns.
        LOG_H("[%s] the player waits for the engine's call (%s) to return", __func__, m_abandonedCall->name());
        emit sendNotifyMesssage(QCoreApplication::translate("StringInfo", "STR_PREPARING"));
    }
}

void ISDBtAppEngine::onNotifyPrepared()
{
    LOG_I("[%s]", __func__);
    // A prepared event of a player that a power-off has released since (or
    // is releasing): the service must not start on a player that is gone.
    const Event prepared = Event::of(PowerEnd::Prepared);
    const Decision d = powerdecision::decide(powerFacts(), prepared);
    if (!d.taken) {
        LOG_H("[%s] Power is off. ignore the prepared event of a released player", __func__);
        return;
    }
    // Queued before a power-off and delivered after the next power-on, or
    // sent by a player a power-off left to its call after the next power-on
    // began: the player of this power-on has not reported yet. Taken once.
    const int generation = m_pPlayer->preparedGeneration();
    if (!m_pPlayer->hasReportedPrepared() || generation <= m_nPreparedTaken) {
        LOG_H("[%s] the player of this power-on has not reported. ignore the prepared event of a released player",
              __func__);
        return;
    }
    m_nPreparedTaken = generation;
    // On before the state is published: what the published state starts
    // finds the player there. Unplugged while preparing (or while off), the
    // cable's power-off follows instead (not stored).
    takeDecision(prepared, d, QDeadlineTimer(m_nReleaseWaitMs, Qt::PreciseTimer), __func__);
}

void ISDBtAppEngine::startPreparedService()
{
    if (m_bHPDChanged) {
        m_bHPDChanged = false;
        if (m_bHPDState != 0) {
            if (m_pView != nullptr)
                m_pView->update();
            emit sendGoToMainScreen();
        }
    }
    // Each power-on makes a new player with its own background-search
    // default: the stored choice goes to it before the service starts.
    setBackSearchInfo2TS();
    m_pPlayer->setScreenMode(m_pDataManager->getScreenRatio());
    m_pPlayer->setScreenScale(m_pDataManager->getScreenScale());
    m_pPlayer->setAudioDualMono(m_pDataManager->getBilingual());
    // Stored in tenths of a second; the player takes milliseconds. The file
    // may hold more tenths than an int holds milliseconds.
    m_pPlayer->setVideoDelay(sutil::SaturateToInt(100LL * m_pDataManager->getVideoDelay()));
    startAV(false);
    emit sendPrepared();
}

void ISDBtAppEngine::powerOff(bool bSave)
{
    LOG_I("[%s] bSave(%d), m_bPowerOn(%d)", __func__, bSave, getAppPowerOn());
    decidePower(Event::of(PowerRequest::PowerOff, bSave), QDeadlineTimer(m_nReleaseWaitMs, Qt::PreciseTimer),
                __func__);
}

// The power-off proper, in two halves: this one stops everything that could
// reach the player and hands its release to the player's engine call lane,
// behind the call that may still be inside the engine (the calls queued
// behind it are dropped); finishPowerOff() ends it when the release has
// returned. A tuner that never returns must not keep the box from powering
// off: at the power-off's deadline it ends without it, and the player is
// left to its call (its release follows that call, whenever it returns).
void ISDBtAppEngine::startRelease()
{
    LOG_I("[%s] getPlayerState(%d)", "powerOff", m_pPlayer->getPlayerState());
    setPollingTimer(false);
    // Nothing that waits may reach the player or the databases once they are
    // released: the handover supervision, a scan's completion, the guide
    // refresh, the video-error watchdog and a channel request buffered
    // behind a handover all end with the power.
    // Each feature undoes its own state, in this order.
    m_pSearch->powerOff();
    m_pScanCompleteTimer->stop();
    m_pGuide->powerOff();
    m_pDisplay->powerOff();
    m_pAudio->powerOff();
    m_pJobThread->cancelAllJobs();
    // No call of a scan, tune or search posted before may enter the engine
    // from now on: the scan is dropped or its cancel goes in beside its
    // search (so that the release can follow), and every other call posted
    // is dropped but those that must reach the engine before its release.
    if (checkPlayerScanState())
        m_pPlayer->cancelCall(m_lastScan);
    m_pPlayer->dropCallsForPowerOff();
    // The results of the calls made so far are not this power-off's: their
    // continuations are cancelled, and a log export under way ends here.
    cancelCallResults();
    endLogExport();
    // The channel change's own step: nothing holds the tuner or waits for
    // a tune, no channel request is kept.
    m_change.powerOff();
    m_scan.powerOff();
    // A call that a power-off already gave up on is not waited for again.
    const EngineTicket inside = m_pPlayer->runningCall();
    const bool abandonedInside = inside && inside == m_abandonedCall;
    KvrOzbFSegPlayer* player = m_pPlayer;
    KvrOzbFSegDBManager* db = m_pOzbDBManager;
    // The channel databases close behind the player's release, on its lane:
    // a close may take seconds on a loaded disk, and the screen thread waits
    // on no disk. A release left behind a stuck call closes them once that
    // call has returned, before the next player (which waits for it) opens
    // them again.
    callPlayer(
        EngineCall::Kind::Release, "release",
        [player, db] {
            player->release();
            db->release();
            return 0;
        },
        [this](int) { powerOffAwaited(PowerEnd::Released); }, CallOptions{true, nullptr});
    if (abandonedInside)
        m_powerOffDeadline = QDeadlineTimer(0);
    startPowerOffTimer();
}

void ISDBtAppEngine::finishPowerOff(bool released, bool save)
{
    // The record is the table's: what the power-off leaves behind it (the
    // storing, the answers, the reboot, a power-on) the table decided.
    m_pPowerOffTimer->stop();
    // A release that returns after the wait gave up is no one's news.
    cancelCallResults();
    if (!released) {
        // The call still inside keeps the engine; the next player waits for it.
        m_abandonedCall = m_pPlayer->runningCall();
        LOG_H_ERROR("[%s] the player has not been released in time: it is left to its call (%s), the power-off goes on",
              "powerOff", m_abandonedCall ? m_abandonedCall->name() : "returned");
    }
    m_pDataManager->setAudioMute(false);
    if (save)
        m_pDataManager->setPowerOn(false);
    m_pDataManager->saveUnsavedData();
    emit sendPowerOff();
    kelp_app_log_save_stop();
    ShellWorker::instance().postSync(this, [](const ShellWorker::Result& r) {
        if (!r.ran)
            printf("[isdbt] [%s] runCmd(sync) fail!!\n", "powerOff");
    });
    setPower(Power::Off, "released");
}

void ISDBtAppEngine::powerOffAndWait(const QDeadlineTimer& deadline)
{
    // The stored power state stays on, so the next start powers on.
    decidePower(Event::of(PowerRequest::PowerOff, false), deadline, "the program's end");
    if (!m_powerOff.active)
        return;
    // No event loop runs: the release's return is taken here.
    const bool released = m_pPlayer->waitEngineIdle(static_cast<int>(deadline.remainingTime()));
    powerOffAwaited(released ? PowerEnd::Released : PowerEnd::Deadline);
}

void ISDBtAppEngine::release()
{
    LOG_H("[%s]", __func__);
    // One bound for the whole end of the program: the player's release and
    // the shell commands still waiting (the power-off's flush among them)
    // share it, so a stuck tuner and a stuck disk do not add up.
    const QDeadlineTimer deadline(m_nReleaseWaitMs, Qt::PreciseTimer);
    SendDBusSetRunning(0);
    stopUsbDetect();
    if (m_power == Power::On || m_power == Power::Starting)
        powerOffAndWait(deadline);
    // No event loop runs any more: the flushes are waited for here, before
    // the power-down's answer and the end of the process.
    if (!ShellWorker::instance().waitIdle(static_cast<int>(deadline.remainingTime())))
        LOG_H_ERROR("[%s] shell commands still running after %dms", __func__, m_nReleaseWaitMs);
    if (m_rebootStep == RebootStep::Flushing) {
        // A reset's reboot whose flushes ran meanwhile: no event loop posts
        // it any more (the answer goes first, as always).
        rebootBehindFlushes();
        ShellWorker::instance().waitIdle(static_cast<int>(deadline.remainingTime()));
    }
    while (m_nPowerDownAnswersDue > 0)
        sendPowerDownAnswer();
    // The job thread gets what is left: a job stuck behind a lock or a slow
    // engine is flagged and left to end with the process.
    m_bReleased = true;
    if (!m_pJobThread->endJobThread(deadline))
        LOG_H_ERROR("[%s] the job thread's running job has not returned in %dms: left to the process's end", __func__,
              m_nReleaseWaitMs);
    ReleaseDBusManager();
}

void ISDBtAppEngine::AppResponsePowerMode(int mode)
{
    LOG_I("[%s] byRemocon(%d)", __func__, mode);
    m_pDataManager->setStartPower(mode == 1 ? 1 : 0);
}

void ISDBtAppEngine::AppRequestPowerDownControl()
{
    LOG_I("[%s] m_bPowerOn(%d)", __func__, getAppPowerOn());
    requestPower(PowerRequest::PowerDown);
}

void ISDBtAppEngine::answerPowerDown()
{
    ++m_nPowerDownAnswersDue;
    if (m_powerTarget == PowerTarget::Reset || m_powerTarget == PowerTarget::Reboot) {
        // Behind the reboot's flushes, which postReboot() waits for before
        // it answers and posts the reboot; once it has, nothing is left to
        // flush, and the reboot (which ends the program) must not come first.
        if (m_rebootStep == RebootStep::Posted)
            sendPowerDownAnswer();
        return;
    }
    // The launcher may cut the power once answered: every flush posted so
    // far (the power-off's own, a setting's) has reached the disk first.
    // Each request has its own wait, and one answer.
    ShellWorker::instance().whenIdle(this, [this] {
        if (m_nPowerDownAnswersDue > 0)
            sendPowerDownAnswer();
    });
}

void ISDBtAppEngine::sendPowerDownAnswer()
{
    --m_nPowerDownAnswersDue;
    SendDBusResponsePowerDownControl();
}

void ISDBtAppEngine::AppRequestHPDControl(int state)
{
    LOG_H("[%s] state(%d)", __func__, state);
    const bool changed = state != m_bHPDState;
    if (changed) {
        m_bHPDState = state;
        emit sendHPDStateChanged(state);
        m_bHPDChanged = true;
    }
    requestPower(state != 0 ? Event::plug(changed) : Event::of(PowerRequest::Unplug));
}

void ISDBtAppEngine::AppReqAccOff()
{
    LOG_I("[%s]", __func__);
    requestPower(PowerRequest::AccOff);
}

void ISDBtAppEngine::execFactoryReset()
{
    LOG_I("[%s]", __func__);
    factoryReset();
}

void ISDBtAppEngine::AppReqFactoryReset()
{
    LOG_I("[%s]", __func__);
    factoryReset();
}

void ISDBtAppEngine::factoryReset()
{
    LOG_I("[%s] ", __func__);
    // The reset follows the player's release (or the wait's end) without
    // holding the screen thread meanwhile.
    requestPower(PowerRequest::FactoryReset, [this] {
        m_pDataManager->reset();
        m_pOzbDBManager->reset();
        clearStationLogo();
        // The logos' removal is flushed too, as the lists' are.
        ShellWorker::instance().postSync();
        setFactoryReset(true);
        // Behind the reset's removals and flushes on the same worker: the
        // board restarts with the reset on its disk.
        postReboot();
    });
}

void ISDBtAppEngine::postReboot()
{
    // The reboot ends the program: a power-down due, or one that comes
    // while the flushes posted so far (the power-off's, a reset's removals
    // and theirs, a new HDMI mode's) run, is answered once they have, and
    // the reboot is posted only then, behind the answer. The launcher may
    // cut the power once answered, but nothing the reboot relies on is left
    // unwritten.
    m_rebootStep = RebootStep::Flushing;
    ShellWorker::instance().whenIdle(this, [this] { rebootBehindFlushes(); });
}

void ISDBtAppEngine::rebootBehindFlushes()
{
    if (m_rebootStep != RebootStep::Flushing)
        return;
    m_rebootStep = RebootStep::Posted;
    while (m_nPowerDownAnswersDue > 0)
        sendPowerDownAnswer();
    // A reboot that works does not return: one that does leaves the process
    // running, powered off, and POWER works again.
    ShellWorker::instance().post("reboot", this, [this](const ShellWorker::Result&) {
        decidePower(Event::of(PowerEnd::RebootReturned), QDeadlineTimer(m_nReleaseWaitMs, Qt::PreciseTimer));
    });
}

void ISDBtAppEngine::execFactoryTestComplete()
{
    LOG_I("[%s]", __func__);
    m_pInputs->factoryTestCompleted();
    m_pFactoryDataManager->setStatus(2);
    // The factory screens no longer need the USB stick.
    if (m_pDevDetectHandler != nullptr)
        m_pDevDetectHandler->setCheckUsb(false);
    stopUsbDetect();
    if (m_pFactoryDataManager->getResult() == 2)
        factoryReset();
}

void ISDBtAppEngine::onNotifyAntenaShortStatus(int status)
{
    if (status == m_pDataManager->getAntennaState())
        return;
    // The stored state is the short's one record: tuning and keys ask it
    // (antennaShorted()), and the next prepared event starts the service
    // only on a connected antenna.
    m_pDataManager->setAntennaState(status);
    if (!mayAct(Input::Work, __func__)) {
        LOG_I("[%s] the player is not on: antenna state(%d) stored only", __func__, status);
        return;
    }
    if (status != 0) {
        LOG_I("AntennaState is shorted!!!!!!!");
        if (!m_pInputs->factoryMode())
            stopAV(true);
    } else {
        LOG_I("AntennaState is connected!!!!!!!");
        if (!m_pInputs->factoryMode())
            startAV(false);
    }
}

void ISDBtAppEngine::stopService()
{
    LOG_H("[%s]", __func__);
    setPollingTimer(false);
    endSearchWithService();
    m_pJobThread->cancelAllJobs();
    if (m_pDataManager->getSubtitle() != 0)
        m_pPlayer->setSubtitle(0);
    if (m_pDataManager->getSuperImpose() != 0)
        m_pPlayer->setSuperImpose(0);
    postStop();
    setStartServiceDone(false);
}

void ISDBtAppEngine::stopScanAndPowerOff()
{
    LOG_I("[%s]", __func__);
    if (!checkPlayerScanState()) {
        // No scan whose completion could power off.
        powerOff(true);
        return;
    }
    // Going off from now on: no key, no tune, no continuation acts while
    // the scan ends, within the power-off's bound.
    if (requestPower(PowerRequest::ScanStop))
        stopScan();
}

void ISDBtAppEngine::powerOnAtStart()
{
    if (m_powerTarget != PowerTarget::On) {
        setPower(Power::Unpowered, "start");
        LOG_I("[%s] Power is off!! skip prepare", "start");
        return;
    }
    setPower(Power::Starting, "start");
    m_pJobThread->startJobThread();
    m_pJobThread->request(ISDBtThread::AccOnAndPrepareMode, -1, -1, -1, -1, nullptr, -1);
}

void ISDBtAppEngine::stopAV(bool unmute)
{
    LOG_H("[%s] unmute(%d)", __func__, unmute);
    if (!getAppPowerOn())
        LOG_I("[%s] Power is off!! skip", __func__);
    stopService();
    m_pOzbDBManager->release();
    if (unmute)
        m_pDataManager->setAudioMute(false);
}
