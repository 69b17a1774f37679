// Engine station search and handover: when reception stays weak the player
// looks for the same programme on another physical channel (or compares with
// a second transport stream); the engine starts, supervises, cancels and
// times out that search and takes over the identity of the station found.

#include "ChannelItem.h"
#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ReceptionMonitor.h"

namespace {
using tunerdecision::Change;
using tunerdecision::Step;
}  // namespace

// The engine as the station search sees it.
class EngineStationSearchHost : public StationSearchHost
{
public:
    explicit EngineStationSearchHost(ISDBtAppEngine* engine) : e(engine) {}

    int cancelHandover(EngineTicket* stop) override { return e->m_pPlayer->cancelHandover(stop); }
    void whenStopAnswered(const EngineTicket& stop, std::function<void(int)> done) override
    {
        e->whenCallEnds(stop, std::move(done));
    }

private:
    ISDBtAppEngine* e;
};

StationSearch* ISDBtAppEngine::makeStationSearch()
{
    m_pSearchHost = std::make_shared<EngineStationSearchHost>(this);
    StationSearchTimers timers;
    timers.supervision =
        makeTimer("handoverTimer", StationSearch::kSupervisionMs, false, &ISDBtAppEngine::handoverTimerHandler);
    timers.wait = makeTimer("sationSearchStartTimer", StationSearch::waitMs(m_pDataManager->m_nStationSearchTime),
                            false, &ISDBtAppEngine::sationSearchStartTimerHandler);
    return new StationSearch(m_pSearchHost.get(), timers);
}

void ISDBtAppEngine::execStationSearch()
{
    stationSearch(false);
}

void ISDBtAppEngine::execStopSearch()
{
    stopSearch();
}

bool ISDBtAppEngine::checkHandoverAvailable()
{
    const int searchTime = m_pDataManager->getStationSearchTime();
    if (searchTime < 1 || !m_pSearch->available())
        return false;
    const int weak = reception()->weakCount();
    LOG_I("[%s] m_bAvailStationSearch(%d) m_nSignalWeakCount(%d)/(%d) (%d)ms", __func__, m_pSearch->available(), weak,
          5 * searchTime, 200 * weak);
    return currentScreen() == QLatin1String(kPlayerMain);
}

bool ISDBtAppEngine::checkHandover2TsAvailable()
{
    if (m_pDataManager->getBackgroundSearch() == 0)
        return false;
    const int relay = m_pPlayer->getRelayCount();
    if (m_pDataManager->getStationSearchType() == 1) {
        if (relay < 1)
            return false;
        LOG_I("[%s] RELAY_ONLY - relayCount(%d)", __func__, relay);
        return true;
    }
    const int affiliation = m_pPlayer->getAffiliationCount();
    if (relay < 1 && affiliation < 1)
        return false;
    LOG_I("[%s] RELAY_AFFILIATED - relayCount(%d), affiliationCount(%d)", __func__, relay, affiliation);
    return true;
}

void ISDBtAppEngine::sationSearchStartTimerHandler()
{
    m_pSearch->waitExpired();
}

void ISDBtAppEngine::stationSearch(bool b2TS)
{
    LOG_I("[%s]%s", __func__, b2TS ? "2TS" : "");
    if (!mayAct(Input::Work, __func__))
        return;
    if (m_pOzbDBManager->getStationListCount(m_pDataManager->getMode()) < 1) {
        LOG_I("[%s] station list is empty", __func__);
        return;
    }
    if (m_pPlayer->handoverRunning()) {
        LOG_I("[%s] during Handover", __func__);
        return;
    }
    if (!changeStep(Step::Asked, Change::Search).has(tunerdecision::Start)) {
        LOG_I("[%s] %s holds the tuner NOW!!! (setChannel is not completed, yet!!!)", __func__,
              tunerdecision::name(m_change.holder()));
        return;
    }
    setPollingTimer(false);
    m_pJobThread->cancelJobsForEpg();
    // Announced and supervised before the engine is asked: a board's engine
    // may search, hand over and report it all before its call returns.
    if (b2TS)
        emit sendStartSearch2TS();
    else
        emit sendStartSearch();
    m_pSearch->supervise();
    const EngineTicket search = m_pPlayer->postHandover(b2TS, m_pDataManager->getStationSearchType());
    whenCallEnds(search, [this, b2TS](int started) {
        // Started, or dropped before it asked the engine (the cancel that
        // dropped it did what a search's end does).
        if (started != 0)
            return;
        // Nothing to supervise: tuning and the poll go on as before. The
        // refusal is the search's end: a power-off that waits for it follows.
        LOG_W_ERROR("[%s] the player refused the %s search", "stationSearch", b2TS ? "2TS" : "station");
        m_pSearch->endSupervision();
        emit sendStopSearch();
        const ChangeOutcome ended = changeStep(Step::Refused, Change::Search);
        if (ended.powerTook)
            return;
        if (ended.has(tunerdecision::Replay))
            replayRequest("stationSearch");
        setPollingTimer(true);
    });
}

bool ISDBtAppEngine::searchOrScanHoldsScreen()
{
    // The player counts a search as running from its post on, so it does
    // from the announcement that comes with the post.
    return checkPlayerScanState() || checkPlayerInHandoverState() || m_pPlayer->handoverRunning();
}

void ISDBtAppEngine::checkHandoverAndCancel(std::function<void(bool)> then)
{
    if (!m_pPlayer->handoverRunning()) {
        LOG_I("[%s] not during handover, Let's go", __func__);
        then(true);
        return;
    }
    LOG_I("[%s] during Handover, Let's cancel", __func__);
    m_pSearch->cancelRunning([this, then = std::move(then)](int r) {
        if (r == 0) {
            LOG_I("[%s] Handover is canceled", "checkHandoverAndCancel");
            m_pSearch->endSupervision();
            changeStep(Step::Cancelled, Change::Search);
        } else {
            LOG_I("[%s] Handover is NOT canceled. NOT available NOW!!!", "checkHandoverAndCancel");
        }
        // A box going off tunes and scans nothing more.
        if (!mayAct(Input::Work, "checkHandoverAndCancel"))
            return;
        then(r == 0);
    });
}

void ISDBtAppEngine::stopSearch()
{
    if (!m_pPlayer->handoverRunning()) {
        LOG_W("[%s] already stopSearch", __func__);
        return;
    }
    m_pSearch->cancelRunning([this](int r) {
        if (r != 0) {
            // The search runs on: its supervision starts again.
            if (changeStep(Step::CancelRefused, Change::Search).has(tunerdecision::Supervise))
                m_pSearch->superviseAgain();
            return;
        }
        emit sendStopSearch();
        m_pSearch->endSupervision();
        // The search's end: a power-off that waited for it follows.
        changeStep(Step::Cancelled, Change::Search);
    });
    // The next wait is the stored one, whatever a key changed last.
    m_pSearch->chooseWait(false, m_pDataManager->getStationSearchTime());
}

void ISDBtAppEngine::endSearchWithService()
{
    if (!m_pPlayer->handoverRunning() && !m_pSearch->supervising())
        return;
    // The search ends with the service, whatever the player answers to its
    // cancel: its supervision and the channel request held behind it end,
    // tuning is free again (the power key waits for nothing), and what the
    // search still reports tunes nothing while the service is stopped.
    LOG_I("[%s] the station search ends with the service", __func__);
    if (m_pPlayer->handoverRunning())
        m_pSearch->cancelRunning(nullptr);
    emit sendStopSearch();
    m_pSearch->endSupervision();
    changeStep(Step::Dropped, Change::Search);
}

void ISDBtAppEngine::stopSearchAndPowerOff()
{
    LOG_I("[%s]", __func__);
    if (!m_pPlayer->handoverRunning()) {
        powerOff(true);
        return;
    }
    // Going off from now on: no key, no tune, no continuation acts while
    // the search ends, within the power-off's bound.
    if (!requestPower(PowerRequest::SearchStop))
        return;
    m_pSearch->endSupervision();
    m_pSearch->cancelRunning([this](int r) {
        if (r != 0) {
            // The search's end powers off; should it not come, the
            // handover timer tries the cancel again.
            if (changeStep(Step::CancelRefused, Change::Search).has(tunerdecision::Supervise))
                m_pSearch->superviseAgain();
            return;
        }
        emit sendStopSearch();
        // The engine's own cancel is not reported as the search's end: the
        // power-off follows this one.
        changeStep(Step::Cancelled, Change::Search);
    });
}

void ISDBtAppEngine::handoverTimerHandler()
{
    LOG_I("[%s]m_bSuccessHandover(%d)", __func__, m_pSearch->succeeded());
    if (m_pSearch->succeeded())
        return;
    // The power-off took the handover with the player; a box going off
    // once the search has ended still cancels it to power off.
    if (!mayAct(Input::ChangeEnd, __func__))
        return;
    if (!m_pPlayer->handoverRunning()) {
        m_pSearch->superviseAgain();
        return;
    }
    m_pSearch->cancelRunning([this](int r) {
        if (r != 0) {
            // Not stopped, and still running for the player (the engine
            // refused, or the stop came beside a start still inside it):
            // the supervision tries again, so that no search outlives it.
            // One that ended on its own meanwhile ends with its own end.
            if (m_pPlayer->handoverRunning())
                m_pSearch->superviseAgain();
            return;
        }
        if (changeStep(Step::Cancelled, Change::Search).powerTook)
            return;
        // The search is over, on the screen too, whatever the tune below
        // does.
        emit sendStopSearch();
        // A box going off tunes nothing more.
        if (!mayAct(Input::Work, "handoverTimerHandler"))
            return;
        selectChannelByRemoconID(m_pDataManager->getCurrRemoconID(), m_pDataManager->getCurrDispSubChannel(), -1);
    });
}

void ISDBtAppEngine::onNotifyHandoverChannel(int type, int chNum)
{
    if (!mayAct(Input::Work, __func__))
        return;
    emit sendHandoverChannel(type, chNum);
}

void ISDBtAppEngine::onNotifyHandoverComplete(bool result, int channelNumber, int serviceID, int segType)
{
    ISDBtDataManager* d = m_pDataManager;
    LOG_I("[%s] result(%s) channelNumber(%d->%d) serviceID(%d->%d) (%s)", __func__, result ? "success" : "fail",
          d->getCurrChannelNumber(), channelNumber, d->getCurrServiceID(), serviceID, segType != 0 ? "1Seg" : "FSeg");
    if (m_pSearch->cancelling()) {
        LOG_I("[%s] cancelled by the engine, nothing to take over", __func__);
        return;
    }
    // The search's end. The power-off that waited for it (POWER during the
    // search) is all a box going off does; a tune on its way holds the
    // tuner, and keeps it closed until its own result.
    const ChangeOutcome ended = changeStep(Step::Ended, Change::Search);
    if (ended.powerTook)
        return;
    if (!mayAct(Input::Work, __func__))
        return;
    m_pSearch->endSupervision();
    // A search that outlived the launcher's stop of the service: nothing is
    // taken over, nothing tuned, no poll started.
    if (tuneRefused(__func__))
        return;
    // The viewer's tune on its way (posted once the search had ended)
    // stands: what the search found is not taken over, nor its failure
    // answered with another tune.
    if (m_tuneCall) {
        LOG_I("[%s] a tune is on its way: nothing taken over", __func__);
        return;
    }
    if (ended.has(tunerdecision::Replay)) {
        const ChannelChange::Request req = m_change.request();
        LOG_I("[%s] requestSetChannel is set, requestSetChannel remoconID:%d, subChannel:%d", __func__, req.remoconID,
              req.subChannel);
        const int r = selectChannelByRemoconID(req.remoconID, req.subChannel, -1);
        LOG_I("[%s] selectChannelByRemoconID returns %d", __func__, r);
        return;
    }
    if (!result) {
        if (selectChannelByRemoconID(d->getCurrRemoconID(), d->getCurrDispSubChannel(), -1) != 0)
            selectFirstStation();
        return;
    }
    if (channelNumber >= 0 && channelNumber != d->getCurrChannelNumber()) {
        LOG_I("=======> channelNumber is changed(%d->%d)!!!", d->getCurrChannelNumber(), channelNumber);
        d->setCurrChannelNumber(channelNumber);
    }
    if (serviceID > 0 && serviceID != d->getCurrServiceID()) {
        LOG_I("=======> serviceID is changed(%d->%d)!!!", d->getCurrServiceID(), serviceID);
        d->setCurrServiceID(serviceID);
    }
    d->setCurrSegType(segType != 0 ? 1 : 0);
    ChannelItem* ch = m_pOzbDBManager->getChannelItemSidChNum(d->getMode(), serviceID, channelNumber, true);
    if (ch != nullptr) {
        if (ch->RemoconID > 0 && ch->RemoconID != d->getCurrRemoconID()) {
            LOG_I("=======> remoconID is changed(%d->%d)!!!", d->getCurrRemoconID(), ch->RemoconID);
            d->setCurrRemoconID(ch->RemoconID);
            if (ch->SubChannel > 0)
                d->setCurrSubChannel(ch->SubChannel);
            if (ch->DispSubChannel > 0)
                d->setCurrDispSubChannel(ch->DispSubChannel);
            m_scan.askFollowUpUpdate();
        }
    } else {
        LOG_I("=======> remoconID will be check when channel is updated !!!");
        m_scan.checkIdentityAtUpdate();
    }
    emit sendEndSearch(true);
    setPollingTimer(true);
}

void ISDBtAppEngine::onNotify2TsHandoverResult(int result)
{
    LOG_I("[%s] result(%d)", __func__, result);
    if (!mayAct(Input::ChangeEnd, __func__))
        return;
    if (result == -1) {
        m_pSearch->endSupervision();
        // The search's end: a power-off that waited for it follows, and a
        // box going off tunes nothing. The request kept behind the search
        // is the viewer's last word; else the channel watched before.
        const ChangeOutcome ended = changeStep(Step::Ended, Change::Search);
        if (!ended.powerTook && mayAct(Input::Work)) {
            if (ended.has(tunerdecision::Replay))
                replayRequest(__func__);
            else
                selectChannelByRemoconID(m_pDataManager->getCurrRemoconID(),
                                         m_pDataManager->getCurrDispSubChannel(), -1);
        }
    }
    emit sendHandoverResult(result);
}

namespace {
bool searchSettingValid(int val, int max)
{
    return val >= 0 && val <= max;
}
}  // namespace

// After a change of the search settings: no search pending, none running,
// the background search told, and the weak-reception timer re-armed.
static void afterSearchSettingChange(ISDBtAppEngine* engine)
{
    engine->stopSearch();
    engine->setBackSearchInfo2TS();
}

void ISDBtAppEngine::execStationSearchOpChange(int val)
{
    if (!searchSettingValid(val, 1)) {
        LOG_I("[%s] value(%d) is invalid", __func__, val);
        return;
    }
    m_pDataManager->setStationSearchType(val);
    m_pSearch->withdraw();
    afterSearchSettingChange(this);
    m_pSearch->rearmWait(m_pDataManager->getStationSearchTime(), reception()->signalWeak());
}

void ISDBtAppEngine::execAutoStationSearchChange(int val)
{
    if (!searchSettingValid(val, 120)) {
        LOG_I("[%s] value(%d) is invalid", __func__, val);
        return;
    }
    m_pDataManager->setStationSearchTime(val);
    m_pSearch->withdraw();
    afterSearchSettingChange(this);
    m_pSearch->rearmWait(val, reception()->signalWeak());
}

void ISDBtAppEngine::execBackgroundSearchChange(int val)
{
    if (!searchSettingValid(val, 2)) {
        LOG_I("[%s] value(%d) is invalid", __func__, val);
        return;
    }
    LOG_I("[%s] bgSearch(%d) bgSearchType(%d)", __func__, val, m_pDataManager->getStationSearchType());
    m_pPlayer->setBackSearchInfo2TS(val, m_pDataManager->getStationSearchType() != 0);
    m_pDataManager->setBackgroundSearch(val);
}

void ISDBtAppEngine::setBackSearchInfo2TS()
{
    m_pPlayer->setBackSearchInfo2TS(m_pDataManager->getBackgroundSearch(),
                                    m_pDataManager->getStationSearchType() != 0);
}
