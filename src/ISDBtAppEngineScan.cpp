// Engine scans: the initial, full and additional scans with their progress
// and the delayed completion, and the channel-table updates the player
// reports while a channel plays (channel update, event relay, services of the
// second transport stream).

#include "ChannelItem.h"
#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"

#include <QTimer>

#include <memory>

namespace {
constexpr int kCleanScan = 0;
constexpr int kAdditionalScan = 1;
}  // namespace

void ISDBtAppEngine::execInitScan()
{
    allScan(true);
}

void ISDBtAppEngine::execScan(bool bhomeListBackup, bool bRefreshScan)
{
    m_scan.setOptions(bhomeListBackup, bRefreshScan);
    allScan(false);
}

void ISDBtAppEngine::AppReqScan()
{
    allScan(false);
}

void ISDBtAppEngine::execAdditionalScan(bool bhomeListBackup)
{
    m_scan.setHomeListBackup(bhomeListBackup);
    additionalScan();
}

void ISDBtAppEngine::restoreAfterRefusedScan(const char* what)
{
    // Nothing was announced; without this tuning would stay disabled, and with
    // it the power key, until a scan completion that never comes.
    LOG_H_ERROR("[%s] the player refused the %s scan: tuning and the service are restored", "allScan", what);
    m_scan.end();
    if (m_pDataManager->getInitialized() && !m_change.serviceStopped())
        reselectChannel(true);
    emit sendStopScan();
}

bool ISDBtAppEngine::allScan(bool initScan)
{
    const bool refresh = !initScan && m_scan.homeListBackup() && m_scan.refresh();
    LOG_I("[%s] initScan(%d) bhomeListBackup(%d) refresh(%d)", __func__, initScan, m_scan.homeListBackup(), refresh);
    // A box starting (the first-scan prompt touched before the player is
    // prepared), going off or off scans nothing: a scan there would find no
    // player and store an empty list as the first scan's.
    if (!mayAct(Input::Work, __func__))
        return false;
    if (m_pScanCompleteTimer->isActive()) {
        LOG_I("[%s] scan complete process is canceled. because scan is started before scan complete process",
              __func__);
        m_pScanCompleteTimer->stop();
        changeStep(tunerdecision::Step::Dropped, tunerdecision::Change::Scan);
        m_scan.end();
    }
    // The scan follows once no station search runs any more.
    // A refusal at once is the caller's answer; the check may also answer
    // later, when this call has returned.
    auto refused = std::make_shared<bool>(false);
    checkHandoverAndCancel([this, initScan, refresh, refused](bool free) {
        if (!free) {
            *refused = true;
            return;
        }
        changeStep(tunerdecision::Step::Asked, tunerdecision::Change::Scan);
        setPollingTimer(false);
        m_pJobThread->cancelJobsExcept(ISDBtThread::AccOnAndPrepareMode);
        const int mode = m_pDataManager->getMode();
        m_pOzbDBManager->clearEpgModel(mode);

        m_scan.begin(initScan ? ScanRun::Kind::Initial : ScanRun::Kind::Full);
        // Announced before the engine is asked: the scan's call returns only
        // when the scan is over, and its progress is drawn meanwhile.
        if (initScan)
            emit sendInitScan();
        else if (refresh)
            emit sendRefreshScan();
        else
            emit sendStartScan();
        setCurrentChannelItem(nullptr, true);
        startScanCall(0, initScan ? "initial" : "full");
    });
    return !*refused;
}

void ISDBtAppEngine::startScanCall(int type, const char* what)
{
    KvrOzbFSegPlayer* player = m_pPlayer;
    // Its ticket holds the keys (a scan posted is a scan for them) and the
    // scan's completion until its result is taken.
    m_lastScan = callPlayer(
        EngineCall::Kind::Scan, "search", [player, type] { return player->scan(type); },
        [this, what](int result) {
            // A scan posted since (the quit key dropped this one, and the
            // viewer asked again) is the one that counts.
            if (m_scanCall) {
                LOG_I("[%s] the %s scan's call returned %d: a later scan is posted", "allScan", what, result);
                return;
            }
            if (result != 0 && m_scan.completionWaiting()) {
                // The engine reported the scan's end before its call
                // returned: the list it wrote is taken all the same.
                LOG_W_ERROR("[%s] the %s scan's call returned %d after its end was reported: its list is taken",
                      "allScan", what, result);
                result = 0;
            }
            if (result != 0) {
                m_scan.takeCompletionWaiting();
                // No completion comes: the refusal is the scan's end (a
                // power-off may wait for it). A completion already due is
                // the end instead.
                const ChangeOutcome ended = changeStep(tunerdecision::Step::Refused, tunerdecision::Change::Scan);
                if (ended.powerTook || !ended.has(tunerdecision::EndScan))
                    return;
                restoreAfterRefusedScan(what);
                return;
            }
            if (m_scan.takeCompletionWaiting())
                scanCompleteTimerHandler();
        },
        CallOptions{false, &m_scanCall});
}

bool ISDBtAppEngine::additionalScan()
{
    LOG_I("[%s] bhomeListBackup(%d)", __func__, m_scan.homeListBackup());
    if (!mayAct(Input::Work, __func__))
        return false;
    if (m_pScanCompleteTimer->isActive()) {
        LOG_I("[%s] scan complete process is canceled. because scan is started before scan complete process",
              __func__);
        m_pScanCompleteTimer->stop();
        changeStep(tunerdecision::Step::Dropped, tunerdecision::Change::Scan);
        m_scan.end();
    }
    auto refused = std::make_shared<bool>(false);
    checkHandoverAndCancel([this, refused](bool free) {
        if (!free) {
            *refused = true;
            return;
        }
        changeStep(tunerdecision::Step::Asked, tunerdecision::Change::Scan);
        setPollingTimer(false);
        m_pJobThread->cancelJobsExcept(ISDBtThread::AccOnAndPrepareMode | ISDBtThread::ChannelUpdateMode);
        m_pOzbDBManager->clearEpgModel(m_pDataManager->getMode());

        m_scan.begin(ScanRun::Kind::Additional);
        emit sendAdditionalScan();
        setCurrentChannelItem(nullptr, true);
        startScanCall(1, "additional");
    });
    return !*refused;
}

void ISDBtAppEngine::execStopScan(int scanType)
{
    bool stop;
    if (scanType == kCleanScan)
        stop = m_scan.full();
    else if (scanType == kAdditionalScan)
        stop = m_scan.additional();
    else
        stop = true;
    LOG_I("[%s] scanType(%d), bStopScan(%d)", __func__, scanType, stop);
    if (stop)
        stopScan();
}

void ISDBtAppEngine::stopScan()
{
    postScanCancel();
    emit sendStopScan();
}

void ISDBtAppEngine::AppReqScanProgress(bool bComplete)
{
    LOG_I("[%s] bComplete(%d)", __func__, bComplete);
}

void ISDBtAppEngine::onNotifySearchPercent(int progress, int count)
{
    if (!mayAct(Input::Work, __func__))
        return;
    m_scan.setProgress(progress, count);
    emit sendSearchPercent(progress);
}

void ISDBtAppEngine::onNotifySearchComplete(bool success)
{
    LOG_I("[%s]success(%s), going off : %s", __func__, success ? "true" : "false", goingOff() ? "true" : "false");
    changeStep(tunerdecision::Step::CompletionDue, tunerdecision::Change::Scan);
    m_pScanCompleteTimer->start();
}

void ISDBtAppEngine::reselectChannel(bool tryCurrent)
{
    if (tryCurrent && selectChannelByRemoconID(m_pDataManager->getCurrRemoconID(),
                                               m_pDataManager->getCurrDispSubChannel(), -1) == 0)
        return;
    selectFirstStation();
}

void ISDBtAppEngine::storeScan(bool beforeRelease)
{
    if (!m_pDataManager->getInitialized())
        m_pDataManager->setInitialized(true);
    // A release posted next would drop the backup's call: it goes in first.
    if (m_scan.initial() || m_scan.homeListBackup())
        homeListBackup(beforeRelease);
    const int mode = m_pDataManager->getMode();
    m_pOzbDBManager->getChannelsFromDB(mode, true, 0);
    m_pOzbDBManager->clearEpgModel(mode);
    emit sendScanComplete();
    if (beforeRelease)
        m_scan.end();
}

void ISDBtAppEngine::scanCompleteTimerHandler()
{
    // A box going off for a stop of the scan waits for this end.
    if (!mayAct(Input::ScanEnd, __func__))
        return;
    if (m_scanCall) {
        // The engine reported the end before its call returned; the lists
        // are taken (and copied) once it has.
        LOG_I("[%s] the scan's call has not returned yet: completed after it", __func__);
        m_scan.completionWaits();
        return;
    }
    // A box going off since the scan ended (or was stopped): the power
    // table says whether the completion stores what the scan found first.
    if (changeStep(tunerdecision::Step::CompletionRuns, tunerdecision::Change::Scan).powerTook)
        return;
    storeScan(false);
    if (!m_change.serviceStopped()) {
        reselectChannel(m_scan.additional());
        if (!m_pGuide->logosFetched())
            getAllStationInfo();
    } else {
        stopService();
    }
    m_scan.end();
}

void ISDBtAppEngine::onNotifyVideoDefinitionUpdate(int chIdx, int serviceID)
{
    LOG_I("[%s] chIdx(%d)serviceID(%d)", __func__, chIdx, serviceID);
    if (!mayAct(Input::Work, __func__))
        return;
    // The scan and station-search panels stay until their own end.
    if (searchOrScanHoldsScreen())
        return;
    emit sendVideoDefinitionUpdate();
}

namespace {
// Full-segment and one-segment channel ids of (R, S); a sub-channel without a
// one-segment service of its own uses sub-channel 1's.
void channelIds(KvrOzbFSegDBManager* db, int mode, int remoconID, int subChannel, int* fullId, int* oneId)
{
    *fullId = db->getChannelIDFromStation(mode, remoconID, subChannel, 0);
    *oneId = db->getChannelIDFromStation(mode, remoconID, subChannel, 1);
    if (*oneId < 1 && subChannel >= 2)
        *oneId = db->getChannelIDFromStation(mode, remoconID, 1, 1);
}
}  // namespace

void ISDBtAppEngine::onNotifyEventRelay(int channelIndex, int serviceID)
{
    LOG_I("[%s] channelIndex(%d) serviceID(%d)", __func__, channelIndex, serviceID);
    if (!mayAct(Input::Work, __func__))
        return;
    if (m_pDataManager->getEventRelay() == 0) {
        LOG_I("[%s] EventRelay is OFF", __func__);
        return;
    }
    const int mode = m_pDataManager->getMode();
    ChannelItem* ch = m_pOzbDBManager->getChannelItem(mode, serviceID, false);
    if (ch == nullptr) {
        LOG_I("[%s] not found channel info!!!", __func__);
        return;
    }
    const int r = ch->RemoconID;
    const int s = ch->DispSubChannel;
    if (r < 1 || s < 1)
        return;
    int fullId = -1, oneId = -1;
    channelIds(m_pOzbDBManager, mode, r, s, &fullId, &oneId);
    if (fullId < 1 && oneId < 1)
        return;
    postStop();
    const int result = setChannel(r, s, fullId, oneId, 0);
    if (result == 0)
        startChannel(true);
    else
        LOG_I("[%s] setChannel is failed(%d)", __func__, result);
}

void ISDBtAppEngine::onNotifyChannelUpdate(int serviceID)
{
    LOG_I("[%s] serviceID(%d)", __func__, serviceID);
    if (!mayAct(Input::Work, __func__))
        return;
    const int mode = m_pDataManager->getMode();
    ChannelItem* ch = m_pOzbDBManager->getChannelItem(mode, serviceID, false);
    m_pJobThread->request(ISDBtThread::ChannelUpdateMode, mode, -1, ch != nullptr ? ch->RemoconID : -1, -1, nullptr,
                          -1);
}

void ISDBtAppEngine::onSendChannelUpdateMode(int modeType, int remoconID)
{
    if (!mayAct(Input::Work, __func__))
        return;
    LOG_I("[%s] modeType(%d) remoconID(%d) m_bCheckRemoconId(%d)", __func__, modeType, remoconID,
          m_scan.checksIdentity());
    m_pOzbDBManager->getChannelsFromDB(modeType, false, remoconID);
    m_pOzbDBManager->makeChannelList(modeType, remoconID);

    if (m_scan.checksIdentity() || remoconID == m_pDataManager->getCurrRemoconID()) {
        ChannelItem* ch = m_pOzbDBManager->getChannelItemSidChNum(modeType, m_pDataManager->getCurrServiceID(),
                                                                  m_pDataManager->getCurrChannelNumber(), false);
        if (ch != nullptr) {
            if (ch->RemoconID > 0 && ch->RemoconID != m_pDataManager->getCurrRemoconID()) {
                LOG_I("=======> remoconID is changed(%d->%d)!!!", m_pDataManager->getCurrRemoconID(), ch->RemoconID);
                m_pDataManager->setCurrRemoconID(ch->RemoconID);
                if (ch->SubChannel > 0)
                    m_pDataManager->setCurrSubChannel(ch->SubChannel);
                if (ch->DispSubChannel > 0)
                    m_pDataManager->setCurrDispSubChannel(ch->DispSubChannel);
            }
            m_scan.identitySettled();
            const int r = m_pDataManager->getCurrRemoconID();
            const int s = m_pDataManager->getCurrDispSubChannel();
            int fullId = -1, oneId = -1;
            channelIds(m_pOzbDBManager, modeType, r, s, &fullId, &oneId);
            m_pDataManager->setChannel(r, s, fullId, oneId);
            setCurrentChannelItem(ch, ch->Available != 0 && ch->DispSubChannel == s);
        }
    }
    if (m_scan.takeFollowUpUpdate()) {
        m_pJobThread->request(ISDBtThread::ChannelUpdateMode, modeType, -1, -1, -1, nullptr, -1);
    }
}

void ISDBtAppEngine::onNotify2TsComparisonStatus(int status)
{
    m_pDataManager->set2TsCompStatus(status != 0);
}

void ISDBtAppEngine::onNotify2TsChannelUpdateRemove(int channelNumber)
{
    if (!mayAct(Input::Work, __func__))
        return;
    m_pOzbDBManager->removeAddChannel(m_pDataManager->getMode(), false, channelNumber);
}

void ISDBtAppEngine::onNotify2TsChannelUpdateAdd(int channelNumber)
{
    if (!mayAct(Input::Work, __func__))
        return;
    m_pJobThread->request(ISDBtThread::OtherChannelUpdate2Ts, m_pDataManager->getMode(), -1, channelNumber, -1,
                          nullptr, -1);
}

void ISDBtAppEngine::onSendOtherChannelUpdate2TsComplete(int modeType, int channelNumber)
{
    if (!mayAct(Input::Work, __func__))
        return;
    m_pOzbDBManager->getChannelsOfChNumFromDB(modeType, channelNumber);
    const int before = m_pOzbDBManager->getStationIndex(modeType, m_pDataManager->getCurrRemoconID(),
                                                        m_pDataManager->getCurrDispSubChannel());
    m_pOzbDBManager->removeAddChannel(modeType, true, channelNumber);
    const int after = m_pOzbDBManager->getStationIndex(modeType, m_pDataManager->getCurrRemoconID(),
                                                       m_pDataManager->getCurrDispSubChannel());
    if (after != before) {
        LOG_I("[%s] stationIndex changed : %d -> %d", __func__, before, after);
        m_pDataManager->setCurrStationIndex(after);
    }
}
