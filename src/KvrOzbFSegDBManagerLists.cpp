// Channel and station list models, their proxies and the lookups on them.
#include "KvrOzbFSegDBManager.h"

#include "ChannelItem.h"
#include "KelpAppLog.h"
#include "ISDBtDataManager.h"
#include "StationItem.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

// Keeps, for each mode, a channel list model with one row per service and a station list model
// with one row per RemoconID and DispSubChannel, which joins a station's FullSegSID and OneSegSID;
// each model sits behind a sort/filter proxy. makeChannelList and removeAddChannel change the
// channel rows from pending record lists under channelListMutex. They turn each proxy's dynamic
// sort off first and back on at the end, which also emits the begin and end update signals, and
// they derive the station rows from the channel rows. The remaining methods are lookups: most walk
// the rows from the top and return the first match, and some go through a proxy to see rows in
// displayed order.
static inline ChannelItem* channelAt(ListModel* model, int row)
{
    return static_cast<ChannelItem*>(model->findbyRow(row));
}

// The first channel row of the model, from the top, that `match` accepts,
// with its row in `foundRow`; null when none does.
template <typename Match>
static ChannelItem* findChannelRow(ListModel* model, Match match, int* foundRow = nullptr)
{
    // This is a linear scan, so every look-up built on it costs one pass over the rows. Rows that
    // come back null are skipped.
    for (int row = 0; row < model->rowCount(); ++row) {
        ChannelItem* ch = channelAt(model, row);
        if (ch && match(*ch)) {
            if (foundRow)
                *foundRow = row;
            return ch;
        }
    }
    return nullptr;
}

static inline StationItem* stationAt(ListModel* model, int row)
{
    return static_cast<StationItem*>(model->findbyRow(row));
}

// Disabling emits beginChListModelUpdate and stops re-sorting while rows change. Enabling
// re-applies the filter and sort and emits endChListModelUpdate. Callers wrap each batch of
// changes in the two calls.
void KvrOzbFSegDBManager::setDynamicSortFilterForChList(int modeType, bool enable, bool setSource)
{
    if (!validMode(modeType) || !m_pChListModel[modeType] || !m_pChProxyModel[modeType])
        return;
    QSortFilterProxyModel* proxy = m_pChProxyModel[modeType];
    if (!enable) {
        emit beginChListModelUpdate();
        proxy->setDynamicSortFilter(false);
        proxy->invalidate();
        return;
    }
    if (setSource)
        proxy->setSourceModel(m_pChListModel[modeType]);
    proxy->setFilterRole(ChannelItem::AvailableRole);
    // Only rows whose AvailableRole text is exactly "1" pass the filter.
    proxy->setFilterRegularExpression(
        QRegularExpression("^1$", QRegularExpression::CaseInsensitiveOption));
    // Rows are sorted ascending by RemoconSubIDRole, and they stay sorted as rows change once
    // dynamic sorting is back on.
    proxy->setSortRole(ChannelItem::RemoconSubIDRole);
    proxy->sort(0, Qt::AscendingOrder);
    proxy->setDynamicSortFilter(true);
    emit endChListModelUpdate();
}

void KvrOzbFSegDBManager::setDynamicSortFilterForStationList(int modeType, bool enable, bool setSource)
{
    if (!validMode(modeType) || !m_pStationListModel[modeType] || !m_pStationProxyModel[modeType])
        return;
    QSortFilterProxyModel* proxy = m_pStationProxyModel[modeType];
    if (!enable) {
        emit beginStationListModelUpdate();
        proxy->setDynamicSortFilter(false);
        proxy->invalidate();
        return;
    }
    if (setSource)
        proxy->setSourceModel(m_pStationListModel[modeType]);
    // Show the stations that have a service of the segment being received.
    const bool oneSeg = m_pDataManager->getSegMode() == 1 || m_pDataManager->getCurrSegType() == 1;
    proxy->setFilterRole(oneSeg ? StationItem::OneSegSIDRole : StationItem::FullSegSIDRole);
    // Accepts only a positive whole number without leading zeros, so 1024 passes while 0 or a
    // negative value does not. A station with no positive service ID for the chosen segment is
    // therefore hidden.
    proxy->setFilterRegularExpression(QRegularExpression("^([1-9]+[0-9]*)$"));
    proxy->setSortRole(StationItem::RemoconSubIDRole);
    proxy->sort(0, Qt::AscendingOrder);
    proxy->setDynamicSortFilter(true);
    emit endStationListModelUpdate();
}

// Adds the record's service to the station with the same RemoconID and DispSubChannel, and creates
// that station from the record if none exists yet. ServiceSegType 0 fills FullSegSID and any other
// value fills OneSegSID, so two services of one station, say 1024 and 1025, end up in one row
// holding both IDs. Records that are unavailable or have DispSubChannel 0 make no station.
void KvrOzbFSegDBManager::makeOrJoinStation(ListModel* stationModel, const tagDbChannelItem& r)
{
    if (r.Available == 0 || r.DispSubChannel == 0)
        return;
    const QString key = StationItem::makeKey(r.RemoconID, r.DispSubChannel);
    const int row = stationModel->getIndexFromItem(key);
    if (row >= 0) {
        StationItem* station = stationAt(stationModel, row);
        if (r.ServiceSegType == 0)
            station->FullSegSID = r.ServiceID;
        else
            station->OneSegSID = r.ServiceID;
        stationModel->setDataChange(row, station);
        return;
    }
    // A new station takes its other fields from the record that creates it; records joined later
    // change only the service ID field for their segment.
    auto s = std::make_shared<tagDbStationlItem>();
    s->ChannelNumber = r.ChannelNumber;
    s->RemoconID = r.RemoconID;
    s->SubChannel = r.SubChannel;
    s->DispSubChannel = r.DispSubChannel;
    s->UserRemoconID = r.UserRemoconID;
    s->ServiceSegType = r.ServiceSegType;
    s->ServiceID = r.ServiceID;
    s->NetworkID = r.NetworkID;
    s->TSName = r.TSName;
    if (r.ServiceSegType == 0)
        s->FullSegSID = r.ServiceID;
    else
        s->OneSegSID = r.ServiceID;
    stationModel->appendRow(new StationItem(s));
}

// Stations are rebuilt from scratch in channel row order, so the first channel row of each station
// decides its fields. Programme names are copied back in afterwards.
void KvrOzbFSegDBManager::rebuildStationsFromChannels(ListModel* chModel, ListModel* stationModel)
{
    stationModel->clear();
    for (int row = 0; row < chModel->rowCount(); ++row)
        makeOrJoinStation(stationModel, *channelAt(chModel, row));
    copyProgramNamesToStations(chModel, stationModel);
}

void KvrOzbFSegDBManager::copyProgramNamesToStations(ListModel* chModel, ListModel* stationModel)
{
    for (int row = 0; row < chModel->rowCount(); ++row) {
        ChannelItem* ch = channelAt(chModel, row);
        // Skips the same rows that makeOrJoinStation skips, because they have no station. The
        // station's other programme texts are left as they are.
        if (ch->ProgramName.isEmpty() || ch->Available == 0 || ch->DispSubChannel == 0)
            continue;
        const int sRow = stationModel->getIndexFromItem(StationItem::makeKey(ch->RemoconID, ch->DispSubChannel));
        if (sRow >= 0) {
            stationAt(stationModel, sRow)->ProgramName = ch->ProgramName;
            emit notifyStationDataChanged(sRow);
        }
    }
}

// There is no mode check here, so callers must pass a mode they have already validated.
void KvrOzbFSegDBManager::clearChannelAndStationModels(int modeType)
{
    m_pChListModel[modeType]->clear();
    m_pStationListModel[modeType]->clear();
}

void KvrOzbFSegDBManager::updateCounts(int modeType)
{
    // The counts come from the source models, not from the filtered proxies.
    m_pDataManager->setCurrChannelListCnt(m_pChListModel[modeType]->rowCount());
    m_pDataManager->setCurrStationListCnt(m_pStationListModel[modeType]->rowCount());
}

namespace {
// A service received on two physical channels (a relay's twin, numbered as a
// duplicate) shares its service ID with the row the lists show. The hidden
// twin must not replace that row, or its station drops out of the lists.
bool hiddenTwinOf(const tagDbChannelItem& shown, const tagDbChannelItem& r)
{
    // True when the shown row is available and the incoming record is a different database row
    // that is unavailable.
    return shown.Available != 0 && r.Available == 0 && shown._id != r._id;
}
}  // namespace

// A remoconID below 1 rebuilds both lists from m_pChannels, while a positive remoconID only
// reconciles that RemoconID's rows with updateChannels. The pending list is emptied at the end, so
// each batch is applied only once. An empty source clears both models only when remoconID is 0;
// any other value leaves them unchanged. The counts go to the data manager after the lock is
// released.
void KvrOzbFSegDBManager::makeChannelList(int modeType, int remoconID)
{
    LOG_I("[%s] START [%s][%s]", "makeChannelList", modeName(modeType), remoconID < 1 ? "ALL" : "UPDATE");
    if (!validMode(modeType) || !m_pChListModel[modeType] || !m_pStationListModel[modeType]) {
        LOG_I("[%s] pListModel or pStationListModel is nullptr !!! ", "makeChannelList");
        return;
    }
    ListModel* chModel = m_pChListModel[modeType];
    ListModel* stModel = m_pStationListModel[modeType];
    {
        QMutexLocker lock(&channelListMutex);
        QList<ChannelRecord>& source = remoconID < 1 ? m_pChannels : updateChannels;
        bool rebuilt = false;
        if (source.isEmpty()) {
            if (remoconID == 0) {
                LOG_I("[%s] m_pChannels is empty ", "makeChannelList");
                setDynamicSortFilterForChList(modeType, false, false);
                setDynamicSortFilterForStationList(modeType, false, false);
                clearChannelAndStationModels(modeType);
                rebuilt = true;
            }
        } else {
            makeSubChannelIndex(&source);
            if (remoconID < 1) {
                LOG_I("[%s] size(%d) of all", "makeChannelList", source.size());
                setDynamicSortFilterForChList(modeType, false, false);
                setDynamicSortFilterForStationList(modeType, false, false);
                // The programme on air of each service stays in the lists
                // rebuilt under it (after a handover, say) until the guide
                // tells another.
                QHash<int, QString> onAir;
                // Names are kept by ServiceID, so a service that comes back gets its name again
                // even if its other fields changed.
                for (int row = 0; row < chModel->rowCount(); ++row) {
                    const ChannelItem* ch = channelAt(chModel, row);
                    if (!ch->ProgramName.isEmpty())
                        onAir.insert(ch->ServiceID, ch->ProgramName);
                }
                clearChannelAndStationModels(modeType);
                for (const ChannelRecord& r : source) {
                    // The model was just cleared, so find can only meet a row added earlier in
                    // this loop. A repeated ServiceID in the source therefore updates that row
                    // instead of adding another, unless the record is the hidden twin of a shown
                    // row.
                    ChannelItem* existing = static_cast<ChannelItem*>(chModel->find(unsigned(r->ServiceID)));
                    if (existing) {
                        if (!hiddenTwinOf(*existing, *r) && existing->checkNeedToUpdate(r)) {
                            LOG_H("[%s] update - R(%d_%d) S(%d)", "makeChannelList", r->RemoconID, r->SubChannel,
                                    r->ServiceID);
                            existing->updateData(r);
                        }
                    } else {
                        auto* row = new ChannelItem(r);
                        row->ProgramName = onAir.value(r->ServiceID);
                        chModel->appendRow(row);
                    }
                    // The station is joined for every record, repeats included, so each service ID
                    // reaches its station.
                    makeOrJoinStation(stModel, *r);
                }
                copyProgramNamesToStations(chModel, stModel);
                rebuilt = true;
            } else {
                LOG_I("[%s] size(%d) of remoconID(%d)", "makeChannelList", source.size(), remoconID);
                bool changed = false;
                // Turns both proxies off only once, on the first real change. A reconcile that
                // changes nothing leaves the proxies running and emits no update signals.
                auto firstChange = [&]() {
                    if (!changed) {
                        changed = true;
                        setDynamicSortFilterForChList(modeType, false, false);
                        setDynamicSortFilterForStationList(modeType, false, false);
                    }
                };
                // Walks backwards so that removing a row does not shift rows not yet visited. A
                // row of this RemoconID whose ServiceID is absent from the source is removed.
                for (int row = chModel->rowCount() - 1; row >= 0; --row) {
                    ChannelItem* ch = channelAt(chModel, row);
                    if (ch->RemoconID != remoconID)
                        continue;
                    bool inSource = false;
                    for (const ChannelRecord& r : source)
                        inSource = inSource || r->ServiceID == ch->ServiceID;
                    if (!inSource) {
                        firstChange();
                        LOG_H("[%s] remove(channel) - (%d) R(%d_%d(%d)) S(%d)", "makeChannelList", row,
                                ch->RemoconID, ch->SubChannel, ch->RemoconSubID, ch->ServiceID);
                        chModel->removeRow(row);
                    }
                }
                for (const ChannelRecord& r : source) {
                    ChannelItem* existing = static_cast<ChannelItem*>(chModel->find(unsigned(r->ServiceID)));
                    if (existing) {
                        if (!hiddenTwinOf(*existing, *r) && existing->checkNeedToUpdate(r)) {
                            firstChange();
                            existing->updateData(r);
                            LOG_H("[%s] update(channel) - R(%d_%d(%d)(%d)) S(%d)", "makeChannelList",
                                    existing->RemoconID, existing->SubChannel, existing->DispSubChannel,
                                    existing->RemoconSubID, existing->ServiceID);
                        }
                    } else {
                        firstChange();
                        LOG_H("[%s] add(channel) - R(%d_%d) S(%d) avail(%d)", "makeChannelList", r->RemoconID,
                                r->SubChannel, r->ServiceID, r->Available);
                        chModel->appendRow(new ChannelItem(r));
                    }
                }
                if (changed) {
                    debugChListModelRemoconID(chModel, remoconID, false);
                    // Any change rebuilds every station from the channel rows, because a removed
                    // or changed service can leave one station or join another.
                    rebuildStationsFromChannels(chModel, stModel);
                    emit notifyChannelListChanged();
                    rebuilt = true;
                }
            }
        }
        // The proxies are turned back on, with their sources re-attached, only after a rebuild;
        // when nothing changed they were never turned off.
        if (rebuilt) {
            setDynamicSortFilterForChList(modeType, true, true);
            setDynamicSortFilterForStationList(modeType, true, true);
            debugStationListModel(stModel, false);
        }
        source.clear();
    }
    updateCounts(modeType);
    LOG_I("[%s] END", "makeChannelList");
}

// Drops every channel and station row on the given physical channel. With add set, it then re-adds
// the channel rows from chNumChannels and joins their stations. A remove is refused while either
// list has one row or fewer, so this path never empties the lists. The proxies are always turned
// off and back on around the change.
void KvrOzbFSegDBManager::removeAddChannel(int modeType, bool add, int channelNumber)
{
    LOG_I("[%s] [%s] [%s]channelNumber[%d]", "removeAddChannel", modeName(modeType), add ? "Add" : "Remove",
            channelNumber);
    if (channelNumber < 0) {
        LOG_I("[%s] channelNumber is invalid !!! ", "removeAddChannel");
        return;
    }
    if (!validMode(modeType) || !m_pChListModel[modeType] || !m_pStationListModel[modeType]) {
        LOG_I("[%s] pChListModel or pStationListModel is nullptr !!! ", "removeAddChannel");
        return;
    }
    ListModel* chModel = m_pChListModel[modeType];
    ListModel* stModel = m_pStationListModel[modeType];
    if (!add && (chModel->rowCount() <= 1 || stModel->rowCount() <= 1)) {
        LOG_H("[%s] remove(channelNumber : %d) - BUT, pChListModel size(%d) or pStationListModel size(%d) <= 1, "
                "DO NOT REMOVE !!! ",
                "removeAddChannel", channelNumber, chModel->rowCount(), stModel->rowCount());
        return;
    }
    QMutexLocker lock(&channelListMutex);
    setDynamicSortFilterForChList(modeType, false, false);
    setDynamicSortFilterForStationList(modeType, false, false);
    if (add)
        LOG_I("[%s] check channelNumber(%d) in current channelList", "removeAddChannel", channelNumber);

    for (int row = chModel->rowCount() - 1; row >= 0; --row) {
        ChannelItem* ch = channelAt(chModel, row);
        if (ch->ChannelNumber == channelNumber) {
            LOG_H("[%s] remove(channel) - (%d) R(%d_%d(%d)) S(%d)", "removeAddChannel", row, ch->RemoconID,
                    ch->SubChannel, ch->RemoconSubID, ch->ServiceID);
            chModel->removeRow(row);
        }
    }
    for (int row = stModel->rowCount() - 1; row >= 0; --row) {
        StationItem* st = stationAt(stModel, row);
        if (st->ChannelNumber == channelNumber) {
            LOG_H("[%s] remove(station) - (%d) R(%d_%d(%d)) S(%d)", "removeAddChannel", row, st->RemoconID,
                    st->SubChannel, st->RemoconSubID, st->ServiceID);
            stModel->removeRow(row);
        }
    }
    if (add) {
        LOG_I("[%s] size(%d) of channelNumber(%d)", "removeAddChannel", chNumChannels.size(), channelNumber);
        if (chNumChannels.isEmpty()) {
            LOG_I("[%s] m_pChannels is empty ", "removeAddChannel");
        } else {
            makeSubChannelIndex(&chNumChannels);
            debugChannels(&chNumChannels);
            for (const ChannelRecord& r : chNumChannels) {
                // Rows for this channel were removed above, so a match here is a service with the
                // same ID kept on another channel, and the record is skipped.
                if (chModel->find(unsigned(r->ServiceID)))
                    continue;
                LOG_H("[%s] add(channel) - R(%d_%d) S(%d) avail(%d) segType(%d)", "removeAddChannel",
                        r->RemoconID, r->SubChannel, r->ServiceID, r->Available, r->ServiceSegType);
                chModel->appendRow(new ChannelItem(r));
                makeOrJoinStation(stModel, *r);
            }
        }
    }
    setDynamicSortFilterForChList(modeType, true, true);
    setDynamicSortFilterForStationList(modeType, true, true);
    debugStationListModel(stModel, false);
}

// Turning the station proxy off and on again re-reads the segment mode, so the filter switches
// between OneSegSIDRole and FullSegSIDRole.
void KvrOzbFSegDBManager::setRefreshStaionProxyModel()
{
    LOG_I("[%s] segMode(%d), currSegType(%d)", "setRefreshStaionProxyModel", m_pDataManager->getSegMode(),
            m_pDataManager->getCurrSegType());
    const int mode = m_pDataManager->getMode();
    setDynamicSortFilterForStationList(mode, false, false);
    setDynamicSortFilterForStationList(mode, true, true);
}

// Sets the name on the channel row of the service being received and, when its RemoconID is
// positive, on its station. An empty name or a service ID of 0 or less is ignored.
void KvrOzbFSegDBManager::setCurrStationProgramName(QString name)
{
    const int serviceID = m_pDataManager->getCurrServiceID();
    if (name.isEmpty() || serviceID <= 0)
        return;
    const int mode = m_pDataManager->getMode();
    ChannelItem* ch = getChannelItem(mode, serviceID, false);
    if (!ch)
        return;
    ch->ProgramName = name;
    if (ch->RemoconID <= 0) {
        LOG_I("[%s] remoconID(%d) or subCh(%d) is invalid!!", "setCurrStationProgramName", ch->RemoconID,
                ch->DispSubChannel);
        return;
    }
    ListModel* stModel = getStationListModel(mode);
    if (!stModel)
        return;
    // A DispSubChannel of 0 or less is taken as 1, so a row with RemoconID 5 and DispSubChannel 0
    // updates the station keyed (5, 1).
    const QString key = StationItem::makeKey(ch->RemoconID, qMax(ch->DispSubChannel, 1));
    const int row = stModel->getIndexFromItem(key);
    if (row < 0) {
        LOG_I("[%s] stationItem is not exist!!", "setCurrStationProgramName");
        return;
    }
    StationItem* st = stationAt(stModel, row);
    if (st->ProgramName != name) {
        LOG_I("[%s] (%d)(%s)%s", "setCurrStationProgramName", row, qPrintable(key), qPrintable(name));
        st->ProgramName = name;
        emit notifyStationDataChanged(row);
    }
}

ListModel* KvrOzbFSegDBManager::getChannelListModel(int modeType)
{
    return checkMode(modeType, "getChannelListModel") ? m_pChListModel[modeType] : nullptr;
}

QSortFilterProxyModel* KvrOzbFSegDBManager::getChannelProxyModel(int modeType)
{
    return checkMode(modeType, "getChannelProxyModel") ? m_pChProxyModel[modeType] : nullptr;
}

ListModel* KvrOzbFSegDBManager::getStationListModel(int modeType)
{
    return checkMode(modeType, "getStationListModel") ? m_pStationListModel[modeType] : nullptr;
}

QSortFilterProxyModel* KvrOzbFSegDBManager::getStationProxyModel(int modeType)
{
    return checkMode(modeType, "getStationProxyModel") ? m_pStationProxyModel[modeType] : nullptr;
}

int KvrOzbFSegDBManager::getChannelListCount(int modeType)
{
    ListModel* model = getChannelListModel(modeType);
    return model ? model->rowCount() : 0;
}

// Clears only the channel rows; the station rows and the counts stay as they are.
void KvrOzbFSegDBManager::clearChannelModel(int modeType)
{
    if (!validMode(modeType))
        return;
    QMutexLocker lock(&channelListMutex);
    m_pChListModel[modeType]->clear();
}

int KvrOzbFSegDBManager::getStationListCount(int modeType)
{
    return validMode(modeType) ? m_pStationListModel[modeType]->rowCount() : 0;
}

int KvrOzbFSegDBManager::getProxyModelStationListCount(int modeType)
{
    return validMode(modeType) && m_pStationProxyModel[modeType] ? m_pStationProxyModel[modeType]->rowCount() : 0;
}

// Returns the first channel row with this RemoconID, DispSubChannel and segment type. With
// needAvailable set, rows whose Available is 0 are passed over.
ChannelItem* KvrOzbFSegDBManager::getChannelItem(int modeType, int remoconID, int dispSubChannel,
                                                 int serviceSegType, bool needAvailable)
{
    if (!validMode(modeType))
        return nullptr;
    ChannelItem* ch = findChannelRow(m_pChListModel[modeType], [&](const ChannelItem& c) {
        return c.RemoconID == remoconID && c.DispSubChannel == dispSubChannel && c.ServiceSegType == serviceSegType
            && (!needAvailable || c.Available != 0);
    });
    if (ch)
        LOG_I("[%s] FOUND -> (%s)R(%d_%d(%d))C(%d)S(%d)", "getChannelItem", segName(ch->ServiceSegType),
              ch->RemoconID, ch->SubChannel, ch->DispSubChannel, ch->ChannelNumber, ch->ServiceID);
    return ch;
}

ChannelItem* KvrOzbFSegDBManager::getChannelItemSidChNum(int modeType, int serviceID, int channelNumber,
                                                         bool needAvailable)
{
    if (!validMode(modeType))
        return nullptr;
    ChannelItem* ch = findChannelRow(m_pChListModel[modeType], [&](const ChannelItem& c) {
        return c.ServiceID == serviceID && c.ChannelNumber == channelNumber && (!needAvailable || c.Available != 0);
    });
    if (ch)
        LOG_I("[%s] FOUND -> (%s)R(%d_%d)C(%d)S(%d)avail(%d)", "getChannelItemSidChNum",
              segName(ch->ServiceSegType), ch->RemoconID, ch->SubChannel, ch->ChannelNumber, ch->ServiceID,
              ch->Available);
    return ch;
}

// Requires Available to be exactly 1, which is stricter than the other look-ups that accept any
// non-zero value.
ChannelItem* KvrOzbFSegDBManager::getChannelItemAvailable(int modeType, int remoconID, int audioPID, int videoPID,
                                                          int serviceSegType)
{
    if (!validMode(modeType))
        return nullptr;
    ChannelItem* ch = findChannelRow(m_pChListModel[modeType], [&](const ChannelItem& c) {
        return c.RemoconID == remoconID && c.AudioPID == audioPID && c.VideoPID == videoPID
            && c.ServiceSegType == serviceSegType && c.Available == 1;
    });
    if (ch)
        LOG_I("[%s] FOUND -> (%s)R(%d_%d)C(%d)S(%d)", "getChannelItemAvailable", segName(ch->ServiceSegType),
              ch->RemoconID, ch->SubChannel, ch->ChannelNumber, ch->ServiceID);
    return ch;
}

// Finds the first row with the service ID whatever its Available value. When that row is
// unavailable and needAvailable is set, the answer is the available row with the same RemoconID,
// audio and video PIDs and segment type, or null if there is none.
ChannelItem* KvrOzbFSegDBManager::getChannelItem(int modeType, int serviceID, bool needAvailable)
{
    if (!validMode(modeType))
        return nullptr;
    ChannelItem* ch =
        findChannelRow(m_pChListModel[modeType], [&](const ChannelItem& c) { return c.ServiceID == serviceID; });
    if (!ch)
        return nullptr;
    if (needAvailable && ch->Available == 0) {
        // A hidden duplicate: answer with the visible twin of the same programme.
        return getChannelItemAvailable(modeType, ch->RemoconID, ch->AudioPID, ch->VideoPID, ch->ServiceSegType);
    }
    // This log is written only on the direct path; a result from the fallback is logged by
    // getChannelItemAvailable.
    LOG_I("[%s] FOUND -> (%s)R(%d_%d)C(%d)S(%d)avail(%d)", "getChannelItem", segName(ch->ServiceSegType),
          ch->RemoconID, ch->SubChannel, ch->ChannelNumber, ch->ServiceID, ch->Available);
    return ch;
}

// Works like the three-key getChannelItem but matches any segment type, so the first row in model
// order wins when a station has services of both types.
ChannelItem* KvrOzbFSegDBManager::getChannelItemDispSub(int modeType, int remoconID, int dispSubChannel,
                                                        bool needAvailable)
{
    if (!validMode(modeType))
        return nullptr;
    ListModel* model = m_pChListModel[modeType];
    for (int row = 0; row < model->rowCount(); ++row) {
        ChannelItem* ch = channelAt(model, row);
        if (!ch) {
            LOG_I("[%s] pItem is nullprt !!! ", "getChannelItemDispSub");
            continue;
        }
        if (ch->RemoconID == remoconID && ch->DispSubChannel == dispSubChannel
            && (!needAvailable || ch->Available != 0)) {
            LOG_I("[%s] FOUND -> (%d)(%s)R(%d_%d)C(%d)S(%d)", "getChannelItemDispSub", row,
                    segName(ch->ServiceSegType), ch->RemoconID, ch->SubChannel, ch->ChannelNumber, ch->ServiceID);
            return ch;
        }
    }
    return nullptr;
}

ChannelItem* KvrOzbFSegDBManager::getChannelItemByID(int modeType, int id)
{
    if (!validMode(modeType))
        return nullptr;
    ChannelItem* ch = findChannelRow(m_pChListModel[modeType], [&](const ChannelItem& c) { return c._id == id; });
    if (ch)
        LOG_I("[%s] FOUND -> (%s)R(%d_%d)C(%d)S(%d)avail(%d)", "getChannelItemByID", segName(ch->ServiceSegType),
              ch->RemoconID, ch->SubChannel, ch->ChannelNumber, ch->ServiceID, ch->Available);
    return ch;
}

// Matches SubChannel, not DispSubChannel, and only available rows. It returns -1 when nothing
// matches or the mode is invalid.
int KvrOzbFSegDBManager::getServiceID(int modeType, int remoconID, int subChannel, int serviceSegType)
{
    if (!validMode(modeType))
        return -1;
    int row = -1;
    ChannelItem* ch = findChannelRow(
        m_pChListModel[modeType],
        [&](const ChannelItem& c) {
            return c.Available != 0 && c.RemoconID == remoconID && c.SubChannel == subChannel
                && c.ServiceSegType == serviceSegType;
        },
        &row);
    if (!ch)
        return -1;
    LOG_I("[%s] FOUND -> [%d]getRemoconID(%d), channelNumber(%d), serviceID(%d)", "getServiceID", row, ch->RemoconID,
          ch->ChannelNumber, ch->ServiceID);
    return ch->ServiceID;
}

int KvrOzbFSegDBManager::getDbIdFromChannelItem(int modeType, int remoconID, int dispSubChannel,
                                                int serviceSegType)
{
    // Returns the database row ID of the matching available row, or -1.
    ChannelItem* ch = getChannelItem(modeType, remoconID, dispSubChannel, serviceSegType, true);
    return ch ? ch->_id : -1;
}

int KvrOzbFSegDBManager::getChannelListCountForRemoconID(int modeType, int remoconID)
{
    if (!validMode(modeType))
        return 0;
    ListModel* model = m_pChListModel[modeType];
    int count = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        ChannelItem* ch = channelAt(model, row);
        // Only available rows of the RemoconID are counted.
        if (ch->RemoconID == remoconID && ch->Available != 0)
            ++count;
    }
    return count;
}

StationItem* KvrOzbFSegDBManager::getStationItemByRemoconID(int modeType, int remoconID, int dispSubChannel)
{
    // A RemoconID below 1 gives null without any look-up.
    if (!validMode(modeType) || remoconID < 1)
        return nullptr;
    StationItem* st = static_cast<StationItem*>(
        m_pStationListModel[modeType]->find(StationItem::makeKey(remoconID, dispSubChannel)));
    if (st)
        LOG_I("[%s] [%s]FOUND -> R(%d_%d) (%s)", "getStationItemByRemoconID", modeName(modeType), st->RemoconID,
                st->SubChannel, qPrintable(st->TSName));
    return st;
}

StationItem* KvrOzbFSegDBManager::getStationItemByIndex(int modeType, int row)
{
    if (!validMode(modeType))
        return nullptr;
    StationItem* st = stationAt(m_pStationListModel[modeType], row);
    if (st)
        LOG_I("[%s] [%s]FOUND -> [%d] R(%d_%d) (%s)", "getStationItemByIndex", modeName(modeType), row,
                st->RemoconID, st->SubChannel, qPrintable(st->TSName));
    return st;
}

// Maps a displayed row to the station in the source model. A row out of range yields an invalid
// index and so null.
StationItem* KvrOzbFSegDBManager::getStationItemByProxyIndex(int modeType, int proxyRow)
{
    if (!validMode(modeType) || proxyRow < 0 || !m_pStationProxyModel[modeType])
        return nullptr;
    QSortFilterProxyModel* proxy = m_pStationProxyModel[modeType];
    const QModelIndex source = proxy->mapToSource(proxy->index(proxyRow, 0));
    if (!source.isValid())
        return nullptr;
    return stationAt(m_pStationListModel[modeType], source.row());
}

// Walks the proxy in displayed order, so only stations that pass the current filter can be found.
StationItem* KvrOzbFSegDBManager::getStationItemFromProxyModelByRemoconID(int modeType, int remoconID,
                                                                          int dispSubChannel)
{
    if (!validMode(modeType) || !m_pStationProxyModel[modeType])
        return nullptr;
    QSortFilterProxyModel* proxy = m_pStationProxyModel[modeType];
    for (int row = 0; row < proxy->rowCount(); ++row) {
        StationItem* st = getStationItemByProxyIndex(modeType, row);
        if (st && st->RemoconID == remoconID && st->DispSubChannel == dispSubChannel) {
            LOG_I("[%s] [%s]FOUND -> R(%d_%d) (%s)", "getStationItemFromProxyModelByRemoconID",
                    modeName(modeType), st->RemoconID, st->SubChannel, qPrintable(st->TSName));
            return st;
        }
    }
    return nullptr;
}

// Returns the station's row in the proxy, or -1 when it is missing or filtered out, since a mapped
// invalid index has row -1. When the requested DispSubChannel gives -1, sub-channel 1 of the same
// RemoconID is tried: asking for (3, 2) with only (3, 1) shown returns the row of (3, 1).
int KvrOzbFSegDBManager::getStationIndex(int modeType, int remoconID, int dispSubChannel)
{
    if (!validMode(modeType) || remoconID < 1 || !m_pStationProxyModel[modeType])
        return -1;
    ListModel* model = m_pStationListModel[modeType];
    QSortFilterProxyModel* proxy = m_pStationProxyModel[modeType];
    auto proxyRowOf = [&](int dispSub) {
        const int row = model->getIndexFromItem(StationItem::makeKey(remoconID, dispSub));
        if (row < 0)
            return -1;
        return proxy->mapFromSource(model->index(row, 0)).row();
    };
    int index = proxyRowOf(dispSubChannel);
    LOG_I("[%s] [%s] R(%d_%d), index(%d)", "getStationIndex", modeName(modeType), remoconID, dispSubChannel, index);
    if (index < 0 && dispSubChannel != 1) {
        index = proxyRowOf(1);
        LOG_I("[%s] [%s] R(%d_%d), index(%d)", "getStationIndex", modeName(modeType), remoconID, 1, index);
    }
    return index;
}

// Counts source rows, filtered ones included; getStationProxyCountForRemoconID counts only the
// rows shown.
int KvrOzbFSegDBManager::getStationCountForRemoconID(int modeType, int remoconID)
{
    if (!validMode(modeType))
        return 0;
    ListModel* model = m_pStationListModel[modeType];
    int count = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        count += stationAt(model, row)->RemoconID == remoconID ? 1 : 0;
    return count;
}

int KvrOzbFSegDBManager::getStationProxyCountForRemoconID(int modeType, int remoconID)
{
    if (!validMode(modeType) || !m_pStationProxyModel[modeType])
        return 0;
    int count = 0;
    for (int row = 0; row < m_pStationProxyModel[modeType]->rowCount(); ++row) {
        StationItem* st = getStationItemByProxyIndex(modeType, row);
        count += st && st->RemoconID == remoconID ? 1 : 0;
    }
    return count;
}

// Returns the network ID of the first station on the physical channel, or 0 when there is none or
// the mode is invalid.
int KvrOzbFSegDBManager::getSationNetworkID(int modeType, int channelNumber)
{
    if (!validMode(modeType))
        return 0;
    ListModel* model = m_pStationListModel[modeType];
    for (int row = 0; row < model->rowCount(); ++row) {
        StationItem* st = stationAt(model, row);
        if (st->ChannelNumber == channelNumber)
            return st->NetworkID;
    }
    return 0;
}

// Goes from a station to the database row ID of its service for the segment type: 1 picks
// OneSegSID and any other value FullSegSID. It returns -1 when the station, that service ID or its
// channel row is missing. The channel row is used whether or not it is available.
int KvrOzbFSegDBManager::getChannelIDFromStation(int modeType, int remoconID, int dispSubChannel, int segType)
{
    if (!validMode(modeType) || remoconID < 1 || dispSubChannel < 1)
        return -1;
    StationItem* st = static_cast<StationItem*>(
        m_pStationListModel[modeType]->find(StationItem::makeKey(remoconID, dispSubChannel)));
    if (!st)
        return -1;
    const int serviceID = segType == 1 ? st->OneSegSID : st->FullSegSID;
    if (serviceID <= 0)
        return -1;
    ChannelItem* ch = getChannelItem(modeType, serviceID, false);
    if (!ch)
        return -1;
    LOG_I("[%s] [%s][%s] serviceID(%d) id(%d)", "getChannelIDFromStation", modeName(modeType), segName(segType),
            serviceID, ch->_id);
    return ch->_id;
}

void KvrOzbFSegDBManager::debugChannelItem(tagDbChannelItem* item, bool detail)
{
    if (!item)
        return;
    if (!detail) {
        LOG_I("[%s] (%d)(%s)R(%d_%d(%d))C(%d)S(%d)avail(%d) [%s]", "debugChannelItem", item->_id,
                segName(item->ServiceSegType), item->RemoconID, item->SubChannel, item->DispSubChannel,
                item->ChannelNumber, item->ServiceID, item->Available, qPrintable(item->TSName));
        return;
    }
    LOG_I("[%s] _id : %d", "debugChannelItem", item->_id);
    LOG_I("[%s] ChannelNumber : %d", "debugChannelItem", item->ChannelNumber);
    LOG_I("[%s] AudioPID : %d", "debugChannelItem", item->AudioPID);
    LOG_I("[%s] VideoPID : %d", "debugChannelItem", item->VideoPID);
    LOG_I("[%s] PMT_PID : %d", "debugChannelItem", item->PMT_PID);
    LOG_I("[%s] RemoconID : %d", "debugChannelItem", item->RemoconID);
    LOG_I("[%s] ServiceType : %d", "debugChannelItem", item->ServiceType);
    LOG_I("[%s] ServiceID : %d", "debugChannelItem", item->ServiceID);
    LOG_I("[%s] RegionID : %d", "debugChannelItem", item->RegionID);
    LOG_I("[%s] ThreedigitNumber : %d", "debugChannelItem", item->ThreedigitNumber);
    LOG_I("[%s] BerAVG : %d", "debugChannelItem", item->BerAVG);
    LOG_I("[%s] LOGO_ID : %d", "debugChannelItem", item->LOGO_ID);
    LOG_I("[%s] NetworkID : %d", "debugChannelItem", item->NetworkID);
    LOG_I("[%s] ServiceSegType : %d", "debugChannelItem", item->ServiceSegType);
    LOG_I("[%s] SubChannel : %d", "debugChannelItem", item->SubChannel);
    LOG_I("[%s] DispSubChannel : %d", "debugChannelItem", item->DispSubChannel);
    LOG_I("[%s] UserRemoconID : %d", "debugChannelItem", item->UserRemoconID);
    LOG_I("[%s] Available : %d", "debugChannelItem", item->Available);
    LOG_I("[%s] TSName : %s", "debugChannelItem", qPrintable(item->TSName));
}

void KvrOzbFSegDBManager::debugChListModel(ListModel* model, bool detail)
{
    debugChListModelRemoconID(model, -1, detail);
}

// A negative remoconID logs every row; otherwise only that RemoconID's rows are logged and
// counted.
void KvrOzbFSegDBManager::debugChListModelRemoconID(ListModel* model, int remoconID, bool detail)
{
    if (!model)
        return;
    int count = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        ChannelItem* ch = channelAt(model, row);
        if (remoconID >= 0 && ch->RemoconID != remoconID)
            continue;
        ++count;
        if (detail) {
            LOG_I("[%s] ch list [%d] ServiceID : %d", "debugChListModel", row, ch->ServiceID);
            LOG_I("[%s] ch list [%d] RemoconSubIDRole : %d", "debugChListModel", row, ch->RemoconSubID);
            LOG_I("[%s] ch list [%d] TSName : %s", "debugChListModel", row, qPrintable(ch->TSName));
        } else {
            LOG_I("[%s] [%d] (%s)R(%d_%d(%d))C(%d)S(%d)avail(%d) [%s]", "debugChListModel", row,
                    segName(ch->ServiceSegType), ch->RemoconID, ch->SubChannel, ch->DispSubChannel,
                    ch->ChannelNumber, ch->ServiceID, ch->Available, qPrintable(ch->TSName));
        }
    }
    LOG_I("[%s] count(%d)", "debugChListModel", count);
}

void KvrOzbFSegDBManager::debugStationListModel(ListModel* model, bool detail)
{
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        StationItem* st = stationAt(model, row);
        if (detail) {
            LOG_I("[%s] station list [%d] OneSegSID : %d", "debugStationListModel", row, st->OneSegSID);
            LOG_I("[%s] station list [%d] FullSegSID : %d", "debugStationListModel", row, st->FullSegSID);
            LOG_I("[%s] station list [%d] TSName : %s", "debugStationListModel", row, qPrintable(st->TSName));
        } else {
            LOG_I("[%s] [%d] R(%d_%d) C(%d) 1seg(%d) fseg(%d) [%s]", "debugStationListModel", row, st->RemoconID,
                    st->DispSubChannel, st->ChannelNumber, st->OneSegSID, st->FullSegSID, qPrintable(st->TSName));
        }
    }
}

// Logs the current mode's stations in displayed order.
void KvrOzbFSegDBManager::debugStationListProxyModel()
{
    const int mode = m_pDataManager->getMode();
    if (!validMode(mode))
        return;
    for (int row = 0; row < m_pStationProxyModel[mode]->rowCount(); ++row) {
        StationItem* st = getStationItemByProxyIndex(mode, row);
        if (st)
            LOG_I("[%s] [%d] R(%d_%d) [%s]", "debugStationListProxyModel", row, st->RemoconID, st->DispSubChannel,
                    qPrintable(st->TSName));
    }
}
