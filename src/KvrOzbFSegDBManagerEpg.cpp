// Programme guide side of the database manager: the event on air, the guide
// cache of one service and the guide, day and hour list models.
#include "KvrOzbFSegDBManager.h"

#include "ChannelItem.h"
#include "EpgDayTimeItem.h"
#include "EpgItem.h"
#include "HeapTrim.h"
#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "StationItem.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSortFilterProxyModel>
#include <QThread>

#include <QHash>

#include <sqlite3.h>

// Reads the programme guide tables of one service from the guide database and turns them into list
// models. getCurrentEpgItem finds the event on air by the broadcast clock and keeps it in
// m_CurrEpgItem. getEpgItemsFromDB reads that event plus every later one into the cache m_Epgs.
// makeEpgList turns the cache into rows of the guide model, together with a day list and per-day
// hour lists that point back into it. m_CurrEpgItem and m_Epgs are shared between threads under
// epgListMutex, each database read holds the mode's guide database mutex, and programme names
// found on the way are pushed into channel and station rows on the model's thread.
static const char* const kPrefixPF = "EPG_PF_";
static const char* const kPrefixSchedule = "EPG_Sche_";

// Segment type 1 reads the EPG_PF_ tables and 0 the EPG_Sche_ tables. Any other value gives null,
// which each caller checks and turns into an empty result.
static const char* prefixForSeg(int segType)
{
    if (segType == 1)
        return kPrefixPF;
    if (segType == 0)
        return kPrefixSchedule;
    return nullptr;
}

// The column order fixes the indexes fillEpgRecord reads: 0 _id, 1 EventID, 2 to 4 start date,
// hour and minute, 5 and 6 duration hours and minutes, 7 to 10 the texts. The second arg call is
// needed because one QString::arg call takes at most nine strings.
static QString fullColumnList()
{
    return QString("SELECT %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11")
        .arg("_id", "EventID", "Start_MJD", "Start_HH", "Start_MM", "Duration_HH", "Duration_MM", "EvtName", "EvtText")
        .arg("ExtEvtItem", "ExtEvtText");
}

// Minutes since MJD 0: lets a programme that crosses midnight compare with
// the clock like any other.
static qint64 absMinutes(int mjd, int hh, int mm)
{
    // For example, MJD 60000 at 0:10 gives 86400010, while 23:30 the day before gives 86399970, so
    // the later time compares greater across midnight.
    return qint64(mjd) * 1440 + qint64(hh) * 60 + mm;
}

// Splits the data manager's seconds of the day into hour and minute, so 45296 s gives 12:34. A
// negative second count gives -1 for both. The data manager's boolean result is passed back
// unchanged.
bool KvrOzbFSegDBManager::broadcastClock(int* mjd, int* hh, int* mm) const
{
    int secs;
    const bool known = m_pDataManager->broadcastClock(mjd, &secs);
    *hh = secs >= 0 ? secs / 3600 : -1;
    *mm = secs >= 0 ? (secs % 3600) / 60 : -1;
    return known;
}

// The hour is padded with a space and the minute with zeros: 9 and 5 give " 9:05", 14 and 30 give
// "14:30".
QString KvrOzbFSegDBManager::formatTime(int hh, int mm)
{
    return QString("%1:%2").arg(hh, 2, 10, QLatin1Char(' ')).arg(mm, 2, 10, QLatin1Char('0'));
}

// Reads a text column together with its byte length, so text holding embedded NULs is kept whole.
// An SQL NULL gives an empty QString.
static QString stmtText(sqlite3_stmt* stmt, int col)
{
    const unsigned char* text = sqlite3_column_text(stmt, col);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, col))
                : QString();
}

// Works in seconds from the start day's midnight and carries whole days into endMJD. For example,
// 23:30 with 1:00 gives 88200 s, which is one day with 1800 s left, so the event ends at 0:30 on
// the next date. A start of 10:00 with 2:15 gives 44100 s and ends at 12:15 on the same date.
static void computeEnd(tagDbEpgItem* rec, int durHH, int durMM)
{
    // 64-bit: the table's values come from outside and may be anything.
    qint64 seconds = qint64(rec->startHH) * 3600 + qint64(rec->startMM) * 60 + qint64(durHH) * 3600
        + qint64(durMM) * 60;
    if (seconds > 86399) {
        // An event of two days or more ends that many dates on, at a clock
        // time within its day (subtracting one day only left an end such as
        // " 0:1440").
        const qint64 days = seconds / 86400;
        seconds -= days * 86400;
        rec->endMJD = static_cast<int32_t>(qint64(rec->startMJD) + days);
    } else {
        rec->endMJD = rec->startMJD;
    }
    const qint64 endHH = (seconds / 3600) % 24;
    rec->endHH = static_cast<int32_t>(endHH);
    // endMM takes the minutes that remain after the whole hours are removed.
    rec->endMM = static_cast<int32_t>((seconds - endHH * 3600) / 60);
}

// Fills one event from a row of the fullColumnList query. reset runs first so nothing of an
// earlier event survives in a reused record. The end comes from the start plus columns 5 and 6,
// the display strings from the numeric fields, and TopIndexDate starts at 0 for makeEpgList to
// set.
void KvrOzbFSegDBManager::fillEpgRecord(tagDbEpgItem* rec, sqlite3_stmt* stmt, int serviceID)
{
    rec->reset();
    rec->_id = sqlite3_column_int(stmt, 0);
    rec->serviceID = serviceID;
    rec->eventID = sqlite3_column_int(stmt, 1);
    rec->startMJD = sqlite3_column_int(stmt, 2);
    rec->startHH = sqlite3_column_int(stmt, 3);
    rec->startMM = sqlite3_column_int(stmt, 4);
    computeEnd(rec, sqlite3_column_int(stmt, 5), sqlite3_column_int(stmt, 6));
    rec->startDate = sutil::GetDateString(rec->startMJD);
    rec->startTime = formatTime(rec->startHH, rec->startMM);
    rec->endTime = formatTime(rec->endHH, rec->endMM);
    rec->programName = stmtText(stmt, 7);
    rec->evtText = stmtText(stmt, 8);
    rec->evtExtItem = stmtText(stmt, 9);
    rec->evtExtText = stmtText(stmt, 10);
    rec->TopIndexDate = 0;
}

QString KvrOzbFSegDBManager::epgTable(const char* prefix, int channelNumber, int serviceID) const
{
    // The service ID is written in lower-case hex, so channel 27 and service 1024 with the EPG_PF_
    // prefix give " FROM EPG_PF_27_0x400".
    return QString(" FROM %1%2_0x%3").arg(QString::fromLatin1(prefix)).arg(channelNumber).arg(QString::number(serviceID, 16));
}

// Selects events that start strictly after the current event's start minute, on its date or any
// later date. When the current event has no start (any of its fields negative), the result is an
// empty string and the query reads the whole table.
QString KvrOzbFSegDBManager::afterCurrentCondition(const tagDbEpgItem& c) const
{
    if (c.startMJD < 0 || c.startHH < 0 || c.startMM < 0)
        return QString();
    return QString(" WHERE ( Start_MJD = %1 AND Start_HH = %2 AND Start_MM > %3 ) OR ( Start_MJD = %4 AND "
                   "Start_HH > %5 ) OR ( Start_MJD > %6)")
        .arg(c.startMJD)
        .arg(c.startHH)
        .arg(c.startMM)
        .arg(c.startMJD)
        .arg(c.startHH)
        .arg(c.startMJD);
}

// Events started by the clock: on an earlier date, or today up to now. The
// latest of them comes first.
static QString startedByNow(int mjd, int hh, int mm)
{
    // The <= on the minute means an event starting exactly now counts as started. Only the one row
    // with the latest start is read, and callers still check whether it has ended.
    return QString(" WHERE ( Start_MJD < %1 ) OR ( Start_MJD = %2 AND Start_HH < %3 ) OR ( Start_MJD = %4 AND "
                   "Start_HH = %5 AND Start_MM <= %6 )")
               .arg(mjd)
               .arg(mjd)
               .arg(hh)
               .arg(mjd)
               .arg(hh)
               .arg(mm)
        + QString(" ORDER BY %1 DESC, %2 DESC, %3 DESC").arg("Start_MJD", "Start_HH", "Start_MM") + " LIMIT 1";
}

// Model rows are only touched on the manager's own thread. A call from any other thread is queued
// to that thread's event loop and returns at once, so the change happens later and callers must
// not expect it to be done on return.
void KvrOzbFSegDBManager::runOnModelThread(std::function<void()> fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
}

bool KvrOzbFSegDBManager::channelRowForService(int serviceID, int* remoconID, int* dispSubChannel)
{
    // Read from the job thread while the model thread may rebuild the rows:
    // the list mutex keeps the rows alive for the look-up.
    QMutexLocker lock(&channelListMutex);
    ChannelItem* ch = getChannelItem(m_pDataManager->getMode(), serviceID, false);
    if (!ch)
        return false;
    *remoconID = ch->RemoconID;
    *dispSubChannel = ch->DispSubChannel;
    return true;
}

// Captures its arguments by value, so the strings stay alive until the queued call runs. It sets
// the channel's name and the station's four programme texts, then notifies that row. It stops
// quietly when the channel, the mode's station model or the station row is missing.
void KvrOzbFSegDBManager::applyCurrentProgram(int modeType, int serviceID, QString name, QString text,
                                              QString extItem, QString extText)
{
    runOnModelThread([=]() {
        ChannelItem* ch = getChannelItem(m_pDataManager->getMode(), serviceID, false);
        if (!ch)
            return;
        ch->ProgramName = name;
        ListModel* stModel = validMode(modeType) ? m_pStationListModel[modeType] : nullptr;
        if (!stModel)
            return;
        // Station rows are keyed by RemoconID and DispSubChannel, so every service of one station
        // maps to this single row.
        const QString key = StationItem::makeKey(ch->RemoconID, ch->DispSubChannel);
        const int row = stModel->getIndexFromItem(key);
        if (row < 0)
            return;
        StationItem* st = static_cast<StationItem*>(stModel->findbyRow(row));
        st->ProgramName = name;
        st->ProgramText = text;
        st->ProgramExtItem = extItem;
        st->ProgramExtText = extText;
        emit notifyStationDataChanged(row);
    });
}

// Does the same for the name alone. It logs each reason for stopping, and it emits
// notifyStationDataChanged only when the station's name really changes, so polling with an
// unchanged name emits nothing.
void KvrOzbFSegDBManager::applyProgramName(int modeType, int serviceID, QString name)
{
    runOnModelThread([=]() {
        ChannelItem* ch = getChannelItem(m_pDataManager->getMode(), serviceID, false);
        if (!ch) {
            LOG_I("[%s] remoconID(%d) or subCh(%d) is invalid!!", "getProgramNameFromDB", 0, 0);
            return;
        }
        ch->ProgramName = name;
        // The channel keeps the new name even when its RemoconID or DispSubChannel is below 1;
        // only the station update is skipped.
        if (ch->RemoconID < 1 || ch->DispSubChannel < 1) {
            LOG_I("[%s] remoconID(%d) or subCh(%d) is invalid!!", "getProgramNameFromDB", ch->RemoconID,
                  ch->DispSubChannel);
            return;
        }
        ListModel* stModel = validMode(modeType) ? m_pStationListModel[modeType] : nullptr;
        const int row = stModel ? stModel->getIndexFromItem(StationItem::makeKey(ch->RemoconID, ch->DispSubChannel))
                                : -1;
        if (row < 0) {
            LOG_I("[%s] stationItem is not exist!!", "getProgramNameFromDB");
            return;
        }
        StationItem* st = static_cast<StationItem*>(stModel->findbyRow(row));
        if (st->ProgramName != name) {
            st->ProgramName = name;
            emit notifyStationDataChanged(row);
        }
    });
}

ListModel* KvrOzbFSegDBManager::getEpgListModel(int modeType)
{
    return checkMode(modeType, "getEpgListModel") ? m_pEpgListModel[modeType] : nullptr;
}

QSortFilterProxyModel* KvrOzbFSegDBManager::getEpgProxyModel(int modeType)
{
    return checkMode(modeType, "getEpgProxyModel") ? m_pEpgProxyModel[modeType] : nullptr;
}

// Pairs with a list rebuild. Disabling emits beginEpgListModelUpdate and stops the proxy from
// re-sorting on every row change. Enabling can re-attach the source model, then emits
// endEpgListModelUpdate. Both need the mode's list and proxy to exist, otherwise nothing is
// emitted.
void KvrOzbFSegDBManager::setDynamicSortFilterForEpgList(int modeType, bool enable, bool resetSource)
{
    if (!validMode(modeType) || !m_pEpgListModel[modeType] || !m_pEpgProxyModel[modeType])
        return;
    QSortFilterProxyModel* proxy = m_pEpgProxyModel[modeType];
    if (!enable) {
        emit beginEpgListModelUpdate();
        proxy->setDynamicSortFilter(false);
        proxy->invalidate();
        return;
    }
    if (resetSource)
        proxy->setSourceModel(m_pEpgListModel[modeType]);
    proxy->setDynamicSortFilter(true);
    emit endEpgListModelUpdate();
}

int KvrOzbFSegDBManager::getEpgListCount(int modeType)
{
    if (!checkMode(modeType, "getEpgListCount"))
        return 0;
    return m_pEpgListModel[modeType]->rowCount();
}

// A null item is ignored. The record is copied under the list mutex with TopIndexDate cleared.
void KvrOzbFSegDBManager::setCurrentEpgItem(tagDbEpgItem* item)
{
    if (!item)
        return;
    QMutexLocker lock(&epgListMutex);
    m_CurrEpgItem = *item;
    m_CurrEpgItem.TopIndexDate = 0;
}

// Returns true whenever the stored current event belongs to another service or has no start, so it
// must be read again. Otherwise the caller's force decides.
bool KvrOzbFSegDBManager::checkGetCurrentEpgItem(int serviceID, bool force)
{
    QMutexLocker lock(&epgListMutex);
    if (m_CurrEpgItem.serviceID != serviceID || m_CurrEpgItem.startMJD < 0 || m_CurrEpgItem.startHH < 0
        || m_CurrEpgItem.startMM < 0)
        return true;
    return force;
}

bool KvrOzbFSegDBManager::checkNeedToMakeEpgList(int channelNumber, int serviceID)
{
    // A guide list is built only for the service being received: both numbers must match the data
    // manager's current channel and service.
    return channelNumber == m_pDataManager->getCurrChannelNumber() && serviceID == m_pDataManager->getCurrServiceID();
}

// The cache size and the service it was last filled for are read under one lock, so the two always
// agree.
int KvrOzbFSegDBManager::epgCacheCount(int* serviceID)
{
    QMutexLocker lock(&epgListMutex);
    *serviceID = m_EpgsServiceID;
    return m_Epgs.size();
}

tagDbEpgItem KvrOzbFSegDBManager::currentEpgItem()
{
    QMutexLocker lock(&epgListMutex);
    return m_CurrEpgItem;
}

// Adds one for the current event, which getEpgItemsFromDB puts at the top of the cache when it
// belongs to this service. For example, 12 later events of the current service give 13.
int KvrOzbFSegDBManager::getEpgExpectedListCount(int dbCount, int serviceID)
{
    QMutexLocker lock(&epgListMutex);
    return dbCount + (m_CurrEpgItem.serviceID == serviceID ? 1 : 0);
}

// Maps a row of the sorted proxy to its source row and returns that item. A row outside the
// proxy's range gives an invalid index and so null.
EpgItem* KvrOzbFSegDBManager::getEpgIndexByProxyIndex(int modeType, int proxyRow)
{
    if (!validMode(modeType) || proxyRow < 0 || !m_pEpgProxyModel[modeType] || !m_pEpgListModel[modeType])
        return nullptr;
    QSortFilterProxyModel* proxy = m_pEpgProxyModel[modeType];
    const QModelIndex source = proxy->mapToSource(proxy->index(proxyRow, 0));
    if (!source.isValid())
        return nullptr;
    return static_cast<EpgItem*>(m_pEpgListModel[modeType]->findbyRow(source.row()));
}

EpgItem* KvrOzbFSegDBManager::getEpgIndexByIndex(int modeType, int row)
{
    if (!validMode(modeType) || !m_pEpgListModel[modeType])
        return nullptr;
    return static_cast<EpgItem*>(m_pEpgListModel[modeType]->findbyRow(row));
}

// The day and hour entries hold positions into the guide list, so they are emptied together with
// it.
void KvrOzbFSegDBManager::resetEpgDayTimeListModel()
{
    LOG_I("[%s]", "resetEpgDayTimeListModel");
    m_pEpgDayListModel->clear();
    for (auto* model : m_pEpgDayTimeListModel)
        model->clear();
}

// clearEpgModelLocked expects epgListMutex to be held already; this wrapper takes it. An invalid
// mode still resets the day and hour lists.
void KvrOzbFSegDBManager::clearEpgModel(int modeType)
{
    QMutexLocker lock(&epgListMutex);
    clearEpgModelLocked(modeType);
}

void KvrOzbFSegDBManager::clearEpgModelLocked(int modeType)
{
    if (validMode(modeType)) {
        m_pEpgListModel[modeType]->clear();
        // Forgets which service the list shows.
        m_EpgListService[modeType] = EpgListService();
    }
    resetEpgDayTimeListModel();
}

bool KvrOzbFSegDBManager::epgListShowsOtherService(int modeType, int channelNumber, int serviceID)
{
    if (!validMode(modeType))
        return false;
    QMutexLocker lock(&epgListMutex);
    const EpgListService& shown = m_EpgListService[modeType];
    // Returns true only when the list was filled for some service (serviceID not negative) and
    // that service differs from the one asked about, in channel or in service ID.
    return shown.serviceID >= 0 && (shown.channelNumber != channelNumber || shown.serviceID != serviceID);
}

ListModel* KvrOzbFSegDBManager::getEpgDayTimeListModel(int dayNumber)
{
    // Valid day numbers run from 0 to 7, each counted from the date of the guide's first event.
    if (dayNumber < 0 || dayNumber > 7) {
        LOG_I("[%s] dayNumber is invalid !!", "getEpgDayTimeListModel");
        return nullptr;
    }
    return m_pEpgDayTimeListModel[dayNumber];
}

// Day entries have DayTime 0 and point, through epgIndex, at the cache position of the first event
// of their date. Hour entries use DayTime 1.
void KvrOzbFSegDBManager::addEpgDayListModel(int dayNumber, QString text, int epgIndex)
{
    auto rec = std::make_shared<tagDbEpgDayTimeItem>();
    rec->DayTimeNumber = dayNumber;
    rec->DayTime = 0;
    rec->DayTimeEpgIndex = epgIndex;
    rec->DayTimeText = text;
    m_pEpgDayListModel->appendRow(new EpgDayTimeItem(rec));
}

// Hour entries are appended to their day's list with the hour as text. A day beyond 7 has no list,
// so its hours are dropped.
void KvrOzbFSegDBManager::addEpgDayTimeListModel(int dayNumber, int hour, int epgIndex)
{
    ListModel* model = getEpgDayTimeListModel(dayNumber);
    if (!model)
        return;
    auto rec = std::make_shared<tagDbEpgDayTimeItem>();
    rec->DayTimeNumber = hour;
    rec->DayTime = 1;
    rec->DayTimeEpgIndex = epgIndex;
    rec->DayTimeText = QString::number(hour);
    model->appendRow(new EpgDayTimeItem(rec));
}

// Reads the service's latest started event from its EPG_PF_ table by the broadcast clock and keeps
// it if it is still on air. Station texts are updated for any service, but m_CurrEpgItem changes
// only for the service being received and only when the start differs. The result is true only in
// that last case, and callers use it to decide whether to re-read the later events.
bool KvrOzbFSegDBManager::getCurrentEpgItem(int modeType, int channelNumber, int serviceID)
{
    int remoconID = 0, dispSub = 0;
    // A service with no channel row has nothing to show, so the database is not read.
    if (!channelRowForService(serviceID, &remoconID, &dispSub))
        return false;
    int mjd, hh, mm;
    broadcastClock(&mjd, &hh, &mm);
    const QString sql = fullColumnList() + epgTable(kPrefixPF, channelNumber, serviceID) + startedByNow(mjd, hh, mm);
    LOG_I("[%s] strSQL : %s", "getCurrentEpgItem", qPrintable(sql));
    if (!checkMode(modeType, "getCurrentEpgItem"))
        return false;
    QMutexLocker dbLock(dbMutex(modeType, DB_EPG));
    sqlite3_stmt* stmt = nullptr;
    if (!prepare(guideHandle(modeType), sql, &stmt))
        return false;
    tagDbEpgItem rec;
    bool found = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        fillEpgRecord(&rec, stmt, serviceID);
        // An event from an earlier date counts only while it is still on air.
        found = rec.startMJD == mjd
            || absMinutes(mjd, hh, mm) < absMinutes(rec.startMJD, rec.startHH, rec.startMM)
                    + qint64(sqlite3_column_int(stmt, 5)) * 60 + sqlite3_column_int(stmt, 6);
    }
    sqlite3_finalize(stmt);
    if (!found) {
        LOG_I("[%s]  finished executing", "getCurrentEpgItem");
        return false;
    }
    // An event without a name leaves the channel and station texts as they were.
    if (!rec.programName.isEmpty())
        applyCurrentProgram(modeType, serviceID, rec.programName, rec.evtText, rec.evtExtItem, rec.evtExtText);

    const int current = m_pDataManager->getCurrServiceID();
    if (serviceID != current) {
        LOG_I("[%s] serviceID(%d) is not current(%d)", "getCurrentEpgItem", serviceID, current);
        return false;
    }
    QMutexLocker lock(&epgListMutex);
    // The same service and the same start minute count as the same event, so no change is reported
    // even if its texts differ.
    if (m_CurrEpgItem.serviceID == serviceID && m_CurrEpgItem.startMJD == rec.startMJD
        && m_CurrEpgItem.startHH == rec.startHH && m_CurrEpgItem.startMM == rec.startMM) {
        LOG_I("[%s] m_CurrEpgItem is not changed", "getCurrentEpgItem");
        return false;
    }
    m_CurrEpgItem = rec;
    LOG_I("[%s] m_CurrEpgItem S(%d)(%d/%d:%d)", "getCurrentEpgItem", serviceID, rec.startMJD, rec.startHH,
          rec.startMM);
    return true;
}

// Reads only the name of the event on air from the table of the given segment type, and pushes it
// to the channel and station rows when one is found. The end is checked for every event, so a name
// is returned only when start <= now < end; otherwise the result is an empty string.
QString KvrOzbFSegDBManager::getProgramNameFromDB(int modeType, int segType, int channelNumber, int serviceID)
{
    QString name;
    const char* prefix = prefixForSeg(segType);
    if (!prefix) {
        LOG_I("[%s] segType is invalid ", "getProgramNameFromDB");
        return name;
    }
    int mjd, hh, mm;
    broadcastClock(&mjd, &hh, &mm);
    const QString sql = QString("SELECT %1, %2, %3, %4, %5, %6")
                            .arg("EvtName", "Start_MJD", "Start_HH", "Start_MM", "Duration_HH", "Duration_MM")
        + epgTable(prefix, channelNumber, serviceID) + startedByNow(mjd, hh, mm);
    LOG_I("[%s] strSQL : %s", "getProgramNameFromDB", qPrintable(sql));
    if (!checkMode(modeType, "getProgramNameFromDB"))
        return name;
    {
        // The inner scope releases the database mutex before the rows are updated.
        QMutexLocker dbLock(dbMutex(modeType, DB_EPG));
        sqlite3_stmt* stmt = nullptr;
        if (prepare(guideHandle(modeType), sql, &stmt)) {
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                const qint64 start = absMinutes(sqlite3_column_int(stmt, 1), sqlite3_column_int(stmt, 2),
                                                sqlite3_column_int(stmt, 3));
                const qint64 end = start + qint64(sqlite3_column_int(stmt, 4)) * 60 + sqlite3_column_int(stmt, 5);
                const qint64 now = absMinutes(mjd, hh, mm);
                if (start <= now && now < end)
                    name = stmtText(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
    }
    LOG_I("[%s] (%d)(%d) programName: %s", "getProgramNameFromDB", channelNumber, serviceID, qPrintable(name));
    if (!name.isEmpty())
        applyProgramName(modeType, serviceID, name);
    return name;
}

// Refreshes the current event first, because the count covers only the events after it; the row
// for the current event itself is added by getEpgExpectedListCount. It returns 0 for a bad segment
// type, mode or query.
int KvrOzbFSegDBManager::getEpgCountFormDB(int modeType, int segType, int channelNumber, int serviceID)
{
    const bool updated = getCurrentEpgItem(modeType, channelNumber, serviceID);
    LOG_I("[%s] current epg item is updated ? (%d) ", "getEpgCountFormDB", updated);
    const char* prefix = prefixForSeg(segType);
    if (!prefix) {
        LOG_I("[%s] segType is invalid ", "getEpgCountFormDB");
        return 0;
    }
    const QString sql = QString("SELECT count(distinct _id)") + epgTable(prefix, channelNumber, serviceID)
        + afterCurrentCondition(currentEpgItem());
    if (!checkMode(modeType, "getEpgCountFormDB"))
        return 0;
    LOG_I("[%s] [%s][%d](%d)", "getEpgCountFormDB", modeName(modeType), segType, serviceID);
    LOG_I("[%s] strSQL : %s", "getEpgCountFormDB", qPrintable(sql));
    QMutexLocker dbLock(dbMutex(modeType, DB_EPG));
    sqlite3_stmt* stmt = nullptr;
    if (!prepare(guideHandle(modeType), sql, &stmt))
        return 0;
    int count = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return count;
}

// Only refreshes the current event; the cache and the models are left alone.
void KvrOzbFSegDBManager::getEpgPresentFollowing(int modeType, int channelNumber, int serviceID)
{
    if (getCurrentEpgItem(modeType, channelNumber, serviceID))
        LOG_I("[%s] C(%d)S(%d) currentEpg updated", "getEpgPresentFollowing", channelNumber, serviceID);
}

// Refreshes the current event, then rebuilds the cache m_Epgs only when it is empty, the current
// event changed or force is set. The cache gets the current event first, then every later event in
// start order. Setting cancel stops the reading early, leaving a partial list with the service
// still recorded as the one filled.
void KvrOzbFSegDBManager::getEpgItemsFromDB(int modeType, int segType, int channelNumber, int serviceID, bool force,
                                            std::atomic<bool>& cancel)
{
    const bool changed = getCurrentEpgItem(modeType, channelNumber, serviceID);
    {
        QMutexLocker lock(&epgListMutex);
        if (!m_Epgs.isEmpty() && !changed && !force)
            return;
    }
    LOG_I("[%s]", "getEpgItemsFromDB");
    const char* prefix = prefixForSeg(segType);
    if (!prefix) {
        LOG_I("[%s] segType is invalid ", "getEpgItemsFromDB");
        return;
    }
    const tagDbEpgItem current = currentEpgItem();
    const QString sql = fullColumnList() + epgTable(prefix, channelNumber, serviceID)
        + afterCurrentCondition(current)
        + QString(" ORDER BY %1 ASC, %2 ASC, %3 ASC").arg("Start_MJD", "Start_HH", "Start_MM");
    if (!checkMode(modeType, "getEpgItemsFromDB"))
        return;
    LOG_I("[%s] [%s][%s](%d)(%d) ", "getEpgItemsFromDB", modeName(modeType), segName(segType), channelNumber,
          serviceID);
    LOG_I("[%s] strSQL : %s", "getEpgItemsFromDB", qPrintable(sql));
    int count = 0;
    {
        // The database mutex is taken before the list mutex here. Taking the two in the opposite
        // order on another thread could deadlock.
        QMutexLocker dbLock(dbMutex(modeType, DB_EPG));
        QMutexLocker listLock(&epgListMutex);
        m_Epgs.clear();
        heaptrim::request();  // not under the guide's locks
        sqlite3_stmt* stmt = nullptr;
        if (prepare(guideHandle(modeType), sql, &stmt)) {
            // The current event heads the list only when it belongs to this service, which matches
            // how getEpgExpectedListCount counts it.
            if (m_CurrEpgItem.serviceID == serviceID) {
                auto first = std::make_shared<tagDbEpgItem>(m_CurrEpgItem);
                first->TopIndexDate = 0;
                m_Epgs.append(first);
            }
            while (sqlite3_step(stmt) == SQLITE_ROW && !cancel.load()) {
                auto rec = std::make_shared<tagDbEpgItem>();
                fillEpgRecord(rec.get(), stmt, serviceID);
                // A later row with the current event's ID is skipped, so the event already placed
                // first is not listed twice.
                if (rec->eventID == m_CurrEpgItem.eventID)
                    continue;
                m_Epgs.append(rec);
            }
            sqlite3_finalize(stmt);
        }
        count = m_Epgs.size();
        // Records which service and channel the cache now holds, for makeEpgList and
        // epgCacheCount.
        if (m_EpgsServiceID == serviceID && m_EpgsChannelNumber == channelNumber) {
            LOG_I("[%s] m_Epgs[S(%d)C(%d)] count is %d", "getEpgItemsFromDB", serviceID, channelNumber, count);
        } else {
            LOG_I("[%s] m_Epgs[S(%d -> %d)C(%d -> %d)] count is %d", "getEpgItemsFromDB", m_EpgsServiceID, serviceID,
                  m_EpgsChannelNumber, channelNumber, count);
            m_EpgsServiceID = serviceID;
            m_EpgsChannelNumber = channelNumber;
        }
    }
}

// Rebuilds the mode's guide model from the cache. If the cache is empty or was filled for a
// service other than the one being received, the model, day list and hour lists are cleared
// instead. Otherwise each cached event becomes a row, and the first event of each date gets
// TopIndexDate 1 and a day entry. Each change of hour within a date adds an hour entry, and every
// entry stores the event's cache position.
void KvrOzbFSegDBManager::makeEpgList(int modeType)
{
    LOG_H("[%s] START [%s]", "makeEpgList", modeType ? "DRIVE" : "HOME");
    if (!validMode(modeType) || !m_pEpgListModel[modeType])
        return;
    ListModel* model = m_pEpgListModel[modeType];
    QMutexLocker lock(&epgListMutex);
    const int current = m_pDataManager->getCurrServiceID();
    if (m_EpgsServiceID != current || m_Epgs.isEmpty()) {
        clearEpgModelLocked(modeType);
        LOG_I("[%s] m_pEpgs is not exist(%d) or differnt serviceID(%d != %d). clearEpgModel ", "makeEpgList",
              m_Epgs.size(), current, m_EpgsServiceID);
    } else {
        model->clear();
        resetEpgDayTimeListModel();
        int firstMJD = 0;
        int day = 0;
        // The list was just emptied: a repeated event ID can only meet a row
        // of this pass, so rows are looked up here, and added in one batch.
        QList<ListItem*> rows;
        QHash<unsigned, EpgItem*> byEventID;
        rows.reserve(m_Epgs.size());
        for (int i = 0; i < m_Epgs.size(); ++i) {
            const EpgRecord& rec = m_Epgs.at(i);
            if (i == 0) {
                rec->TopIndexDate = 1;
                firstMJD = rec->startMJD;
                day = 0;
                addEpgDayListModel(0, rec->startDate, 0);
                addEpgDayTimeListModel(0, rec->startHH, 0);
            } else {
                const EpgRecord& prev = m_Epgs.at(i - 1);
                if (rec->startDate == prev->startDate) {
                    rec->TopIndexDate = 0;
                    if (rec->startHH != prev->startHH)
                        addEpgDayTimeListModel(day, rec->startHH, i);
                } else {
                    rec->TopIndexDate = 1;
                    // The day number is the date distance from the first event: a first event on
                    // MJD 60000 and this one on 60002 give day 2. The first event always opens day
                    // 0 with its own hour, even when that is mid-day.
                    day = sutil::SaturateToInt(int64_t(rec->startMJD) - firstMJD);
                    addEpgDayListModel(day, rec->startDate, i);
                    addEpgDayTimeListModel(day, rec->startHH, i);
                }
            }
            // A repeated event ID refreshes the row made earlier in this pass instead of adding a
            // second one. Taking a reference into the hash lets a single look-up both find and
            // insert.
            EpgItem*& row = byEventID[unsigned(rec->eventID)];
            if (row) {
                row->updateData(rec);
            } else {
                row = new EpgItem(rec);
                rows.append(row);
            }
        }
        model->appendRows(rows);
        // Records the service the rows belong to, for epgListShowsOtherService.
        m_EpgListService[modeType] = {m_EpgsChannelNumber, m_EpgsServiceID};
    }
    LOG_H("[%s] END rowCount(%d)", "makeEpgList", model->rowCount());
}

// Reads every row of the service's EPG_PF_ table in start order without touching the cache or the
// models. An invalid mode or a failed prepare gives an empty list.
QList<tagDbEpgItem> KvrOzbFSegDBManager::getCurrentEpgs(int modeType, int channelNumber, int serviceID)
{
    QList<tagDbEpgItem> result;
    const QString sql = fullColumnList() + epgTable(kPrefixPF, channelNumber, serviceID)
        + QString(" ORDER BY %1 ASC, %2 ASC, %3 ASC").arg("Start_MJD", "Start_HH", "Start_MM");
    LOG_I("[%s] strSQL : %s", "getCurrentEpgs", qPrintable(sql));
    if (!checkMode(modeType, "getCurrentEpgs"))
        return result;
    QMutexLocker dbLock(dbMutex(modeType, DB_EPG));
    sqlite3_stmt* stmt = nullptr;
    if (!prepare(guideHandle(modeType), sql, &stmt))
        return result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        tagDbEpgItem rec;
        fillEpgRecord(&rec, stmt, serviceID);
        result.append(rec);
    }
    sqlite3_finalize(stmt);
    return result;
}

void KvrOzbFSegDBManager::debugEpgItem(tagDbEpgItem* item, int index)
{
    if (!item)
        return;
    LOG_I("[%s] [%d] S(%d) E(%d) %s %s-%s [%s]", "debugEpgItem", index, item->serviceID, item->eventID,
          qPrintable(item->startDate), qPrintable(item->startTime), qPrintable(item->endTime),
          qPrintable(item->programName));
}

// Logs every row. In the short form each row shows its own service next to the one being received,
// for comparison.
void KvrOzbFSegDBManager::debugEpgListModel(ListModel* model, bool detail)
{
    if (!model)
        return;
    const int current = m_pDataManager->getCurrServiceID();
    for (int row = 0; row < model->rowCount(); ++row) {
        EpgItem* e = static_cast<EpgItem*>(model->findbyRow(row));
        if (detail) {
            LOG_I("[%s] epg list [%d] EventID : %d", "debugEpgListModel", row, e->EventID);
            LOG_I("[%s] epg list [%d] startDate : %s", "debugEpgListModel", row, qPrintable(e->StartDate));
            LOG_I("[%s] epg list [%d] startTime : %s", "debugEpgListModel", row, qPrintable(e->StartTime));
            LOG_I("[%s] epg list [%d] endTime : %s", "debugEpgListModel", row, qPrintable(e->EndTime));
            LOG_I("[%s] epg list [%d] programName : %s", "debugEpgListModel", row, qPrintable(e->ProgramName));
        } else {
            LOG_I("[%s] [%d] S(%d/%d) E(%d) %s %s-%s [%s]", "debugEpgListModel", row, e->ServiceID, current,
                  e->EventID, qPrintable(e->StartDate), qPrintable(e->StartTime), qPrintable(e->EndTime),
                  qPrintable(e->ProgramName));
        }
    }
}
