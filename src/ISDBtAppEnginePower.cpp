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

void ISDBtAppEngine::execPower()
{
    LOG_I("[%s]", __func__);
    power();
}

void ISDBtAppEngine::power()
{
    LOG_H("[%s] power(%d)", __func__, static_cast<int>(m_power));
    requestPower(PowerRequest::Key);
}

void ISDBtAppEngine::setPower(Power power, const char* why)
{
    static const char* const names[] = {"off", "starting", "on", "going off", "resetting", "rebooting"};
    if (power == m_power)
        return;
    LOG_H("[%s] %s -> %s (%s)", "power", names[static_cast<int>(m_power)], names[static_cast<int>(power)], why);
    m_power = power;
}

void ISDBtAppEngine::requestPower(PowerRequest request, std::function<void()> reboot)
{
    static const char* const names[] = {"POWER", "power-down", "ACC off", "plugged in", "unplugged",
                                        "factory reset", "reboot"};
    const char* const name = names[static_cast<int>(request)];
    const bool toReboot = m_power == Power::Resetting || m_power == Power::Rebooting;
    // What the hot-plug left pending is ended by any later request but the
    // hot-plug's own, which decides it again below.
    if (request != PowerRequest::Plug && request != PowerRequest::Unplug) {
        m_bPowerOnWhenOff = false;
        m_bPowerOffWhenPrepared = false;
    }
    switch (request) {
    case PowerRequest::Key:
        if (m_power == Power::Off) {
            LOG_I("power()");
            powerOn(true);
            return;
        }
        // A power-on that waits behind a call the last power-off gave up on
        // has not begun to prepare the player: that is no toggle under way.
        if ((m_power == Power::On && !scanHoldsPowerKey()) ||
            (m_power == Power::Starting && waitingForEngine())) {
            powerOffByKey();
            return;
        }
        LOG_H("=======> the power key is not taken now!!! Ignore this event~");
        return;
    case PowerRequest::PowerDown:
    case PowerRequest::AccOff:
        if (m_power == Power::Starting || m_power == Power::On ||
            (m_power == Power::GoingOff && !m_bPowerOffPending)) {
            m_bSavePowerState = false;
            powerOff(false);
        }
        if (request == PowerRequest::AccOff)
            return;
        if (m_bPowerOffPending) {
            // Answered when the player has been released (or given up on).
            m_bAnswerPowerDown = true;
            return;
        }
        answerPowerDown();
        return;
    case PowerRequest::Plug:
        m_bPowerOffWhenPrepared = false;
        if (m_power == Power::Off && m_nOzbState == Released) {
            powerOn(false);
        } else if (m_power == Power::GoingOff) {
            LOG_I("[%s] plugged in while going off: powers on once off", "power");
            m_bPowerOnWhenOff = true;
        } else if (toReboot) {
            LOG_I("[%s] plugged in before the reboot: nothing follows but the reboot", "power");
        }
        return;
    case PowerRequest::Unplug:
        m_bPowerOnWhenOff = false;
        if (m_power == Power::On) {
            m_bSavePowerState = false;
            powerOff(false);
        } else if (m_power == Power::Starting) {
            LOG_I("[%s] unplugged while starting: powers off once prepared", "power");
            m_bPowerOffWhenPrepared = true;
        }
        return;
    case PowerRequest::FactoryReset:
    case PowerRequest::Reboot:
        if (toReboot) {
            LOG_H("[%s] %s refused: the box is %s already", "power", name,
                  m_power == Power::Resetting ? "resetting" : "rebooting");
            return;
        }
        setPower(request == PowerRequest::FactoryReset ? Power::Resetting : Power::Rebooting, name);
        m_bSavePowerState = false;
        powerOffThen(false, std::move(reboot));
        return;
    }
}

void ISDBtAppEngine::powerOffByKey()
{
    // Going off from the key on: no other key is taken until the box is off.
    setPower(Power::GoingOff, "POWER");
    m_bSavePowerState = true;
    // The key's power-off is done within the bound, whatever it waits for.
    m_bPowerKeyBound = true;
    m_pPowerKeyTimer->start(m_nReleaseWaitMs);
    // A station search holds the channel change open until it ends (up to
    // the handover timer's three minutes): cancelled here, the power-off
    // below happens at once.
    stopSearch();
    // Ends the job thread's session without waiting for its running job (a
    // guide read may wait behind the home list's restore): the jobs of the
    // next power-on run once that job has returned.
    if (m_pJobThread->isThreadStarted())
        m_pJobThread->stopJobThread();
    if (m_bEnableSetChannel) {
        powerOff(true);
    } else {
        // The end of the running channel change powers off, or the bound.
        m_bPowerOffAfterSetChannel = true;
    }
}

void ISDBtAppEngine::powerKeyTimerHandler()
{
    if (!m_bPowerOffAfterSetChannel)
        return;
    // The channel change has not ended within the power key's bound (a
    // stuck tuner): the power-off goes on without it.
    LOG_H("[%s] the channel change has not ended in %dms: power off now", "power", m_nReleaseWaitMs);
    powerOffAfterChange();
}

bool ISDBtAppEngine::powerOffAfterChange()
{
    if (!m_bPowerOffAfterSetChannel)
        return false;
    // powerOff clears the flag.
    powerOff(m_bSavePowerState);
    return true;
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
    return m_nOzbState == Preparing && m_abandonedCall && !m_abandonedCall->leftEngine();
}

EngineTicket ISDBtAppEngine::callPlayer(EngineCall::Kind kind, const char* name, std::function<int()> call,
                                        std::function<void(int)> done, CallOptions options)
{
    EngineTicket ticket = m_pPlayer->post(kind, name, std::move(call), options.mustReach);
    whenCallEnds(ticket, std::move(done), options);
    return ticket;
}

void ISDBtAppEngine::whenCallEnds(const EngineTicket& ticket, std::function<void(int)> done, CallOptions options)
{
    EngineTicket* holder = options.holder;
    if (holder != nullptr)
        *holder = ticket;
    if (!done && holder == nullptr)
        return;
    const EngineCall* call = ticket.get();
    ticket->then(this, [holder, call, done = std::move(done)](int result) {
        if (holder != nullptr && holder->get() == call)
            holder->reset();
        if (done)
            done(result);
    });
    // Those whose continuations have run or been cancelled leave the list.
    m_awaitedCalls.erase(std::remove_if(m_awaitedCalls.begin(), m_awaitedCalls.end(),
                                        [](const EngineTicket& t) { return !t->thenPending(); }),
                         m_awaitedCalls.end());
    m_awaitedCalls.push_back(ticket);
}

void ISDBtAppEngine::postStop()
{
    KvrOzbFSegPlayer* player = m_pPlayer;
    callPlayer(EngineCall::Kind::Stop, "stop", [player] {
        player->stop();
        return 0;
    });
}

void ISDBtAppEngine::postScanCancel()
{
    // The scan's call holds the engine call lane until the scan ends: its
    // cancel goes in beside it, on a lane of its own; a scan that has not
    // asked the engine to search yet is dropped instead.
    m_pPlayer->cancelCall(m_lastScan);
    // A scan dropped now ends now, not when the call still inside (its own
    // opening stop, or another call before it) returns.
    takeDroppedCall(m_lastScan);
}

void ISDBtAppEngine::takeDroppedCall(const EngineTicket& ticket)
{
    if (!ticket || ticket->state() != EngineCall::State::Dropped)
        return;
    // Its queued delivery, when the lane sends it, finds nothing left to do.
    ticket->runThen();
}

void ISDBtAppEngine::cancelCallResults()
{
    for (const EngineTicket& ticket : m_awaitedCalls)
        ticket->cancelThen();
    m_awaitedCalls.clear();
    m_scanCall.reset();
    m_tuneCall.reset();
    // The handover's stop, if one is out, is answered to no one: the
    // player's report of it finds the power off.
    m_handoverStop.reset();
    m_afterHandoverStop.clear();
    m_bCancellingHandover = false;
}

void ISDBtAppEngine::onSendPowerOn()
{
    powerOn(false);
}

void ISDBtAppEngine::onSendCompleteThreadAndPowerOff()
{
    powerOff(m_bSavePowerState);
}

void ISDBtAppEngine::powerOn(bool byRemocon)
{
    LOG_H("[%s] byRemocon(%d)", __func__, byRemocon);
    // A power-off deferred in an earlier session must not end this one.
    m_bPowerOffAfterSetChannel = false;
    m_bPowerKeyBound = false;
    m_pPowerKeyTimer->stop();
    m_bPowerOnWhenOff = false;
    m_bPowerOffWhenPrepared = false;
    setPower(Power::Starting, byRemocon ? "POWER" : "plugged in");
    kelp_app_log_save_start();
    setAppPowerOn(true);
    m_pDataManager->setPowerOn(true);
    setPollingTimer(false);
    if (!m_pJobThread->isThreadStarted())
        m_pJobThread->startJobThread();
    setOzbState(Preparing);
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
    // A prepared event of a player that a power-off has released since: the
    // service must not start on a player that is gone.
    if (m_power != Power::Starting) {
        LOG_H("[%s] Power is off. ignore the prepared event of a released player", __func__);
        return;
    }
    // Queued before a power-off and delivered after the next power-on, or
    // sent by a player a power-off left to its call after the next power-on
    // began: the player of this power-on has not reported yet. Taken once.
    const int prepared = m_pPlayer->preparedGeneration();
    if (!m_pPlayer->hasReportedPrepared() || prepared <= m_nPreparedTaken) {
        LOG_H("[%s] the player of this power-on has not reported. ignore the prepared event of a released player",
              __func__);
        return;
    }
    m_nPreparedTaken = prepared;
    // On before the state is published: what the published state starts
    // finds the player there.
    setPower(Power::On, "prepared");
    setOzbState(Prepared);
    if (m_bPowerOffWhenPrepared) {
        // Unplugged while preparing: the cable's power-off, not stored.
        m_bPowerOffWhenPrepared = false;
        m_bHPDChanged = false;
        m_bSavePowerState = false;
        powerOff(false);
        return;
    }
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

// A power-off in two halves: this one stops everything that could reach the
// player and hands its release to the player's engine call lane, behind the
// call that may still be inside the engine (the calls queued behind it are
// dropped); finishPowerOff() ends it when the release has returned. A tuner
// that never returns must not keep the box from powering off: after
// m_nReleaseWaitMs the power-off ends without it, and the player is left to
// its call (its release follows that call, whenever it returns).
void ISDBtAppEngine::powerOff(bool bSave)
{
    LOG_I("[%s] bSave(%d), m_bPowerOn(%d)", __func__, bSave, m_bPowerOn);
    if (!m_bPowerOn || m_bPowerOffPending) {
        LOG_I("[%s] already power off", __func__);
        return;
    }
    if (m_power != Power::Resetting && m_power != Power::Rebooting)
        setPower(Power::GoingOff, bSave ? "POWER" : "power-off");
    // Whatever deferred this power-off, it is done now.
    m_bPowerOffAfterSetChannel = false;
    m_bStopSearchPowerOff = false;
    m_bStopScanPowerOff = false;
    LOG_I("[%s] getPlayerState(%d)", __func__, m_pPlayer->getPlayerState());
    setPollingTimer(false);
    // Nothing that waits may reach the player or the databases once they are
    // released: the handover supervision, a scan's completion, the guide
    // refresh, the video-error watchdog and a channel request buffered
    // behind a handover all end with the power.
    m_pHandoverTimer->stop();
    m_pScanCompleteTimer->stop();
    m_pEpgUpdateTimer->stop();
    m_pCheckVideoErrTimer->stop();
    requestSetChannel = RequestSetChannel();
    m_pJobThread->cancelAllJobs();
    m_bPowerOffPending = true;
    m_bPowerOffSave = bSave;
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
    m_afterTune = nullptr;
    m_bChannelChangedPending = false;
    m_bScanCompleteWaiting = false;
    // The power key's bound counts from the key; a call that a power-off
    // already gave up on is not waited for again.
    int waitMs = m_nReleaseWaitMs;
    if (m_bPowerKeyBound)
        waitMs = qMax(0, m_pPowerKeyTimer->remainingTime());
    m_bPowerKeyBound = false;
    m_pPowerKeyTimer->stop();
    const EngineTicket inside = m_pPlayer->runningCall();
    if (inside && inside == m_abandonedCall)
        waitMs = 0;
    KvrOzbFSegPlayer* player = m_pPlayer;
    callPlayer(
        EngineCall::Kind::Release, "release",
        [player] {
            player->release();
            return 0;
        },
        [this](int) { finishPowerOff(true); }, CallOptions{true, nullptr});
    m_pReleaseWaitTimer->start(waitMs);
}

void ISDBtAppEngine::releaseWaitTimerHandler()
{
    finishPowerOff(false);
}

void ISDBtAppEngine::finishPowerOff(bool released)
{
    if (!m_bPowerOffPending)
        return;
    m_bPowerOffPending = false;
    m_pReleaseWaitTimer->stop();
    // A release that returns after the wait gave up is no one's news.
    cancelCallResults();
    if (!released) {
        // The call still inside keeps the engine; the next player waits for it.
        m_abandonedCall = m_pPlayer->runningCall();
        LOG_H("[%s] the player has not been released in %dms: it is left to its call (%s), the power-off goes on",
              "powerOff", m_nReleaseWaitMs, m_abandonedCall ? m_abandonedCall->name() : "returned");
    }
    const bool bSave = m_bPowerOffSave;
    m_pOzbDBManager->release();
    m_pDataManager->setAudioMute(false);
    m_bForceSetChannelWhenFirstStartService = true;
    m_bEnableSetChannel = true;
    // A restore whose end the power-off dropped.
    m_bEnableHomeList = true;
    // The next power-on starts the service on its new player, as it always
    // has, whatever the launcher asked of this one.
    m_bServiceStopRequested = false;
    setAppPowerOn(false);
    if (bSave)
        m_pDataManager->setPowerOn(false);
    m_pDataManager->saveUnsavedData();
    emit sendPowerOff();
    kelp_app_log_save_stop();
    ShellWorker::instance().postSync(this, [](const ShellWorker::Result& r) {
        if (!r.ran)
            printf("[isdbt] [%s] runCmd(sync) fail!!\n", "powerOff");
    });
    m_bInProcessing = false;
    if (m_afterPowerOff) {
        // A reboot follows, and nothing else: the power state stays
        // resetting or rebooting until the process ends. A power-down that
        // came meanwhile is answered behind the work's flushes (postReboot),
        // not before them: the launcher may cut the power on the answer.
        if (m_bAnswerPowerDown) {
            m_bAnswerPowerDown = false;
            m_bPowerDownAnswerDue = true;
        }
        const std::function<void()> after = std::move(m_afterPowerOff);
        m_afterPowerOff = nullptr;
        setOzbState(Released);
        after();
        return;
    }
    if (m_bAnswerPowerDown) {
        m_bAnswerPowerDown = false;
        answerPowerDown();
    }
    setPower(Power::Off, "released");
    if (m_bPowerOnWhenOff) {
        // Plugged in while powering off: power on again instead.
        m_bPowerOnWhenOff = false;
        m_bHPDChanged = false;
        powerOn(false);
        return;
    }
    setOzbState(Released);
}

void ISDBtAppEngine::powerOffAndWait(bool bSave, const QDeadlineTimer& deadline)
{
    powerOff(bSave);
    if (m_bPowerOffPending)
        finishPowerOff(m_pPlayer->waitEngineIdle(static_cast<int>(deadline.remainingTime())));
}

void ISDBtAppEngine::powerOffThen(bool bSave, std::function<void()> after)
{
    powerOff(bSave);
    if (!m_bPowerOffPending) {
        // Powered off already.
        after();
        return;
    }
    m_afterPowerOff = std::move(after);
}

void ISDBtAppEngine::release()
{
    LOG_H("[%s]", __func__);
    // One bound for the whole end of the program: the player's release and
    // the shell commands still waiting (the power-off's flush among them)
    // share it, so a stuck tuner and a stuck disk do not add up.
    const QDeadlineTimer deadline(m_nReleaseWaitMs);
    SendDBusSetRunning(0);
    stopUsbDetect();
    if (m_bPowerOn) {
        // The stored power state stays on, so the next start powers on.
        m_bSavePowerState = false;
        powerOffAndWait(false, deadline);
    }
    // No event loop runs any more: the flushes are waited for here, before
    // the power-down's answer and the end of the process.
    if (!ShellWorker::instance().waitIdle(static_cast<int>(deadline.remainingTime())))
        LOG_H("[%s] shell commands still running after %dms", __func__, m_nReleaseWaitMs);
    if (m_bPowerDownAnswerDue) {
        m_bPowerDownAnswerDue = false;
        SendDBusResponsePowerDownControl();
    }
    // The job thread gets what is left: a job stuck behind a lock or a slow
    // engine is flagged and left to end with the process.
    m_bReleased = true;
    if (!m_pJobThread->endJobThread(deadline))
        LOG_H("[%s] the job thread's running job has not returned in %dms: left to the process's end", __func__,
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
    LOG_I("[%s] m_bPowerOn(%d)", __func__, m_bPowerOn);
    requestPower(PowerRequest::PowerDown);
}

void ISDBtAppEngine::answerPowerDown()
{
    // The launcher may cut the power once answered: every flush posted so
    // far (the power-off's own, a setting's) has reached the disk first.
    m_bPowerDownAnswerDue = true;
    ShellWorker::instance().whenIdle(this, [this] {
        if (!m_bPowerDownAnswerDue)
            return;
        m_bPowerDownAnswerDue = false;
        SendDBusResponsePowerDownControl();
    });
}

void ISDBtAppEngine::AppRequestHPDControl(int state)
{
    LOG_H("[%s] state(%d)", __func__, state);
    if (state != m_bHPDState) {
        m_bHPDState = state;
        emit sendHPDStateChanged(state);
        m_bHPDChanged = true;
    }
    requestPower(state != 0 ? PowerRequest::Plug : PowerRequest::Unplug);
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
    // The power-down answered behind every flush posted so far (the
    // power-off's, a reset's removals and theirs, a new HDMI mode's), and
    // the reboot behind the answer's wait: the launcher may cut the power
    // once answered, but nothing the reboot relies on is left unwritten.
    if (m_bPowerDownAnswerDue)
        answerPowerDown();
    ShellWorker::instance().post("reboot");
}

void ISDBtAppEngine::execFactoryTestComplete()
{
    LOG_I("[%s]", __func__);
    m_bFactoryMode = false;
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
    m_pDataManager->setAntennaState(status);
    // Late news from a released player: the next power-on reads the state.
    if (!m_bPowerOn || m_bPowerOffPending) {
        LOG_I("[%s] Power is off. antenna state(%d) stored only", __func__, status);
        return;
    }
    if (status != 0) {
        LOG_I("AntennaState is shorted!!!!!!!");
        if (!m_bFactoryMode) {
            m_bInProcessing = true;
            stopAV(true);
        }
    } else {
        LOG_I("AntennaState is connected!!!!!!!");
        if (!m_bFactoryMode) {
            m_bInProcessing = false;
            startAV(false);
        }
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
    goOffAfter("POWER during a scan");
    if (!checkPlayerScanState()) {
        // No scan whose completion could power off.
        powerOff(true);
        return;
    }
    m_bStopScanPowerOff = true;
    stopScan();
}

void ISDBtAppEngine::goOffAfter(const char* why)
{
    // Going off from now on: no key, no tune, no continuation acts while
    // the scan or the search ends.
    if (m_power == Power::On)
        setPower(Power::GoingOff, why);
}

void ISDBtAppEngine::powerOnAtStart()
{
    if (!m_bPowerOn) {
        LOG_I("[%s] Power is off!! skip prepare", "start");
        return;
    }
    setPower(Power::Starting, "start");
    setOzbState(Preparing);
    m_pJobThread->startJobThread();
    m_pJobThread->request(ISDBtThread::AccOnAndPrepareMode, -1, -1, -1, -1, nullptr, -1);
}

void ISDBtAppEngine::stopAV(bool unmute)
{
    LOG_H("[%s] unmute(%d)", __func__, unmute);
    if (!m_bPowerOn)
        LOG_I("[%s] Power is off!! skip", __func__);
    stopService();
    m_pOzbDBManager->release();
    if (unmute)
        m_pDataManager->setAudioMute(false);
}
