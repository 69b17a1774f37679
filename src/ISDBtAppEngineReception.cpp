// Engine reception monitoring: the 200 ms signal poll (decided by
// ReceptionMonitor), signal level and quality publication, the segment switch
// between the full-segment and the one-segment service of the tuned channel,
// the segment mode and the engineering threshold setters.

#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ReceptionMonitor.h"
#include "SignalInfoItem.h"
#include "ThresholdItem.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <memory>

// The engine as the reception monitor sees it.
class EngineReceptionHost : public ReceptionHost
{
public:
    // Keeps the engine as a plain pointer and does not own it; reception() creates this host and
    // keeps it in m_pReceptionHost next to the monitor that calls it.
    explicit EngineReceptionHost(ISDBtAppEngine* engine) : e(engine) {}

    int stationCount() override
    {
        // Counts the stations of the data manager's current mode, so the count follows a mode
        // change without being cached here.
        return e->m_pOzbDBManager->getStationListCount(e->m_pDataManager->getMode());
    }
    // A false answer means no reading was posted: one is still out, or the player is busy.
    bool requestSignal(unsigned id) override { return e->requestSignalReading(id); }
    int segMode() override { return e->m_pDataManager->getSegMode(); }
    int currSegType() override { return e->m_pDataManager->getCurrSegType(); }
    // Returns the engine's own record of available segments; the checks below read 1 as
    // one-segment only and 0 as full-segment only.
    int availSegType() override { return e->m_nCurrAvailSegType; }
    bool engScreen() override { return e->m_bEngScreenStatus; }
    // Maps each of the six ReceptionMonitor threshold sets to its ThresholdItem getters; an
    // unknown set returns a default-constructed ReceptionThreshold.
    ReceptionThreshold threshold(int set) override
    {
        ThresholdItem* t = e->m_pThreshold;
        ReceptionThreshold r;
        switch (set) {
        // Only this set carries a CNR level; its other fields keep their defaults.
        case ReceptionMonitor::OpAuto_1toF:
            r.cnrLevel = t->getCnrLevelAuto1toF();
            r.count = t->getCountAuto1toF();
            r.period = t->getPeriodAuto1toF();
            break;
        case ReceptionMonitor::OpAuto_Fto1:
            // The remaining sets are filled in field order: a zero CNR level, then the sign, count
            // and period getters of that group.
            r = {0.0f, t->getPerSignAutoFto1(), t->getCountAutoFto1(), t->getPeriodAutoFto1()};
            break;
        case ReceptionMonitor::Op1Seg_1toF:
            r = {0.0f, t->getPerSignOp1Auto1toF(), t->getCountOp1Auto1toF(), t->getPeriodOp1Auto1toF()};
            break;
        case ReceptionMonitor::Op1Seg_Fto1:
            r = {0.0f, t->getPerSignOp1AutoFto1(), t->getCountOp1AutoFto1(), t->getPeriodOp1AutoFto1()};
            break;
        case ReceptionMonitor::OpFSeg_1toF:
            r = {0.0f, t->getPerSignOpFAuto1toF(), t->getCountOpFAuto1toF(), t->getPeriodOpFAuto1toF()};
            break;
        case ReceptionMonitor::OpFSeg_Fto1:
            r = {0.0f, t->getPerSignOpFAutoFto1(), t->getCountOpFAutoFto1(), t->getPeriodOpFAutoFto1()};
            break;
        default:
            break;
        }
        return r;
    }
    // The double and int arguments are not used. The weak flag is recorded so that setPollingTimer
    // can clear a notice still on screen when a new run starts. A weak notice also hands the
    // station-search time to m_pSearch; a strong one withdraws it.
    void announceSignal(bool weak, double, int) override
    {
        e->m_bWeakAnnounced = weak;
        emit e->sendSignalWeak(weak);
        if (weak)
            e->m_pSearch->weakAnnounced(e->m_pDataManager->getStationSearchTime());
        else
            e->m_pSearch->withdraw();
    }
    // setSingnalQos only reads the array, so casting away const here leaves the monitor's values
    // unchanged.
    void publishQos(const int* values, double cnrAvg) override
    {
        e->setSingnalQos(const_cast<int*>(values));
        // The average CNR is stored only while the engineering screen is shown; otherwise only the
        // quality values above are taken.
        if (e->m_bEngScreenStatus)
            e->m_pDataManager->setCnrAvg(cnrAvg);
    }
    void publishAntStrength(double cnrAvg) override { e->m_pDataManager->updateAntStrengthLevel(cnrAvg); }
    void publishLevel(double cnrAvg) override { e->setSignalLevel(cnrAvg); }
    // Each counter is written only when it differs from the stored value, so a poll that changes
    // nothing calls no setter.
    void publishExceeded(int count1toF, int countFto1) override
    {
        ThresholdItem* t = e->m_pThreshold;
        if (t->getExceededCountAuto1toF() != count1toF)
            t->setExceededCountAuto1toF(count1toF);
        if (t->getExceededCountAutoFto1() != countFto1)
            t->setExceededCountAutoFto1(countFto1);
    }
    // Passes force as false, so a fixed segment mode can still refuse the switch the monitor asks
    // for.
    void changeSeg(int segType) override { e->changeSeg(segType, false); }

private:
    ISDBtAppEngine* e;
};

// Creates the host first, because the monitor is built with the host's raw pointer. Both live in
// shared_ptr members, so that pointer stays valid while the engine keeps them.
ReceptionMonitor* ISDBtAppEngine::reception()
{
    if (!m_pReception) {
        m_pReceptionHost = std::make_shared<EngineReceptionHost>(this);
        m_pReception = std::make_shared<ReceptionMonitor>(m_pReceptionHost.get());
    }
    return m_pReception.get();
}

// Flushes in both directions, so a new run never judges readings left over from before and a
// stopped poll leaves nothing pending.
void ISDBtAppEngine::setPollingTimer(bool on)
{
    flushSignalBuffer();
    // The poll asks the player for its signal and the channel clock for its
    // programme: without a prepared player it stays off.
    if (on && !mayAct(Input::Work, __func__))
        on = false;
    if (on) {
        // A new run announces weak reception again only if it still is: the
        // screen must not keep the last run's notice meanwhile.
        if (m_bWeakAnnounced) {
            m_bWeakAnnounced = false;
            emit sendSignalWeak();
        }
        // Both timers start only after the weak notice is cleared, so the first tick cannot see
        // the old flag.
        m_pClock->restartLogPacing();
        m_pChannelInfoUpdateTimer->start();
        m_pSignalCheckTimer->start();
        m_bPolling = true;
        return;
    }
    if (m_pChannelInfoUpdateTimer->isActive())
        m_pChannelInfoUpdateTimer->stop();
    if (m_pSignalCheckTimer->isActive())
        m_pSignalCheckTimer->stop();
    // Stopping the poll also withdraws any station search the weak signal had prepared.
    m_pSearch->withdraw();
    m_bPolling = false;
}

void ISDBtAppEngine::flushSignalBuffer()
{
    // The player's 2TS search result is cleared only when the player is prepared; the search's
    // available state and the monitor's buffer are always flushed.
    if (m_pPlayer->isPrepared())
        m_pPlayer->clear2TsSearchResult();
    m_pSearch->forgetAvailable();
    reception()->flush();
}

void ISDBtAppEngine::signalCheckTimerHandler()
{
    // Each tick only hands control to the monitor; the monitor decides whether to request a
    // reading through the host.
    reception()->poll();
}

// The poll's reading of the signal is made on the engine call lane, as the
// readings of the service on air are: asked here it would hold the screen
// for as long as a busy engine takes to answer (seconds on a board). One is
// out at a time, asked only while the lane is idle (a busy player makes no
// sample); its answer comes back here, on the screen's thread, and is
// cancelled by a power-off with the other calls' results.
bool ISDBtAppEngine::requestSignalReading(unsigned id)
{
    // A call whose result has arrived counts as finished, so it can be replaced by the new one.
    if ((m_signalCall && !m_signalCall->hasResult()) || m_pPlayer->engineBusy())
        return false;
    // The buffers sit in a shared_ptr held by both lambdas, so they stay valid whichever of the
    // two runs last, long after this function returns.
    struct Reading {
        float cnr = 0.0f;
        std::array<int, ReceptionMonitor::kSignalValues> values{};
    };
    auto reading = std::make_shared<Reading>();
    KvrOzbFSegPlayer* player = m_pPlayer;
    m_signalCall = callPlayer(
        EngineCall::Kind::Query, "getSignalStrength",
        [player, reading] { return player->getSignalStrength(&reading->cnr, reading->values.data()); },
        [this, id, reading](int r) {
            // Dropped, or refused at the door: no reading was made.
            if (r == EngineCall::kDropped || r == KvrOzbFSegPlayer::kRefusedBusy)
                return;
            // The request id goes back with the values, so the monitor can judge the reading
            // against the request that asked for it.
            takeSignalReading(id, reading->cnr, reading->values.data());
        });
    return true;
}

void ISDBtAppEngine::takeSignalReading(unsigned id, float cnr, const int* values)
{
    // Handover checks run only on readings the monitor accepts, and none run while the player is
    // already handing over.
    if (!reception()->takeReading(id, cnr, values))
        return;
    if (m_pPlayer->handoverRunning())
        return;
    // The two checks are independent, so one reading may start both the normal and the 2TS station
    // search.
    if (checkHandoverAvailable())
        stationSearch(false);
    if (checkHandover2TsAvailable())
        stationSearch(true);
}

void ISDBtAppEngine::resetWeakCount()
{
    reception()->resetWeakCount();
}

// The antenna pin is read on the engine call lane like the signal: the
// screen gets the state the last reading brought back (LOW, 0, until one
// has), and each ask posts a new reading unless one is out, the lane is
// busy or there is no prepared player to ask.
int ISDBtAppEngine::getAntenaOpen()
{
    // A new read is posted only when no earlier one is out, the player is prepared and its lane is
    // idle; otherwise the last known state is returned at once.
    if ((!m_antenaOpenCall || m_antenaOpenCall->hasResult()) && m_pPlayer->isPrepared() &&
        !m_pPlayer->engineBusy()) {
        KvrOzbFSegPlayer* player = m_pPlayer;
        m_antenaOpenCall = callPlayer(
            EngineCall::Kind::Query, "getAntenaOpenCheckPinState",
            [player] { return player->getAntenaOpenCheckPinState(); },
            [this](int pin) {
                // A dropped call keeps the previous pin state instead of writing the marker value
                // into it.
                if (pin != EngineCall::kDropped)
                    m_nAntenaOpen = pin;
            });
    }
    return m_nAntenaOpen;
}

void ISDBtAppEngine::setEngScreenStatus(bool on)
{
    m_bEngScreenStatus = on;
}

void ISDBtAppEngine::setSingnalQos(int* values)
{
    if (values == nullptr)
        return;
    // Antenna ports are read backwards from values[6] down to values[3], and negative values are
    // clamped to zero. For example, if values[6] is -5 and values[3] is 12, then port 0 gets 0 and
    // port 3 gets 12. The array must have at least 14 entries, because index 13 is read below.
    for (int port = 0; port < 4; ++port)
        m_nAntPortCnr[port] = values[6 - port] < 0 ? 0 : values[6 - port];
    tagSignalQuality q;
    q.Enabled2TS = values[0];
    q.CnrTot = values[1];
    q.Cnr1Seg = values[2];
    q.Cnr0 = values[6];
    q.Cnr1 = values[5];
    q.Cnr2 = values[4];
    q.Cnr3 = values[3];
    q.PerErrA = values[7];
    q.PerTotA = values[8];
    q.PerErrB = values[9];
    q.PerTotB = values[10];
    q.Freq = values[13];
    // The quality record is always built, but it reaches the signal info item only while the
    // engineering screen is on.
    if (m_bEngScreenStatus)
        m_pSignalInfo->setSignalQualityInfo(&q);
}

void ISDBtAppEngine::setSignalLevel(double cnrAvg)
{
    const int seg = m_pDataManager->getCurrSegType();
    // The level depends on the current segment type as well as the CNR, so the same average can
    // give different levels after a segment switch.
    const int level = ReceptionMonitor::signalLevel(seg, cnrAvg);
    if (level != m_pDataManager->getSignalLevel())
        LOG_I("[%s] (%s)level(%d)cnrAvg(%lf)", __func__, segName(seg), level, cnrAvg);
    // The level is stored on every poll and logged only when it changes.
    m_pDataManager->setSignalLevel(level);
}

// Segment type 0 is full-segment and 1 is one-segment. For example, a request for type 0 while the
// mode is kFixedOneSegMode is refused.
bool ISDBtAppEngine::checkSegModeForSegType(int segType)
{
    const int mode = m_pDataManager->getSegMode();
    if (segType == 0 && mode == kFixedOneSegMode) {
        LOG_I("[%s] (%s) segMode is FixedOneSegMode", __func__, segName(segType));
        return false;
    }
    if (segType == 1 && mode == kFixedFullSegMode) {
        LOG_I("[%s] (%s) segMode is FixedFullSegMode", __func__, segName(segType));
        return false;
    }
    return true;
}

// Any other value of m_nCurrAvailSegType allows both segment types.
bool ISDBtAppEngine::checkAvailSegTypeForSegType(int segType)
{
    if (segType == 0 && m_nCurrAvailSegType == 1) {
        LOG_I("[%s] (%s) AvailSegType is only 1SEG", __func__, segName(segType));
        return false;
    }
    if (segType == 1 && m_nCurrAvailSegType == 0) {
        LOG_I("[%s] (%s) AvailSegType is only FSEG", __func__, segName(segType));
        return false;
    }
    return true;
}

void ISDBtAppEngine::changeSeg(int segType, bool force)
{
    // force skips only the segment-mode check; the engine state and segment availability are
    // always checked.
    if (!mayAct(Input::Work, __func__))
        return;
    if (!force && !checkSegModeForSegType(segType))
        return;
    if (!checkAvailSegTypeForSegType(segType))
        return;
    // Polling is stopped and restarted even when the type does not change, so the signal buffer is
    // flushed either way.
    setPollingTimer(false);
    const int current = m_pDataManager->getCurrSegType();
    if (segType != current) {
        LOG_I("[%s] segType(%s -> %s)", __func__, segName(current), segName(segType));
        startBilingualUpdate();
        // The data manager is updated before the player and the station list, so the list refresh
        // and channel info read the new segment type.
        m_pDataManager->setCurrSegType(segType);
        m_pPlayer->setDualChannel(segType);
        emit sendRefreshStaionListStart();
        m_pOzbDBManager->setRefreshStaionProxyModel();
        emit sendRefreshStaionListEnd();
        setCurrentChannelInfoUpdateByChangeSeg(m_pDataManager->getMode(), segType);
    }
    setPollingTimer(true);
}

void ISDBtAppEngine::changeToFixedOneSeg()
{
    // The mode is stored and announced before the availability check, so the setting changes even
    // when no one-segment service exists.
    m_pDataManager->setSegMode(kFixedOneSegMode);
    notifySegSettingInfo();
    if (!checkAvailSegTypeForSegType(1))
        emit sendNotifyMesssage(QCoreApplication::translate("StringInfo", "STR_NO_1SEG_MSG"));
    else
        changeSeg(1, true);
}

void ISDBtAppEngine::changeToFixedFullSeg()
{
    // Stores kAutoFullSegPriority, then forces a switch to full-segment when it is available.
    m_pDataManager->setSegMode(kAutoFullSegPriority);
    notifySegSettingInfo();
    if (!checkAvailSegTypeForSegType(0))
        emit sendNotifyMesssage(QCoreApplication::translate("StringInfo", "STR_NO_12SEGM_MSG"));
    else
        changeSeg(0, true);
}

void ISDBtAppEngine::AppReqSetSegMode(int mode)
{
    stopSearch();
    LOG_I("[%s] setSegMode(%d -> %d)", __func__, m_pDataManager->getSegMode(), mode);
    m_pDataManager->setSegMode(mode);
    int target;
    // The fixed modes name their target directly. The auto case switches to one-segment only when
    // full-segment is current but unavailable; otherwise the monitor's channel-changed state is
    // set and nothing switches.
    if (mode == kFixedFullSegMode) {
        target = 0;
    } else if (mode == kFixedOneSegMode) {
        target = 1;
    } else if (m_pDataManager->getCurrSegType() == 0 && m_nCurrAvailSegType == 1) {
        LOG_I("[%s] FSeg is unavailable!! change one seg when seg setting is auto seg!!", __func__);
        target = 1;
    } else {
        reception()->setChannelChangedState(1);
        return;
    }
    // Switches directly once the service has started; before that, an initialized box refreshes
    // the list and starts the service; otherwise only the mode is stored.
    if (m_bStartServiceDone) {
        changeSeg(target, false);
    } else if (m_pDataManager->getInitialized()) {
        emit sendRefreshStaionListStart();
        m_pOzbDBManager->setRefreshStaionProxyModel();
        emit sendRefreshStaionListEnd();
        startService(true);
    }
}

void ISDBtAppEngine::execSegModeChange(int value)
{
    if (value < 0) {
        const int mode = m_pDataManager->getSegMode();
        // A negative value steps through the modes: 4 becomes 1, 1 becomes 3, and any other mode
        // becomes 4. For example, starting at 3 gives 4, then 1, then 3.
        value = mode == 4 ? 1 : mode == 1 ? 3 : 4;
    }
    AppReqSetSegMode(value);
    notifySegSettingInfo();
}

// Engineering threshold setters: type 0 the level or sign, 1 the period, 2
// the count; only a changed value is stored and announced.
namespace {
// Calls through member-function pointers, so one helper serves every getter and setter pair of the
// same type.
template <typename Get, typename Set>
void setIfChanged(ThresholdItem* t, Get get, Set set, int value)
{
    if ((t->*get)() != value)
        (t->*set)(value);
}

// type 0 sets the sign, 1 the period and 2 the count; any other type is only logged. A non-zero
// sign is logged as "==".
void setPerGroup(ThresholdItem* t, const char* func, int type, int value, int (ThresholdItem::*getSign)() const,
                 void (ThresholdItem::*setSign)(int), int (ThresholdItem::*getPeriod)() const,
                 void (ThresholdItem::*setPeriod)(int), int (ThresholdItem::*getCount)() const,
                 void (ThresholdItem::*setCount)(int))
{
    LOG_I("[%s] type(%d) value(%d)", func, type, value);
    switch (type) {
    case 0:
        LOG_I("[%s] PerSign(%s)", func, value != 0 ? "==" : "!=");
        setIfChanged(t, getSign, setSign, value);
        break;
    case 1: setIfChanged(t, getPeriod, setPeriod, value); break;
    case 2: setIfChanged(t, getCount, setCount, value); break;
    default: LOG_I("[%s] invalid type(%d)", func, type); break;
    }
}
}  // namespace

void ISDBtAppEngine::setEngAuto1toF(int type, int value)
{
    LOG_I("[%s] type(%d) value(%d)", __func__, type, value);
    ThresholdItem* t = m_pThreshold;
    switch (type) {
    case 0: {
        // The level arrives in tenths, so 125 is stored as 12.5.
        const float level = static_cast<float>(value / 10.0);
        if (t->getCnrLevelAuto1toF() != level)
            t->setCnrLevelAuto1toF(level);
        break;
    }
    case 1: setIfChanged(t, &ThresholdItem::getPeriodAuto1toF, &ThresholdItem::setPeriodAuto1toF, value); break;
    case 2: setIfChanged(t, &ThresholdItem::getCountAuto1toF, &ThresholdItem::setCountAuto1toF, value); break;
    default: LOG_I("[%s] invalid type(%d)", __func__, type); break;
    }
}

void ISDBtAppEngine::setEngAutoFto1(int type, int value)
{
    // Each of these setters differs from the others only in the six ThresholdItem accessors it
    // passes.
    setPerGroup(m_pThreshold, __func__, type, value, &ThresholdItem::getPerSignAutoFto1,
                &ThresholdItem::setPerSignAutoFto1, &ThresholdItem::getPeriodAutoFto1,
                &ThresholdItem::setPeriodAutoFto1, &ThresholdItem::getCountAutoFto1, &ThresholdItem::setCountAutoFto1);
}

void ISDBtAppEngine::setEngOp1Auto1toF(int type, int value)
{
    setPerGroup(m_pThreshold, __func__, type, value, &ThresholdItem::getPerSignOp1Auto1toF,
                &ThresholdItem::setPerSignOp1Auto1toF, &ThresholdItem::getPeriodOp1Auto1toF,
                &ThresholdItem::setPeriodOp1Auto1toF, &ThresholdItem::getCountOp1Auto1toF,
                &ThresholdItem::setCountOp1Auto1toF);
}

void ISDBtAppEngine::setEngOp1AutoFto1(int type, int value)
{
    setPerGroup(m_pThreshold, __func__, type, value, &ThresholdItem::getPerSignOp1AutoFto1,
                &ThresholdItem::setPerSignOp1AutoFto1, &ThresholdItem::getPeriodOp1AutoFto1,
                &ThresholdItem::setPeriodOp1AutoFto1, &ThresholdItem::getCountOp1AutoFto1,
                &ThresholdItem::setCountOp1AutoFto1);
}

void ISDBtAppEngine::setEngOpFAuto1toF(int type, int value)
{
    setPerGroup(m_pThreshold, __func__, type, value, &ThresholdItem::getPerSignOpFAuto1toF,
                &ThresholdItem::setPerSignOpFAuto1toF, &ThresholdItem::getPeriodOpFAuto1toF,
                &ThresholdItem::setPeriodOpFAuto1toF, &ThresholdItem::getCountOpFAuto1toF,
                &ThresholdItem::setCountOpFAuto1toF);
}

void ISDBtAppEngine::setEngOpFAutoFto1(int type, int value)
{
    setPerGroup(m_pThreshold, __func__, type, value, &ThresholdItem::getPerSignOpFAutoFto1,
                &ThresholdItem::setPerSignOpFAutoFto1, &ThresholdItem::getPeriodOpFAutoFto1,
                &ThresholdItem::setPeriodOpFAutoFto1, &ThresholdItem::getCountOpFAutoFto1,
                &ThresholdItem::setCountOpFAutoFto1);
}
