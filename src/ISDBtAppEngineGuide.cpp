// Keeps the programme-guide screens and the station list fed while they are
// shown: guide reloads on the job thread and their timer, single guide rows
// for QML, station rows, logos and programme names.

#include "ISDBtAppEngine.h"

#include "ChannelItem.h"
#include "DevRoot.h"
#include "EpgItem.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "ListModel.h"
#include "ShellWorker.h"
#include "StationItem.h"

#include <QSortFilterProxyModel>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

// Folder of station logos that clearStationLogo empties; it is passed through devroot::path before
// use.
const char kLogoDirectory[] = "/home/root/isdbt/logo/";

// Present/following event tables; schedule tables start above.
const int kLastPresentFollowingTable = 79;

// A part holding only one space or one newline counts as empty, so it adds neither text nor a
// separating newline to the guide detail.
bool isBlankDetail(const QString& text)
{
    return text.isEmpty() || text == QLatin1String(" ") || text == QLatin1String("\n");
}

}  // namespace

// These three screens are the guide screens; the guide timer, present/following fetches and
// reloads on a programme-name or service change act only while one of them is current.
bool ISDBtAppEngine::isGuideScreen(const QString& screen)
{
    return screen == QLatin1String("ISDBtEpgListMain") || screen == QLatin1String("ISDBtEpgDetailMain")
        || screen == QLatin1String("ISDBtDaySettingMain");
}

void ISDBtAppEngine::execEnterEpgScreen()
{
    LOG_I("[%s]", __func__);
    AppReqEnterEpgScreen();
}

void ISDBtAppEngine::execExitEpgScreen()
{
    LOG_I("[%s]", __func__);
    AppReqExitEpgScreen();
}

// Any running station search is stopped first, then a guide reload is queued before the screen is
// told to enter.
void ISDBtAppEngine::AppReqEnterEpgScreen()
{
    if (!mayAct(Input::Launcher, __func__))
        return;
    stopSearch();
    requestEpgListUpdate();
    emit sendEnterEpgScreen();
}

void ISDBtAppEngine::AppReqExitEpgScreen()
{
    emit sendExitEpgScreen();
}

// Queues a guide reload for the current channel and service, replacing any reload still queued.
// Refresh is 1 only when the pair differs from the guide's stored one, else -1; e.g. stored
// channel 20/service 1024 while watching 22/1024 gives 1.
void ISDBtAppEngine::requestEpgListUpdate()
{
    const int channel = m_pDataManager->getCurrChannelNumber();
    const int service = m_pDataManager->getCurrServiceID();
    int refresh = -1;
    // The stored pair is read before setEPGTable is handed the current pair, so the comparison
    // sees the previous guide target.
    if (m_pDataManager->epgChannelNumber != channel || m_pDataManager->epgServiceID != service) {
        refresh = 1;
        LOG_I("[%s] channel(%d->%d) serviceID(%d->%d)", __func__, m_pDataManager->epgChannelNumber, channel,
              m_pDataManager->epgServiceID, service);
    }
    m_pDataManager->setEPGTable(channel, service);
    m_pJobThread->cancelJobs(ISDBtThread::EPGUpdateMode);
    m_pJobThread->request(ISDBtThread::EPGUpdateMode, m_pDataManager->getMode(), m_pDataManager->getCurrSegType(),
                          channel, service, nullptr, refresh);
}

void ISDBtAppEngine::setEpgListUpdate()
{
    LOG_I("[%s]", __func__);
    m_pOzbDBManager->makeEpgList(m_pDataManager->getMode());
    emit sendEndEpgRefresh();
}

// Timer tick: the same reload as requestEpgListUpdate but always with refresh -1, after which the
// polling pace is re-chosen. When the engine may not work, refreshing stops instead.
void ISDBtAppEngine::epgUpdateTimerHandler()
{
    if (!mayAct(Input::Work, __func__)) {
        // The guide databases go with the player at power-off.
        m_pGuide->stopRefresh();
        return;
    }
    const int channel = m_pDataManager->getCurrChannelNumber();
    const int service = m_pDataManager->getCurrServiceID();
    m_pDataManager->setEPGTable(channel, service);
    m_pJobThread->cancelJobs(ISDBtThread::EPGUpdateMode);
    m_pJobThread->request(ISDBtThread::EPGUpdateMode, m_pDataManager->getMode(), m_pDataManager->getCurrSegType(),
                          channel, service, nullptr, -1);
    checkEpgTimer();
}

void ISDBtAppEngine::checkEpgTimer()
{
    // Guide polling: quick while the list is still empty, relaxed once it has rows.
    const bool onGuide = isGuideScreen(currentScreen());
    // On a guide screen with 0 rows this passes (true, true); with 12 rows (true, false); on any
    // other screen (false, false).
    m_pGuide->keepRefreshing(onGuide, onGuide && m_pOzbDBManager->getEpgListCount(m_pDataManager->getMode()) < 1);
}

// Completion of a guide-update job decides whether the refresh indicator keeps going. No new
// events and no update ends it; new events (count > 0) keep it; otherwise it keeps going only
// while cached events for the current service still differ in number from the list.
void ISDBtAppEngine::onSendEPGUpdateModeComplete(bool updated, int count)
{
    if (!mayAct(Input::Work, __func__)) {
        // The refresh ends here.
        emit sendEndEpgRefresh();
        return;
    }
    if (count <= 0 && !updated) {
        emit sendEndEpgRefresh();
        return;
    }
    const int mode = m_pDataManager->getMode();
    const int listCount = m_pOzbDBManager->getEpgListCount(mode);
    int pendingServiceID;
    // Returns the number of cached guide events and writes the service they belong to into
    // pendingServiceID.
    const int pending = m_pOzbDBManager->epgCacheCount(&pendingServiceID);
    LOG_I("[%s] currEpgListCnt(%d) updateEpgsCnt(%d)", __func__, listCount, pending);
    // An empty list with nothing cached re-checks the timer so polling stays at the quick pace.
    if (listCount <= 0 && pending <= 0)
        checkEpgTimer();
    if (count > 0) {
        emit sendStartEpgRefresh();
        return;
    }
    if (m_pDataManager->getCurrServiceID() == pendingServiceID && listCount != pending)
        emit sendStartEpgRefresh();
    else
        emit sendEndEpgRefresh();
}

void ISDBtAppEngine::onSendEPGGetModeComplete()
{
}

void ISDBtAppEngine::onSendCurrentEPGGetModeComplete()
{
    LOG_I("[%s]", __func__);
}

void ISDBtAppEngine::onSendEPGModeCanceled()
{
    LOG_I("[%s]", __func__);
}

// A guide-table update from the player triggers a fetch only when presentFollowingChannel accepts
// it. The fetch uses the channel's own segment type and number, not the current segment.
void ISDBtAppEngine::onNotifyEpgUpdate(int serviceID, int tableID)
{
    const int currentService = m_pDataManager->getCurrServiceID();
    LOG_I("[%s] serviceID(%d) tableID(%d) / current [S(%d)C(%d)]", __func__, serviceID, tableID, currentService,
          m_pDataManager->getCurrChannelNumber());
    if (!mayAct(Input::Work, __func__))
        return;
    ChannelItem* channel = presentFollowingChannel(serviceID, tableID);
    if (channel == nullptr)
        return;
    m_pJobThread->request(ISDBtThread::EPGGetMode, m_pDataManager->getMode(), channel->ServiceSegType,
                          channel->ChannelNumber, serviceID, nullptr, -1);
}

// Returns nullptr unless a guide screen is shown and the update is for the current, available
// service in a present/following table. For example, tableID 80 is a schedule table and is
// ignored.
ChannelItem* ISDBtAppEngine::presentFollowingChannel(int serviceID, int tableID)
{
    if (!isGuideScreen(currentScreen()))
        return nullptr;
    ChannelItem* channel = m_pOzbDBManager->getChannelItem(m_pDataManager->getMode(), serviceID, false);
    if (channel == nullptr || channel->Available == 0 || serviceID != m_pDataManager->getCurrServiceID()
        || tableID > kLastPresentFollowingTable)
        return nullptr;
    return channel;
}

// Joins the event text, extended item and extended text with newlines, skipping blank parts. For
// example "News", " ", "Live" gives "News\nLive"; a missing row gives an empty string.
QString ISDBtAppEngine::getEpgDetailDataByProxyIndex(int row)
{
    EpgItem* item = m_pOzbDBManager->getEpgIndexByIndex(m_pDataManager->getMode(), row);
    if (item == nullptr)
        return QString();
    QString detail;
    for (const QString* part : {&item->EvtText, &item->EvtExtItem, &item->EvtExtText}) {
        if (isBlankDetail(*part))
            continue;
        if (!detail.isEmpty())
            detail += QLatin1Char('\n');
        detail += *part;
    }
    return detail;
}

// Reads one integer field of a guide row by key. A missing row or an unknown key both give -1.
int ISDBtAppEngine::getIntEpgDataByProxyIndex(int row, QString key)
{
    EpgItem* item = m_pOzbDBManager->getEpgIndexByIndex(m_pDataManager->getMode(), row);
    if (item == nullptr)
        return -1;
    if (key == QLatin1String("StartMJD"))
        return item->StartMJD;
    if (key == QLatin1String("StartHH"))
        return item->StartHH;
    if (key == QLatin1String("EventID"))
        return item->EventID;
    return -1;
}

// Only the "StartDate" key is answered; any other key or a missing row gives an empty string.
QString ISDBtAppEngine::getStrEpgDataByProxyIndex(int row, QString key)
{
    EpgItem* item = m_pOzbDBManager->getEpgIndexByIndex(m_pDataManager->getMode(), row);
    if (item == nullptr || key != QLatin1String("StartDate"))
        return QString();
    return item->StartDate;
}

void ISDBtAppEngine::setJumpEpgIndex(int index)
{
    LOG_I("[%s] index(%d)", __func__, index);
    emit jumpEpgIndex(index);
}

void ISDBtAppEngine::setEpgScreenExited()
{
}

// Queues one job per visible station row. The one-segment service ID goes in the service slot, and
// the full-segment service ID goes in the last slot, which the guide requests use for their
// refresh flag.
void ISDBtAppEngine::checkProgramNameStationList()
{
    const int mode = m_pDataManager->getMode();
    const int count = m_pOzbDBManager->getProxyModelStationListCount(mode);
    for (int row = 0; row < count; ++row) {
        StationItem* station = m_pOzbDBManager->getStationItemByProxyIndex(mode, row);
        if (station == nullptr)
            continue;
        m_pJobThread->request(ISDBtThread::CurrentChannelEPGStartIndexMode, mode, m_pDataManager->getCurrSegType(),
                              station->ChannelNumber, station->OneSegSID, nullptr, station->FullSegSID);
    }
}

// The clock change refreshes programme names only while the station list is on screen.
void ISDBtAppEngine::onNotifyCurrStrTimeChanged(QString time)
{
    if (currentScreen() != QLatin1String("ISDBtStationListMain"))
        return;
    LOG_I("[%s] strTime(%s)", __func__, time.toLocal8Bit().constData());
    checkProgramNameStationList();
}

void ISDBtAppEngine::onNotifyCurrProgramNameChanged(QString name)
{
    // Empty names and updates arriving with no valid current service (ID below 1) are ignored.
    if (name.isEmpty() || m_pDataManager->getCurrServiceID() < 1)
        return;
    m_pOzbDBManager->setCurrStationProgramName(name);
    if (isGuideScreen(currentScreen()))
        requestEpgListUpdate();
}

void ISDBtAppEngine::onNotifyCurrServiceIDChanged(int sid)
{
    // A reload is queued only when the new service is not the one the guide table was last set
    // for.
    if (sid != m_pDataManager->epgServiceID && isGuideScreen(currentScreen()))
        requestEpgListUpdate();
}

void ISDBtAppEngine::getAllStationInfo()
{
    LOG_I("[%s]", __func__);
    // While a logo removal is posted but has not run, the fetch is deferred. clearStationLogo's
    // completion calls this method again once the removal has run.
    if (!m_pGuide->askLogos()) {
        // A removal of the logos waits on the shell worker: the logos written
        // now would be removed by it. They are fetched once it has run.
        LOG_I("[%s] the logos' removal has not run yet: fetched after it", __func__);
        return;
    }
    const int mode = m_pDataManager->getMode();
    ListModel* channels = m_pOzbDBManager->getChannelListModel(mode);
    QSortFilterProxyModel* proxy = m_pOzbDBManager->getChannelProxyModel(mode);
    std::vector<std::pair<int, int>> services;  // channel number, service ID
    if (channels != nullptr && proxy != nullptr) {
        // Rows are walked in proxy order and mapped back to source rows, because getRowItem
        // indexes the source model. Only channels with ServiceSegType 0 are kept.
        for (int row = 0; row < proxy->rowCount(); ++row) {
            const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
            auto* channel = qobject_cast<ChannelItem*>(channels->getRowItem(source.row()));
            if (channel != nullptr && channel->ServiceSegType == 0)
                services.emplace_back(channel->ChannelNumber, channel->ServiceID);
        }
    }
    // One engine call per station: on the player's engine call lane, behind the
    // tune that usually comes just before.
    KvrOzbFSegPlayer* player = m_pPlayer;
    // The service list is captured by value because the lambda runs later, on the player's call
    // lane. It reports 0 whatever each logo request returns.
    callPlayer(EngineCall::Kind::Logos, "getStationlLogo", [player, mode, services] {
        for (const auto& s : services)
            player->getStationlLogo(mode, s.first, s.second, true);
        return 0;
    });
}

void ISDBtAppEngine::clearStationLogo()
{
    LOG_I("[%s]", __func__);
    // On the shell worker, in order with the other commands (a factory
    // reset's flush and reboot follow it); the screen thread does not wait
    // for the disk.
    const std::string dir = devroot::path(kLogoDirectory);
    // Marked before posting, so that a getAllStationInfo call made while the removal waits defers
    // its fetch instead of writing logos that would then be removed.
    m_pGuide->logoRemovalPosted();
    ShellWorker::instance().postWork(
        "RemoveAllFilesDirPath", [dir] { return sutil::RemoveAllFilesDirPath(dir); }, this,
        [this](const ShellWorker::Result&) {
            // When logoRemovalRan returns false, the completion ends here and nothing is fetched.
            if (!m_pGuide->logoRemovalRan())
                return;
            // A fetch asked while the removal waited; a box that has gone off
            // meanwhile fetches at its next service start.
            if (!mayAct(Input::Work, "clearStationLogo"))
                m_pGuide->forgetLogos();
            else
                getAllStationInfo();
        });
}

void ISDBtAppEngine::onNotifyLogoImageCreated(int channelNumber, int networkID)
{
    LOG_I("[%s] channelNumber(%d) networkID(%d)", __func__, channelNumber, networkID);
    // The logo update is forwarded only while the engine may work and the network ID is positive.
    if (mayAct(Input::Work) && networkID > 0)
        emit sendChannelLogoUpdated(channelNumber, networkID);
}

void ISDBtAppEngine::onNotifyStationDataChanged(int row)
{
    LOG_I("[%s] index(%d)", __func__, row);
    // Negative rows are dropped. A row with no item in the station model is skipped as well.
    if (row < 0)
        return;
    ListModel* stations = m_pOzbDBManager->getStationListModel(m_pDataManager->getMode());
    if (stations == nullptr)
        return;
    ListItem* station = stations->getRowItem(row);
    if (station != nullptr)
        stations->setDataChange(row, station);
}

void ISDBtAppEngine::onNotifyChannelListChanged()
{
    emit sendChannelUpdateComplete();
}
