// Engine power and lifecycle: the power toggle, power-on and power-off, the
// player's prepared and antenna-short events, the launcher's power-down and
// hot-plug requests, the end of the process and the factory reset.

#include "AppStartup.h"
#include "DevRoot.h"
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
#include <QQuickView>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <vector>

void ISDBtAppEngine::execPower()
{
    LOG_I("[%s]", __func__);
    power();
}

void ISDBtAppEngine::power()
{
    LOG_H("[%s] m_bEnablePowerOnOffState(%d), m_bPowerOn(%d)", __func__, m_bEnablePowerOnOffState, m_bPowerOn);
    // A power-on that waits behind a call the last power-off gave up on has
    // not begun to prepare the player: that is no toggle under way.
    const bool enabled = m_bEnablePowerOnOffState || (m_bPowerOn && waitingForEngine());
    if (!enabled || scanHoldsPowerKey()) {
        LOG_H("=======> m_bEnablePowerOnOffState is FALSE!!! Ignore this event~");
        return;
    }
    setEnablePowerOnOffState(false);
    if (!m_bPowerOn) {
        LOG_I("power()");
        powerOn(true);
        return;
    }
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
    m_bPowerOffAfterSetChannel = false;
    powerOff(m_bSavePowerState);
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
    return m_nOzbState == Preparing && m_abandonedCall && !m_abandonedCall->ended();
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
    if (options.holder != nullptr)
        *options.holder = ticket;
    if (done || options.holder != nullptr)
        m_callDone[ticket->id()] = CallDone{m_nPowerSession, ticket, options.always, options.holder, std::move(done)};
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
    // Its report, when the lane sends it, finds nothing left to do.
    onNotifyCallDone(ticket->id(), EngineCall::kDropped);
}

void ISDBtAppEngine::onNotifyCallDone(int ticket, int result)
{
    auto it = m_callDone.find(ticket);
    if (it == m_callDone.end())
        return;
    const CallDone call = std::move(it->second);
    m_callDone.erase(it);
    if (call.session != m_nPowerSession)
        return;
    if (call.holder != nullptr && *call.holder == call.ticket)
        call.holder->reset();
    if (call.done)
        call.done(result);
}

void ISDBtAppEngine::dropCallResults()
{
    ++m_nPowerSession;
    std::vector<std::function<void(int)>> always;
    for (auto& entry : m_callDone)
        if (entry.second.always && entry.second.done)
            always.push_back(std::move(entry.second.done));
    m_callDone.clear();
    m_scanCall.reset();
    m_tuneCall.reset();
    for (const auto& done : always)
        done(-1);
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
    if (!m_bPowerOn || m_bPowerOffPending) {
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
    setOzbState(Prepared);
    if (m_bHPDChanged) {
        m_bHPDChanged = false;
        if (m_bHPDState != 0) {
            if (m_pView != nullptr)
                m_pView->update();
            emit sendGoToMainScreen();
        } else if (m_bPowerOn) {
            // Unplugged while preparing: the cable's power-off, not stored.
            m_bSavePowerState = false;
            powerOff(false);
            return;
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
    m_bInProcessing = true;
    setEnablePowerOnOffState(false);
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
    // The results of the calls made so far are not this power-off's.
    dropCallResults();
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
        [this](int) { finishPowerOff(true); }, CallOptions{false, true, nullptr});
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
    dropCallResults();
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
    setEnablePowerOnOffState(true);
    emit sendPowerOff();
    kelp_app_log_save_stop();
    ShellWorker::instance().postSync(this, [](const ShellWorker::Result& r) {
        if (!r.ran)
            printf("[isdbt] [%s] runCmd(sync) fail!!\n", "powerOff");
    });
    m_bInProcessing = false;
    if (m_bAnswerPowerDown) {
        m_bAnswerPowerDown = false;
        answerPowerDown();
    }
    if (m_afterPowerOff) {
        // A reboot follows: no power-on for a cable plugged meanwhile.
        const std::function<void()> after = std::move(m_afterPowerOff);
        m_afterPowerOff = nullptr;
        setOzbState(Released);
        after();
        return;
    }
    if (m_bHPDState == 1 && m_bHPDChanged) {
        // Plugged in while powering off: power on again instead.
        m_bHPDChanged = false;
        powerOn(false);
        return;
    }
    setOzbState(Released);
}

void ISDBtAppEngine::powerOffAndWait(bool bSave)
{
    powerOff(bSave);
    if (m_bPowerOffPending)
        finishPowerOff(m_pPlayer->waitEngineIdle(m_nReleaseWaitMs));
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

void ISDBtAppEngine::setEnablePowerOnOffState(bool enable)
{
    m_bEnablePowerOnOffState = enable;
    LOG_H("[%s] (%s)", __func__, enable ? "TRUE" : "FALSE");
}

void ISDBtAppEngine::release()
{
    LOG_H("[%s]", __func__);
    SendDBusSetRunning(0);
    stopUsbDetect();
    if (m_bPowerOn) {
        // The stored power state stays on, so the next start powers on.
        m_bSavePowerState = false;
        powerOffAndWait(false);
    }
    if (m_bPowerDownAnswerDue) {
        // No event loop delivers it any more: the flushes are waited for here.
        if (!ShellWorker::instance().waitIdle(m_nReleaseWaitMs))
            LOG_H("[%s] shell commands still running after %dms", __func__, m_nReleaseWaitMs);
        m_bPowerDownAnswerDue = false;
        SendDBusResponsePowerDownControl();
    }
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
    if (m_bPowerOn && !m_bPowerOffPending) {
        m_bSavePowerState = false;
        powerOff(false);
    }
    if (m_bPowerOffPending) {
        // Answered when the player has been released (or given up on).
        m_bAnswerPowerDown = true;
        return;
    }
    answerPowerDown();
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
    if (state != 0) {
        if (m_nOzbState == Released && !m_bPowerOn)
            powerOn(false);
        if (m_nOzbState != Released)
            LOG_I("[%s] OzbState is not Released. skip and check later", __func__);
        return;
    }
    if (m_nOzbState != Prepared) {
        LOG_I("[%s] OzbState is not Prepared. skip and check later", __func__);
    } else if (m_bPowerOn) {
        m_bSavePowerState = false;
        powerOff(false);
    }
}

void ISDBtAppEngine::AppReqAccOff()
{
    LOG_I("[%s]", __func__);
    m_bSavePowerState = false;
    powerOff(false);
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
    m_bInProcessing = true;
    m_bSavePowerState = false;
    // The reset follows the player's release (or the wait's end) without
    // holding the screen thread meanwhile.
    powerOffThen(false, [this] {
        m_bInProcessing = true;
        m_pDataManager->reset();
        m_pOzbDBManager->reset();
        const std::string logos = devroot::path(startup::kLogoDir);
        ShellWorker::instance().postWork("RemoveAllFilesDirPath",
                                         [logos] { return sutil::RemoveAllFilesDirPath(logos); });
        setFactoryReset(true);
        usleep(3000);
        // Behind the reset's removals and flushes on the same worker: the
        // board restarts with the reset on its disk.
        ShellWorker::instance().post("reboot");
    });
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
    setEnablePowerOnOffState(false);
    if (!checkPlayerScanState()) {
        // No scan whose completion could power off.
        powerOff(true);
        return;
    }
    m_bStopScanPowerOff = true;
    stopScan();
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
