// Engine tuning: the two steps of a user's channel change, the tune itself
// with its one buffered request, the service start after the prepared event,
// the current-channel information of the settings store, the home-list
// backup and restore, and the channel-information clock.

#include "DevRoot.h"
#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "ISDBtUtil.h"
#include "ChannelItem.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ReceptionMonitor.h"
#include "StationItem.h"

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <array>
#include <memory>

namespace {
constexpr int kFullSeg = 0;
constexpr int kOneSeg = 1;
const char kLogoDir[] = "/home/root/isdbt/logo/";

QString stringInfo(const char* key)
{
    return QCoreApplication::translate("StringInfo", key);
}
}  // namespace

// ---------------------------------------------------------------------------
// QML queries

int ISDBtAppEngine::getChannelListCount()
{
    QSortFilterProxyModel* p = m_pOzbDBManager->getChannelProxyModel(m_pDataManager->getMode());
    return p != nullptr ? p->rowCount() : 0;
}

int ISDBtAppEngine::getStationListCount()
{
    QSortFilterProxyModel* p = m_pOzbDBManager->getStationProxyModel(m_pDataManager->getMode());
    return p != nullptr ? p->rowCount() : 0;
}

int ISDBtAppEngine::getEpgListCount()
{
    return m_pOzbDBManager->getEpgListCount(m_pDataManager->getMode());
}

int ISDBtAppEngine::getCountForRemoconID(int remoconID)
{
    return m_pOzbDBManager->getChannelListCountForRemoconID(m_pDataManager->getMode(), remoconID);
}

int ISDBtAppEngine::getCountOfRemoconID(int remoconID)
{
    return m_pOzbDBManager->getStationProxyCountForRemoconID(m_pDataManager->getMode(), remoconID);
}

QString ISDBtAppEngine::getLogoName(int key)
{
    if (key < 0)
        return QString("");
    const QString name = sutil::makeLogoName(QString::fromStdString(devroot::path(kLogoDir)), key);
    if (name.isEmpty() || !sutil::FileExists(name.toLocal8Bit().constData()))
        return QString("");
    return name;
}

int ISDBtAppEngine::getStationNetworkID(int channelNumber)
{
    return m_pOzbDBManager->getSationNetworkID(m_pDataManager->getMode(), channelNumber);
}

QString ISDBtAppEngine::getStationLogoPath(int channelNumber, int networkID)
{
    if (networkID < 0)
        networkID = getStationNetworkID(channelNumber);
    const QString name = getLogoName(networkID);
    return name.isEmpty() ? QString("") : QStringLiteral("file:") + name;
}

int ISDBtAppEngine::findAvailableOtherSubChannel(int lcn, int subChannel)
{
    const int mode = m_pDataManager->getMode();
    const int count = m_pOzbDBManager->getStationCountForRemoconID(mode, lcn);
    const int current = m_pDataManager->getCurrDispSubChannel();
    LOG_I("[%s] lcn(%d) subChannel(%d) count(%d) current(%d)", __func__, lcn, subChannel, count, current);
    if (count < 2 || current < 1)
        return -1;
    int candidate = current + 1;
    if (candidate > count)
        candidate = 1;
    ChannelItem* ch = m_pOzbDBManager->getChannelItemDispSub(mode, lcn, candidate, true);
    return ch != nullptr ? ch->DispSubChannel : -1;
}

int ISDBtAppEngine::preferredSegType()
{
    const int segMode = m_pDataManager->getSegMode();
    if (segMode == kFixedOneSegMode)
        return kOneSeg;
    if (segMode >= kAutoSegMode && m_pDataManager->getCurrSegType() == kOneSeg)
        return kOneSeg;
    return kFullSeg;
}

int ISDBtAppEngine::getSegModeIndexModule(int v)
{
    return v == 1 ? 0 : v == 2 ? 1 : 2;
}

int ISDBtAppEngine::getSegModeIndexHost(int v)
{
    return v == 0 ? 1 : v == 1 ? 2 : 0;
}

bool ISDBtAppEngine::isCurrentChannel(int remoconID, int subChannel)
{
    return m_pDataManager->getCurrRemoconID() == remoconID && m_pDataManager->getCurrDispSubChannel() == subChannel;
}

// ---------------------------------------------------------------------------
// Step 1: announce the target

void ISDBtAppEngine::execChangeChannel(int lcn, int subChannel)
{
    AppReqStartChannel(-1, lcn, subChannel);
}

void ISDBtAppEngine::execPrevChannel()
{
    AppReqStartPrevChannel();
}

void ISDBtAppEngine::execNextChannel()
{
    AppReqStartNextChannel();
}

void ISDBtAppEngine::AppReqStartChannel(int chNum, int lcn, int subChannel)
{
    Q_UNUSED(chNum);
    const int rows = getStationListCount();
    if (rows < 1) {
        LOG_W("[%s] station list is empty(%d)", __func__, rows);
        return;
    }
    if (isCurrentChannel(lcn, subChannel)) {
        LOG_I("[%s] (%d-%d) is current channel. Do not change.", __func__, lcn, subChannel);
        emit sendSetShowOSD(true);
        return;
    }
    setChangeChByKey(true);
    const int mode = m_pDataManager->getMode();
    const int seg = preferredSegType();
    ChannelItem* ch = m_pOzbDBManager->getChannelItem(mode, lcn, subChannel, seg, true);
    if (ch == nullptr) {
        LOG_I("[%s] (%s)(%d-%d) is not exist.", __func__, segName(seg), lcn, subChannel);
        ch = m_pOzbDBManager->getChannelItem(mode, lcn, subChannel, seg == kOneSeg ? kFullSeg : kOneSeg, true);
    }
    if (ch == nullptr) {
        LOG_I("[%s] (All)(%d-%d) is not exist.", __func__, lcn, subChannel);
        return;
    }
    emit sendChangeChannel(lcn, subChannel, ch->ChannelNumber, ch->ThreedigitNumber, ch->TSName, false, false);
}

namespace {
// The station row `step` rows away from `current`, wrapping at both ends.
int stepRow(int current, int rows, int step)
{
    int target = current + step;
    if (target < 0)
        target = rows - 1;
    if (target >= rows)
        target = 0;
    return target;
}
}  // namespace

static void announceStep(ISDBtAppEngine* engine, ISDBtDataManager* data, KvrOzbFSegDBManager* db, int seg,
                         int step, const char* func)
{
    const int mode = data->getMode();
    int remoconID = data->getCurrRemoconID();
    int subChannel = data->getCurrDispSubChannel();
    int chNum = data->getCurrChannelNumber();
    int threeDigit = data->getCurrThreeDigitNumber();
    QString name = data->getCurrChName();
    const int rows = engine->getStationListCount();
    if (rows > 1) {
        const int current = data->getCurrStationIndex();
        const int target = stepRow(current, rows, step);
        LOG_I("[%s] %d -> %d", func, current, target);
        StationItem* st = db->getStationItemByProxyIndex(mode, target);
        if (st != nullptr) {
            remoconID = st->RemoconID;
            subChannel = st->DispSubChannel;
            chNum = st->ChannelNumber;
            name = st->TSName;
            ChannelItem* ch = db->getChannelItem(mode, remoconID, subChannel, seg, true);
            threeDigit = ch != nullptr ? ch->ThreedigitNumber : 0;
        }
    }
    emit engine->sendChangeChannel(remoconID, subChannel, chNum, threeDigit, name, step < 0, step > 0);
}

void ISDBtAppEngine::AppReqStartPrevChannel()
{
    const int rows = getStationListCount();
    if (rows < 1) {
        LOG_W("[%s] station list is empty(%d)", __func__, rows);
        return;
    }
    setChangeChByKey(true);
    announceStep(this, m_pDataManager, m_pOzbDBManager, preferredSegType(), -1, __func__);
}

void ISDBtAppEngine::AppReqStartNextChannel()
{
    const int rows = getStationListCount();
    if (rows < 1) {
        LOG_W("[%s] station list is empty(%d)", __func__, rows);
        return;
    }
    setChangeChByKey(true);
    announceStep(this, m_pDataManager, m_pOzbDBManager, preferredSegType(), 1, __func__);
}

void ISDBtAppEngine::selectFirstStation()
{
    if (m_pDataManager->getAntennaState() != 0) {
        LOG_I("[%s] antenna is shorted. skip this!!!", __func__);
        return;
    }
    const int rows = getStationListCount();
    if (rows < 1) {
        LOG_W("[%s] station list is empty(%d)", __func__, rows);
        return;
    }
    const int mode = m_pDataManager->getMode();
    StationItem* st = m_pOzbDBManager->getStationItemByProxyIndex(mode, 0);
    if (st == nullptr)
        return;
    ChannelItem* ch = m_pOzbDBManager->getChannelItem(mode, st->RemoconID, st->DispSubChannel, preferredSegType(), true);
    emit sendChangeChannel(st->RemoconID, st->SubChannel, st->ChannelNumber, ch != nullptr ? ch->ThreedigitNumber : 0,
                           st->TSName, false, false);
}

// ---------------------------------------------------------------------------
// Step 2: tune

ChangeOutcome ISDBtAppEngine::changeStep(tunerdecision::Step step, tunerdecision::Change change,
                                         const ChannelChange::Request& request)
{
    using namespace tunerdecision;
    ChangeOutcome outcome;
    outcome.actions = m_change.step(step, change, request).actions;
    // Every end the tuner decides on is offered to the power decisions: a
    // power-off waits for the end of what holds the tuner, whichever it is.
    if (outcome.has(EndChange))
        outcome.powerTook = powerOffAwaited(PowerEnd::ChangeEnd);
    if (outcome.has(EndScan))
        outcome.powerTook = powerOffAwaited(PowerEnd::ScanEnd);
    if (outcome.has(Completion))
        outcome.powerTook = powerOffAwaited(PowerEnd::Completion);
    return outcome;
}

void ISDBtAppEngine::replayRequest(const char* func)
{
    const ChannelChange::Request req = m_change.request();
    LOG_I("[%s] requestSetChannel is set, requestSetChannel remoconID:%d, subChannel:%d", func, req.remoconID,
          req.subChannel);
    if (isCurrentChannel(req.remoconID, req.subChannel)) {
        LOG_I("[%s] The same channel, ignore requestSetChannel~~~", func);
        return;
    }
    if (tuneRefused(func))
        return;
    const int r = selectChannelByRemoconID(req.remoconID, req.subChannel, -1);
    LOG_I("[%s] selectChannelByRemoconID returns %d", func, r);
}

bool ISDBtAppEngine::tuneRefused(const char* func) const
{
    if (!mayAct(Input::Work, func))
        return true;
    if (!m_change.serviceStopped())
        return false;
    LOG_I("[%s] the service is stopped. return!!", func);
    return true;
}

int ISDBtAppEngine::changeChannel(int lcn, int subChannel)
{
    if (!m_pPlayer->handoverRunning())
        return changeChannelNow(lcn, subChannel);
    // The tune follows the station search's stop. Answered at once (a
    // search not yet in the engine is dropped), its result is the caller's;
    // answered later, 0 says that the change is on its way, and the change
    // shown meanwhile ends as a refused one would, should it fail.
    struct Answer {
        bool later = false;
        int result = 0;
    };
    auto answer = std::make_shared<Answer>();
    checkHandoverAndCancel([this, lcn, subChannel, answer](bool free) {
        const int r = free ? changeChannelNow(lcn, subChannel) : bufferChannelRequestAfter(lcn, subChannel);
        if (!answer->later)
            answer->result = r;
        else if (r < 0)
            emit sendChangeChannelFail();
    });
    answer->later = true;
    return answer->result;
}

int ISDBtAppEngine::bufferChannelRequestAfter(int lcn, int subChannel)
{
    LOG_I("[%s] Now handover can not be canceled, let's set buffer 'requestSetChannel' with values - R(%d) "
          "sub(%d)", "changeChannel", lcn, subChannel);
    changeStep(tunerdecision::Step::Waits, tunerdecision::Change::Tune, {lcn, subChannel});
    return -2;
}

int ISDBtAppEngine::changeChannelNow(int lcn, int subChannel)
{
    if (lcn < 1)
        return -1;
    if (isCurrentChannel(lcn, subChannel)) {
        LOG_I("[%s] (%d-%d) is current channel. Do not change.", "changeChannel", lcn, subChannel);
        return 0;
    }
    return selectChannelByRemoconID(lcn, subChannel, -1);
}

static void selectStep(ISDBtAppEngine* engine, ISDBtDataManager* data, KvrOzbFSegDBManager* db, int step,
                       const char* func)
{
    if (data->getAntennaState() != 0) {
        LOG_I("[%s] antenna is shorted. skip this!!!", func);
        return;
    }
    const int mode = data->getMode();
    if (db->getStationProxyModel(mode) == nullptr)
        return;
    const int rows = engine->getStationListCount();
    int index = 0;
    if (rows > 1)
        index = stepRow(data->getCurrStationIndex(), rows, step);
    engine->selectStationStep(index, rows, func);
}

void ISDBtAppEngine::selectStationStep(int index, int rows, const char* func)
{
    checkHandoverAndCancel([this, index, rows, func](bool free) {
        if (free) {
            const int r = selectChannelByStationIndex(index);
            LOG_I("[%s] %d of %d : %s", func, index, rows, r == 0 ? "success" : "fail");
            return;
        }
        bufferStationStep(index, func);
    });
}

void ISDBtAppEngine::bufferStationStep(int index, const char* func)
{
    StationItem* st = m_pOzbDBManager->getStationItemByProxyIndex(m_pDataManager->getMode(), index);
    if (st == nullptr)
        return;
    LOG_I("[%s] Now handover can not be canceled, let's set buffer 'requestSetChannel' with values - R(%d) sub(%d)",
          func, st->RemoconID, st->DispSubChannel);
    changeStep(tunerdecision::Step::Waits, tunerdecision::Change::Tune, {st->RemoconID, st->DispSubChannel});
}

void ISDBtAppEngine::selectPrevStation()
{
    selectStep(this, m_pDataManager, m_pOzbDBManager, -1, __func__);
}

void ISDBtAppEngine::selectNextStation()
{
    selectStep(this, m_pDataManager, m_pOzbDBManager, 1, __func__);
}

int ISDBtAppEngine::selectChannelByStationIndex(int index)
{
    if (m_pDataManager->getAntennaState() != 0) {
        LOG_I("[%s] antenna is shorted. skip this!!!", __func__);
        return -1;
    }
    StationItem* st = m_pOzbDBManager->getStationItemByProxyIndex(m_pDataManager->getMode(), index);
    if (st == nullptr)
        return -1;
    return selectChannelByRemoconID(st->RemoconID, st->DispSubChannel, -1);
}

int ISDBtAppEngine::selectChannelByRemoconID(int remoconID, int subChannel, int segType)
{
    const int mode = m_pDataManager->getMode();
    const int rows = getStationListCount();
    if (rows < 1) {
        LOG_W("[%s] station list is empty(%d)", __func__, rows);
        return -1;
    }
    if (m_pDataManager->getAntennaState() != 0) {
        LOG_I("[%s] antenna is shorted. skip this!!!", __func__);
        return -1;
    }
    if (remoconID < 1 || subChannel < 1)
        return -1;

    int fullId = -1;
    int oneId = -1;
    if (subChannel != 1 && m_pOzbDBManager->getStationItemFromProxyModelByRemoconID(mode, remoconID, subChannel)) {
        fullId = m_pOzbDBManager->getChannelIDFromStation(mode, remoconID, subChannel, kFullSeg);
        oneId = m_pOzbDBManager->getChannelIDFromStation(mode, remoconID, subChannel, kOneSeg);
        if (oneId < 1)
            oneId = m_pOzbDBManager->getChannelIDFromStation(mode, remoconID, 1, kOneSeg);
    } else {
        if (subChannel != 1)
            LOG_I("[%s] station remoconID(%d_%d) is not exist. change default(%d_1)", __func__, remoconID,
                  subChannel, remoconID);
        subChannel = 1;
        fullId = m_pOzbDBManager->getChannelIDFromStation(mode, remoconID, 1, kFullSeg);
        oneId = m_pOzbDBManager->getChannelIDFromStation(mode, remoconID, 1, kOneSeg);
    }

    const int segMode = m_pDataManager->getSegMode();
    const bool preferFull = segType != kOneSeg && segMode != kFixedOneSegMode;
    int seg = -1;
    if (preferFull) {
        if (fullId >= 1) {
            seg = kFullSeg;
        } else if (oneId > 0) {
            seg = kOneSeg;
            if (segMode == kFixedFullSegMode)
                emit sendNotifyMesssage(stringInfo("STR_NO_12SEGM_MSG"));
        }
    } else {
        if (oneId > 0) {
            seg = kOneSeg;
        } else if (fullId >= 1) {
            seg = kFullSeg;
            if (segMode == kFixedOneSegMode)
                emit sendNotifyMesssage(stringInfo("STR_NO_1SEG_MSG"));
        }
    }
    int result = -1;
    if (seg >= 0)
        result = setChannel(remoconID, subChannel, fullId, oneId, seg);
    if (result == 0) {
        startChannel(false);
        return 0;
    }
    LOG_I("[%s] setChannel is failed(%d)", __func__, result);
    emit sendChangeChannelFail();
    return result;
}

int ISDBtAppEngine::setChannel(int remoconID, int subChannel, int fullSegChannelId, int oneSegChannelId, int segType)
{
    // Every tune passes here: a late one (the live-TV screen's second step
    // after a power-off, a handover's result after the launcher stopped the
    // service, a buffered request) is refused while the player cannot take it.
    if (tuneRefused(__func__))
        return -1;
    if (m_pDataManager->getAntennaState() != 0) {
        LOG_I("[%s] antenna is shorted. skip this!!!", __func__);
        return -1;
    }
    if (!changeStep(tunerdecision::Step::Asked, tunerdecision::Change::Tune, {remoconID, subChannel})
             .has(tunerdecision::Start)) {
        LOG_I("[%s] %s holds the tuner, let's set buffer 'requestSetChannel' with values - R(%d) sub(%d)", __func__,
              tunerdecision::name(m_change.holder()), remoconID, subChannel);
        return -2;
    }
    if (m_pDataManager->getSubtitle() != 0)
        m_pPlayer->setSubtitle(0);
    if (m_pDataManager->getSuperImpose() != 0)
        m_pPlayer->setSuperImpose(0);
    const bool polling = m_bPolling;
    setPollingTimer(false);

    const int previousSegType = m_pDataManager->getCurrSegType();
    if (previousSegType != segType)
        switchSegType(segType);

    // The tune is made on the player's engine call lane (a board's engine
    // takes its time); the channel becomes the current one when the player
    // has taken it. Until then (its ticket held in m_tuneCall) tuning stays
    // disabled and a request is buffered.
    // While the tune runs the status bar names the channel being tuned, not
    // the one left (or none, after a scan); a failed tune shows the old again.
    ISDBtDataManager* d = m_pDataManager;
    m_shownBeforeTune = {{d->getCurrRemoconID(), d->getCurrSubChannel(), d->getCurrDispSubChannel(),
                          d->getCurrServiceID(), d->getCurrChannelNumber(), d->getCurrThreeDigitNumber(),
                          d->getCurrStationIndex(), d->getCurrNetworkID(), d->getCurrRemoconIdCount()},
                         d->getCurrChName()};
    // The two-stream comparison shown is the station left's, and a search
    // cancelled for this tune never reports its end; the station tuned shows
    // its own once the player starts one.
    d->set2TsCompStatus(false);
    if (ChannelItem* target = m_pOzbDBManager->getChannelItem(d->getMode(), remoconID, subChannel, segType, false))
        setCurrentChannelItem(target, true);
    KvrOzbFSegPlayer* player = m_pPlayer;
    const int bilingual = m_pDataManager->getBilingual();
    callPlayer(
        EngineCall::Kind::Tune, "setChannel",
        [player, fullSegChannelId, oneSegChannelId, bilingual, segType] {
            return player->setChannel(fullSegChannelId, oneSegChannelId, bilingual, segType);
        },
        [=](int result) {
            finishSetChannel(result, remoconID, subChannel, fullSegChannelId, oneSegChannelId, segType,
                             previousSegType, polling);
        },
        CallOptions{false, &m_tuneCall});
    return 0;
}

void ISDBtAppEngine::switchSegType(int segType)
{
    m_pDataManager->setCurrSegType(segType);
    emit sendRefreshStaionListStart();
    m_pOzbDBManager->setRefreshStaionProxyModel();
    emit sendRefreshStaionListEnd();
}

void ISDBtAppEngine::finishSetChannel(int result, int remoconID, int subChannel, int fullSegChannelId,
                                      int oneSegChannelId, int segType, int previousSegType, bool polling)
{
    const std::function<void()> afterTune = m_change.takeAfterTune();
    if (result != 0) {
        // The player still plays the previous channel: keep its state.
        const int* v = m_shownBeforeTune.values;
        m_pDataManager->setCurrentChannelInfo(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                              m_shownBeforeTune.name, v[8]);
        LOG_W_ERROR("[%s] player setChannel failed(%d) - R(%d_%d) kept", "setChannel", result,
              m_pDataManager->getCurrRemoconID(), m_pDataManager->getCurrDispSubChannel());
        if (previousSegType != segType)
            switchSegType(previousSegType);
        if (polling)
            setPollingTimer(true);
        LOG_I("[%s] setChannel is failed(%d)", "selectChannelByRemoconID", result);
        // The failure is the change's end: a power-off that came while it
        // ran follows.
        const ChangeOutcome ended = changeStep(tunerdecision::Step::Refused, tunerdecision::Change::Tune);
        emit sendChangeChannelFail();
        if (ended.powerTook)
            return;
        // The key pressed while this change ran is the viewer's last word:
        // tuned now, instead of waiting for a later change to fire it.
        if (ended.has(tunerdecision::Replay))
            replayRequest("setChannel");
        return;
    }
    // Tuning opens; the change ends with its AV start.
    changeStep(tunerdecision::Step::Returned, tunerdecision::Change::Tune);
    m_pJobThread->cancelJobsForEpg();

    const bool full = fullSegChannelId > 0;
    const bool one = oneSegChannelId > 0;
    setCurrAvailSegType(full && one ? 2 : full ? 0 : one ? 1 : -1);
    setBilingualText(QString(""));
    m_pDataManager->setChannel(remoconID, subChannel, fullSegChannelId, oneSegChannelId);
    setBilingualAfterSetChannel();
    setCurrentChannelInfoUpdate(m_pDataManager->getMode(), remoconID, subChannel, segType);
    // A guide open over the change lists the service now on air: the
    // refresh that the change asked for went with the guide jobs cancelled
    // above, and a service without a programme name asks for none later.
    if (isGuideScreen(currentScreen()))
        requestEpgListUpdate();
    setStartServiceDone(true);
    if (afterTune)
        afterTune();
    bool byHandover = false;
    if (m_change.takeReport(&byHandover))
        onNotifyChannelChanged(byHandover);
}

void ISDBtAppEngine::startChannel(bool bEventRelay)
{
    m_pDataManager->setCurrProgramName(QString(""));
    emit sendStartChannel(bEventRelay);
}

void ISDBtAppEngine::startEndChannel()
{
    emit sendStartEndChannel();
}

void ISDBtAppEngine::onNotifyVideoOutput(int chIdx, int serviceID)
{
    LOG_I("[%s] int chIdx(%d)", __func__, chIdx);
    if (!mayAct(Input::Work, __func__))
        return;
    // A video output ends only the channel change of the tune it belongs
    // to, the one that tuned the service it names: one that names another
    // service is an earlier tune's, which the engine had on its way when the
    // tune made since asked it (that tune's own comes after it).
    if (serviceID != m_pDataManager->getCurrServiceID()) {
        LOG_I("[%s] serviceID(%d) is not the service tuned (%d): the video output of an earlier tune, it ends "
              "nothing",
              __func__, serviceID, m_pDataManager->getCurrServiceID());
        return;
    }
    // The video output of the tune before a scan or a station search,
    // queued for this thread when that was announced: the channel change
    // it ends is over, and the panel shown now stays until its own end.
    if (searchOrScanHoldsScreen()) {
        LOG_I("[%s] a scan or a station search holds the screen: the channel change's end is not shown", __func__);
        return;
    }
    setChangeChByKey(false);
    startEndChannel();
}

void ISDBtAppEngine::onNotifyChannelChanged(bool isHandover)
{
    if (m_tuneCall) {
        // The engine reported the change before its call returned: the tune's
        // own end (the current channel stored) comes first, as it always has.
        LOG_I("[%s] isHandover(%d) the tune has not returned yet: taken after it", __func__, isHandover);
        m_change.holdReport(isHandover);
        return;
    }
    // The change's end (a tune's AV start, or the station search's handover
    // to the channel it found): the power key may have come while it ran.
    const ChangeOutcome ended =
        isHandover ? changeStep(tunerdecision::Step::Moved, tunerdecision::Change::Search)
                   : changeStep(tunerdecision::Step::Ended, tunerdecision::Change::Tune);
    if (ended.powerTook)
        return;
    // A tune's end after the launcher stopped the service starts nothing.
    if (tuneRefused(__func__))
        return;
    // The AV start of the tune before a station search or a scan, queued
    // for this thread when that was announced: the search or the scan
    // stopped that service, and the report is not a search's (which says
    // isHandover): it neither counts as the search's success nor opens
    // tuning, starts the poll or the video-error check while the scan or
    // the search runs.
    if (!isHandover && searchOrScanHoldsScreen()) {
        LOG_I("[%s] a station search or a scan runs: the AV start of the tune before it is dropped", __func__);
        return;
    }
    LOG_I("[%s] isHandover(%d)", __func__, isHandover);
    startCheckVideoError();
    m_pSearch->channelChanged();
    requestChannelInfo();
    reception()->setChannelChangedState(1);
    setChannelPlaySettings();
    setPollingTimer(true);

    bool takeOver = isHandover;
    // A handover drops the request kept behind its search (the tuner's
    // decision); one kept behind a tune is tuned now.
    if (ended.has(tunerdecision::Drop))
        LOG_I("[%s] This time is handover, ignore requestSetChannel~~~", __func__);
    if (ended.has(tunerdecision::Replay)) {
        const ChannelChange::Request req = m_change.request();
        if (!isCurrentChannel(req.remoconID, req.subChannel)) {
            LOG_I("[%s] Let's tune for requestSetChannel~~~", __func__);
            replayRequest(__func__);
            emit sendAvIndexUpdated(m_pDataManager->getCurrRemoconID());
            return;
        }
        LOG_I("[%s] The same channel, ignore requestSetChannel~~~", __func__);
    }
    if (takeOver) {
        const int mode = m_pDataManager->getMode();
        ChannelItem* ch = m_pOzbDBManager->getChannelItemSidChNum(mode, m_pDataManager->getCurrServiceID(),
                                                                  m_pDataManager->getCurrChannelNumber(), true);
        if (ch != nullptr)
            setCurrentChannelInfoUpdate(mode, ch->RemoconID, ch->DispSubChannel, ch->ServiceSegType);
    }
    emit sendAvIndexUpdated(m_pDataManager->getCurrRemoconID());
}

void ISDBtAppEngine::setChannelPlaySettings()
{
    startBilingualUpdate();
    m_pPlayer->setSubtitle(m_pDataManager->getSubtitle());
    m_pPlayer->setSuperImpose(m_pDataManager->getSuperImpose());
}

// ---------------------------------------------------------------------------
// Current-channel information

void ISDBtAppEngine::setCurrentChannelInfoUpdate(int mode, int remoconID, int subChannel, int segType)
{
    m_scan.identitySettled();
    ChannelItem* ch = m_pOzbDBManager->getChannelItem(mode, remoconID, subChannel, segType, false);
    if (ch != nullptr) {
        setCurrentChannelItem(ch, true);
    } else if (subChannel > 1) {
        LOG_I("[%s] chItem of Channel(%d_%d) is nullptr!! check subChannel 1 !!", __func__, remoconID, subChannel);
        setCurrentChannelItem(m_pOzbDBManager->getChannelItem(mode, remoconID, 1, segType, false), false);
    } else {
        setCurrentChannelItem(nullptr, false);
    }
    clearSubtitleImage();
}

void ISDBtAppEngine::setCurrentChannelInfoUpdateByChangeSeg(int mode, int segType)
{
    m_scan.identitySettled();
    const int id = segType == kOneSeg ? m_pDataManager->oneSegID : m_pDataManager->fullSegID;
    if (id < 0) {
        LOG_I("[%s] channelID(%d) is invalid !!", __func__, id);
    } else if (ChannelItem* ch = m_pOzbDBManager->getChannelItemByID(mode, id)) {
        setCurrentChannelItem(ch, false);
    } else {
        LOG_I("[%s] chItem for channelID(%d) is nullptr !!", __func__, id);
    }
    clearSubtitleImage();
}

void ISDBtAppEngine::setCurrentChannelItem(ChannelItem* item, bool fromItem)
{
    ISDBtDataManager* d = m_pDataManager;
    const int mode = d->getMode();
    if (item == nullptr) {
        if (m_scan.additional())
            d->setCurrentChannelInfo(d->getCurrRemoconID(), d->getCurrSubChannel(), d->getCurrDispSubChannel(), 0, 0,
                                     0, d->getCurrStationIndex(), 0, QString(""), 1);
        else
            d->setCurrentChannelInfo(0, 1, 1, 0, 0, 0, 0, 0, QString(""), 1);
        return;
    }
    int remoconID = item->RemoconID;
    int subChannel = item->SubChannel;
    int dispSubChannel = item->DispSubChannel;
    int stationIndex;
    if (fromItem) {
        stationIndex = m_pOzbDBManager->getStationIndex(mode, remoconID, dispSubChannel);
    } else {
        remoconID = d->getCurrRemoconID() >= 1 ? d->getCurrRemoconID() : item->RemoconID;
        subChannel = d->getCurrSubChannel() >= 1 ? d->getCurrSubChannel() : item->SubChannel;
        dispSubChannel = d->getCurrDispSubChannel() >= 1 ? d->getCurrDispSubChannel() : item->DispSubChannel;
        stationIndex = m_pOzbDBManager->getStationIndex(mode, remoconID, dispSubChannel);
        if (stationIndex < 0)
            stationIndex = m_pOzbDBManager->getStationIndex(mode, remoconID, 1);
    }
    d->setCurrentChannelInfo(remoconID, subChannel, dispSubChannel, item->ServiceID, item->ChannelNumber,
                             item->ThreedigitNumber, stationIndex, item->NetworkID, item->TSName,
                             m_pOzbDBManager->getStationCountForRemoconID(mode, remoconID));
}

// ---------------------------------------------------------------------------
// Service start and stop

void ISDBtAppEngine::startAV(bool resetUIRemoconID)
{
    LOG_I("[%s] resetUIRemoconID(%d)", __func__, resetUIRemoconID);
    const int mode = m_pDataManager->getMode();
    if (resetUIRemoconID)
        m_pDataManager->clearUIRemoconID(mode);
    if (m_pOzbDBManager->init() == 0) {
        m_pOzbDBManager->getChannelsFromDB(mode, true, 0);
        m_pOzbDBManager->clearEpgModel(mode);
    } else {
        LOG_H_ERROR("m_pOzbDBManager init fail !!!!!!!");
    }
    KvrOzbFSegPlayer* player = m_pPlayer;
    callPlayer(EngineCall::Kind::Mode, "setMode", [player, mode] {
        player->setMode(mode);
        return 0;
    });
    if (m_pDataManager->getInitialized()) {
        startService(false);
    } else {
        // The QML shows the initial-scan prompt; the launcher learns the
        // power mode of a box that has never scanned.
        m_pDataManager->setStartPower(0);
        SendDBusRequestPowerMode(1, 0);
    }
}

void ISDBtAppEngine::startService(bool skipSetChannel)
{
    if (m_pDataManager->getAntennaState() != 0) {
        LOG_I("[%s] antena is shorted. skip this!!!", __func__);
        return;
    }
    int remoconID = 0;
    int subChannel = 0;
    m_pDataManager->getChannel(&remoconID, &subChannel);
    if (!skipSetChannel || m_change.firstStart()) {
        if (selectChannelByRemoconID(remoconID, subChannel, -1) != 0)
            selectFirstStation();
    } else {
        LOG_I("[%s] already selected channel. skip selectChannelByRemoconID()", __func__);
    }
    m_change.serviceStarted();
    if (!m_pGuide->logosFetched())
        getAllStationInfo();
    setStartServiceDone(true);
}

void ISDBtAppEngine::AppReqStartStopPlay(int start)
{
    // The next power-on starts the service on its new player, whatever was
    // asked of a box that is not on.
    if (!mayAct(Input::Launcher, __func__))
        return;
    if (start != 0) {
        m_change.setServiceStopped(false);
        if (!m_bStartServiceDone)
            startService(false);
        else
            LOG_W("[%s] already started service", __func__);
        return;
    }
    m_change.setServiceStopped(true);
    if (m_bStartServiceDone)
        stopService();
    else
        LOG_W("[%s] already stopped service", __func__);
}

// ---------------------------------------------------------------------------
// Home list

void ISDBtAppEngine::execHomeList()
{
    homeListRestore();
}

// The list copies run on the player's engine call lane: the engine's databases
// are closed for them, and no other engine call may come between.
void ISDBtAppEngine::homeListBackup(bool mustReach)
{
    KvrOzbFSegPlayer* player = m_pPlayer;
    KvrOzbFSegDBManager* db = m_pOzbDBManager;
    callPlayer(
        EngineCall::Kind::Lists, "homeListBackup",
        [player, db] {
        const int closed = player->setChLogEpgDb_OpenClose(0);
        if (closed != 0) {
            LOG_H_ERROR("[%s] home list not saved: setChLogEpgDb_OpenClose(0) returns %d", "homeListBackup", closed);
            return 0;
        }
        if (!db->dbCopy(true))
            LOG_H_ERROR("[%s] home list not saved: the one saved before is kept", "homeListBackup");
        const int r = player->setChLogEpgDb_OpenClose(1);
        LOG_I("=======> setChLogEpgDb_OpenClose(1) returns %d", r);
        if (r != 0)
            LOG_H_ERROR("[%s] the broadcast engine did not reopen its databases (%d)", "homeListBackup", r);
        player->setMode(1);
        return 0;
        },
        {}, CallOptions{mustReach, nullptr});
}

void ISDBtAppEngine::homeListRestore()
{
    if (m_change.homeListBusy()) {
        LOG_W("=======> m_bEnableHomeList is FALSE!!! ignore this request~~~!");
        return;
    }
    // Without a saved home list there is nothing to restore: copying one over
    // the drive list would empty it. The lists, the guides, the user's keys
    // and the programme on screen all stay.
    if (!m_pOzbDBManager->homeListSaved()) {
        LOG_W("=======> no home list saved. ignore this request~~~!");
        return;
    }
    m_change.setHomeListBusy(true);
    stopAV(false);
    KvrOzbFSegPlayer* player = m_pPlayer;
    KvrOzbFSegDBManager* db = m_pOzbDBManager;
    callPlayer(EngineCall::Kind::Lists, "homeListRestore", [player, db] {
        const int r = player->setChLogEpgDb_OpenClose(0);
        LOG_I("=======> setChLogEpgDb_OpenClose(0) returns %d", r);
        bool restored = false;
        if (r == 0) {
            restored = db->dbCopy(false);
            const int reopened = player->setChLogEpgDb_OpenClose(1);
            LOG_I("=======> setChLogEpgDb_OpenClose(1) returns %d", reopened);
            if (reopened != 0)
                LOG_H_ERROR("[%s] the broadcast engine did not reopen its databases (%d)", "homeListRestore", reopened);
        }
        return restored ? 1 : 0;
    }, [this](int restored) {
        if (!restored)
            LOG_H_ERROR("[%s] home list not restored: the drive list, its guides and keys are kept", "homeListRestore");
        // The user's keys belong to the list replaced; a restore that did not
        // happen keeps them with the list.
        startAV(restored != 0);
        m_pEnableHomeListTimer->start();
    });
}

void ISDBtAppEngine::enableHomeListTimerHandler()
{
    m_change.setHomeListBusy(false);
}

// ---------------------------------------------------------------------------
// Channel-information clock

// The readings of the service on air (its programme, audio and logo, and
// the broadcast time) are made on the engine call lane, one at a time and
// only while the lane is idle: asked here they would hold the screen for as
// long as a busy engine takes to answer (seconds on a board). The time
// comes back with the call's result and sets the clock; a second without a
// reading runs the clock on by itself.
void ISDBtAppEngine::requestChannelInfo()
{
    if ((m_channelInfoCall && !m_channelInfoCall->hasResult()) || m_pPlayer->engineBusy())
        return;
    KvrOzbFSegPlayer* player = m_pPlayer;
    const int mode = m_pDataManager->getMode();
    const int channel = m_pDataManager->getCurrChannelNumber();
    const int service = m_pDataManager->getCurrServiceID();
    auto time = std::make_shared<std::array<int, 4>>();
    m_channelInfoCall = callPlayer(
        EngineCall::Kind::Query, "getChannelInfo",
        [player, mode, channel, service, time] {
            player->getChannelInfo(mode, channel, service);
            int* t = time->data();
            return player->getCurrentDateTime(&t[0], &t[1], &t[2], &t[3]);
        },
        [this, time](int r) {
            // No reading (refused, failed or dropped): no time to take.
            if (r != 0)
                return;
            const std::array<int, 4>& t = *time;
            m_pClock->take(t[0], t[1], t[2], t[3]);
        });
}

void ISDBtAppEngine::channelInfoUpdateTimerHandler()
{
    const bool haveChannels = m_pDataManager->getCurrChannelListCnt() >= 1;
    if (haveChannels) {
        requestChannelInfo();
        refreshBilingualWhileUpdatable();
    }
    ClockFeature& clock = *m_pClock;
    clock.second(haveChannels);
    if (!clock.dated())
        return;
    m_pDataManager->setCurrentDataTime(clock.date(), clock.secondOfDay());
    if (clock.logDue()) {
        const int seconds = clock.secondOfDay();
        LOG_I("===== [%d(%d)(%d)(%d)][(%d)%s %d:%d:%d] =====", clock.synced(), m_pDataManager->getMode(),
              m_pDataManager->getCurrChannelNumber(), m_pDataManager->getCurrServiceID(), clock.date(),
              m_pDataManager->getCurrStrDate().toLocal8Bit().constData(), seconds / 3600, seconds / 60 % 60,
              seconds % 60);
    }
}
