// Channel databases, channel records and their sub-channel numbering.
#include "KvrOzbFSegDBManager.h"

#include "ChannelItem.h"
#include "KelpAppLog.h"
#include "DevRoot.h"
#include "EpgDayTimeItem.h"
#include "EpgItem.h"
#include "HeapTrim.h"
#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "ShellWorker.h"
#include "StationItem.h"

#include <QMutexLocker>
#include <QSortFilterProxyModel>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Set by the first getInstance() and cleared by that object's destructor, so a later call builds a
// fresh manager instead of returning a deleted one.
KvrOzbFSegDBManager* KvrOzbFSegDBManager::m_pInstance = nullptr;

// Locks on every call, not only the first. The function-local static mutex is itself constructed
// once, on first use.
KvrOzbFSegDBManager* KvrOzbFSegDBManager::getInstance()
{
    static QMutex s_mutex;
    QMutexLocker lock(&s_mutex);
    if (!m_pInstance)
        m_pInstance = new KvrOzbFSegDBManager(nullptr);
    return m_pInstance;
}

// Builds what the lists need before any database is opened. It computes the folder paths here, and
// init() computes them again. For each of the two modes (index 0 is logged as HOME, 1 as DRIVE) it
// makes a channel, a station and a guide list model, each behind a QSortFilterProxyModel. Dynamic
// sort and filter makes each proxy re-sort and re-filter as the rows of its source change, so
// views bound to the proxies follow the lists without extra calls.
KvrOzbFSegDBManager::KvrOzbFSegDBManager(QObject* parent) : QObject(parent)
{
    LOG_I("[%s]==================== KvrOzbFSegDBManager Start - sqlite3(%s)====================",
            "KvrOzbFSegDBManager", sqlite3_libversion());
    m_channelDir = QString::fromStdString(devroot::path("/opt/data/kvrozb_data"));
    m_guideDir = QString::fromStdString(devroot::path("/ramdisk/kvrozb_data"));
    m_pDataManager = ISDBtDataManager::getInstance();

    for (int mode = 0; mode < 2; ++mode) {
        m_pChListModel[mode] = new ListModel(new ChannelItem());
        m_pChProxyModel[mode] = new QSortFilterProxyModel();
        m_pChProxyModel[mode]->setSourceModel(m_pChListModel[mode]);
        m_pChProxyModel[mode]->setDynamicSortFilter(true);

        m_pStationListModel[mode] = new ListModel(new StationItem());
        m_pStationProxyModel[mode] = new QSortFilterProxyModel();
        m_pStationProxyModel[mode]->setSourceModel(m_pStationListModel[mode]);
        m_pStationProxyModel[mode]->setDynamicSortFilter(true);

        m_pEpgListModel[mode] = new ListModel(new EpgItem());
        m_pEpgProxyModel[mode] = new QSortFilterProxyModel();
        m_pEpgProxyModel[mode]->setSourceModel(m_pEpgListModel[mode]);
        m_pEpgProxyModel[mode]->setDynamicSortFilter(true);
    }
    // Filter and sort set-up of the channel and station proxies.
    for (int mode = 0; mode < 2; ++mode) {
        setDynamicSortFilterForChList(mode, true, false);
        setDynamicSortFilterForStationList(mode, true, false);
    }
    // Creates one day list model plus one day-time model for each slot of m_pEpgDayTimeListModel.
    // The destructor frees the same set.
    m_pEpgDayListModel = new ListModel(new EpgDayTimeItem());
    for (auto& model : m_pEpgDayTimeListModel)
        model = new ListModel(new EpgDayTimeItem());

    m_pChannels.clear();
    updateChannels.clear();
    m_Epgs.clear();
    m_CurrEpgItem.reset();
}

KvrOzbFSegDBManager::~KvrOzbFSegDBManager()
{
    // release() runs first, so every database it can lock is closed before the models go. A
    // database held by another thread at that moment is left open.
    release();
    // Proxies go before their sources so that they never see a dead model.
    for (int mode = 0; mode < 2; ++mode) {
        delete m_pChProxyModel[mode];
        delete m_pStationProxyModel[mode];
        delete m_pEpgProxyModel[mode];
        delete m_pChListModel[mode];
        delete m_pStationListModel[mode];
        delete m_pEpgListModel[mode];
    }
    delete m_pEpgDayListModel;
    for (auto* model : m_pEpgDayTimeListModel)
        delete model;
    // The check stops an instance deleted some other way from clearing the singleton's pointer.
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

// Returns the address of the member pointer, not the pointer itself, so callers can open into it
// and null it after a close. Any other pair gives nullptr. openDatabase and closeDatabase both
// treat that as nothing to do and return 0.
sqlite3** KvrOzbFSegDBManager::handle(int modeType, int dbType)
{
    if (modeType == MODE_HOME && dbType == DB_CHANNEL) return &m_pSqliteHomeDB;
    if (modeType == MODE_DRIVE && dbType == DB_CHANNEL) return &m_pSqliteDriveDB;
    if (modeType == MODE_HOME && dbType == DB_EPG) return &m_pSqliteHomeEpgDB;
    if (modeType == MODE_DRIVE && dbType == DB_EPG) return &m_pSqliteDriveEpgDB;
    return nullptr;
}

// Mirrors handle(). Each of the four handles has its own mutex, so work on one database never
// waits for another. Any other pair gives nullptr.
QMutex* KvrOzbFSegDBManager::dbMutex(int modeType, int dbType)
{
    if (modeType == MODE_HOME && dbType == DB_CHANNEL) return &homeDbMutex;
    if (modeType == MODE_DRIVE && dbType == DB_CHANNEL) return &driveDbMutex;
    if (modeType == MODE_HOME && dbType == DB_EPG) return &homeEpgDbMutex;
    if (modeType == MODE_DRIVE && dbType == DB_EPG) return &driveEpgDbMutex;
    return nullptr;
}

// Gives each database its own failure code: the channel list gets -1 for mode 0 and -2 otherwise,
// and the guide gets -4 and -8. Any dbType other than DB_CHANNEL counts as a guide, so a failed
// drive guide open (mode 1) returns -8.
static int dbErrorCode(int modeType, int dbType)
{
    if (dbType == KvrOzbFSegDBManager::DB_CHANNEL)
        return modeType == 0 ? -1 : -2;
    return modeType == 0 ? -4 : -8;
}

bool KvrOzbFSegDBManager::checkMode(int modeType, const char* caller)
{
    if (validMode(modeType))
        return true;
    LOG_I("[%s] modeType is invalid ", caller);
    return false;
}

// Returns only the channel result that matters. With a valid mode it is that mode's channel code.
// With no valid mode it is the home code when home failed, else the drive code. Example: home
// opens (0) and drive fails (-2); with the mode on home, init returns 0, and with an invalid mode
// it returns -2.
int KvrOzbFSegDBManager::init()
{
    // The board folders below the development root in force at each open.
    m_channelDir = QString::fromStdString(devroot::path("/opt/data/kvrozb_data"));
    m_guideDir = QString::fromStdString(devroot::path("/ramdisk/kvrozb_data"));
    // When set and not empty, the environment variable moves only the channel folder. The guide
    // folder stays under the development root.
    const QByteArray dataPath = qgetenv("OZB_DATA_PATH");
    if (!dataPath.isEmpty())
        m_channelDir = QString::fromLocal8Bit(dataPath);
    LOG_I("[%s]==================== KvrOzbFSegDBManager init (%s)(%s)====================", "init",
            qPrintable(m_channelDir), qPrintable(m_guideDir));

    static const char* const names[2][2] = {{"HOME/CHANNEL", "HOME/EPG"}, {"DRIVE/CHANNEL", "DRIVE/EPG"}};
    int channelResult[2] = {0, 0};
    for (int mode = 0; mode < 2; ++mode) {
        for (int dbType = 0; dbType < 2; ++dbType) {
            const int rc = openDatabase(mode, dbType);
            // A guide file that has never been written is logged at a lower level than a real
            // failure.
            if (rc == 0)
                LOG_I("[%s] DB(%s) open success !!! ", "init", names[mode][dbType]);
            else if (guideNotWrittenYet(mode, dbType))
                LOG_H("[%s] DB(%s) open fail !!! ", "init", names[mode][dbType]);
            else
                LOG_H_ERROR("[%s] DB(%s) open fail !!! ", "init", names[mode][dbType]);
            if (dbType == DB_CHANNEL)
                channelResult[mode] = rc;
        }
    }
    // The guide databases appear only once the broadcast engine has written a
    // guide, so only the channel database of the list in use decides.
    const int mode = m_pDataManager->getMode();
    if (validMode(mode))
        return channelResult[mode];
    return channelResult[0] != 0 ? channelResult[0] : channelResult[1];
}

// modeType indexes the file table without a check, so it must be 0 or 1. Channel files sit in
// m_channelDir and guide files in m_guideDir; for the drive guide, files[1][1], the path is
// m_guideDir + "/ISDBTEPG1.db".
QString KvrOzbFSegDBManager::databasePath(int modeType, int dbType) const
{
    static const char* const files[2][2] = {{"/ISDBT0.db", "/ISDBTEPG0.db"}, {"/ISDBT1.db", "/ISDBTEPG1.db"}};
    return (dbType == DB_CHANNEL ? m_channelDir : m_guideDir) + files[modeType][dbType];
}

int KvrOzbFSegDBManager::openDatabase(int modeType, int dbType)
{
    if (!handle(modeType, dbType))
        return 0;
    // Takes the pair's mutex so that no reader uses the handle while openLocked replaces it.
    QMutexLocker lock(dbMutex(modeType, dbType));
    return openLocked(modeType, dbType);
}

// Takes no lock itself; openDatabase and dbCopy call it with the pair's mutex held. It
// dereferences handle()'s result without a check, so the pair must be one handle() knows. Returns
// 0 on success or the pair's dbErrorCode.
int KvrOzbFSegDBManager::openLocked(int modeType, int dbType)
{
    sqlite3** h = handle(modeType, dbType);
    if (*h) {
        // Reopening replaces the old handle instead of leaking it.
        sqlite3_close_v2(*h);
        *h = nullptr;
    }
    static const char* const files[2][2] = {{"/ISDBT0.db", "/ISDBTEPG0.db"}, {"/ISDBT1.db", "/ISDBTEPG1.db"}};
    const QString path = databasePath(modeType, dbType);
    // Opens the file read-only in serialized mode. The 500 ms busy timeout makes a statement wait
    // that long for another connection's lock before it fails with SQLITE_BUSY.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), h, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(*h, 500);
        return 0;
    }
    if (guideNotWrittenYet(modeType, dbType))
        LOG_H("[%s] %s is not exist. (%d)", "openDatabase", files[modeType][dbType], rc);
    else
        LOG_H_ERROR("[%s] %s is not exist. (%d)", "openDatabase", files[modeType][dbType], rc);
    // SQLite usually hands back a connection even when the open fails. Closing and nulling it
    // keeps *h null exactly when the database is not open, which guideHandle() and closeDatabase()
    // test.
    sqlite3_close_v2(*h);
    *h = nullptr;
    return dbErrorCode(modeType, dbType);
}

// True only for a guide database whose file is absent. A missing channel database is always
// treated as a real failure.
bool KvrOzbFSegDBManager::guideNotWrittenYet(int modeType, int dbType) const
{
    return dbType == DB_EPG && !sutil::FileExists(databasePath(modeType, dbType).toUtf8().constData());
}

// Opens a guide lazily: when the handle is null but the file now exists, it opens it, so guides
// written after init() are picked up on first use. Takes no lock itself. Returns null for an
// unknown mode, a file that is still absent or a failed open.
sqlite3* KvrOzbFSegDBManager::guideHandle(int modeType)
{
    sqlite3** h = handle(modeType, DB_EPG);
    if (!h)
        return nullptr;
    if (!*h && sutil::FileExists(databasePath(modeType, DB_EPG).toUtf8().constData())
        && openLocked(modeType, DB_EPG) == 0)
        LOG_I("[%s] DB(%s/EPG) open success !!! ", "guideHandle", modeName(modeType));
    return *h;
}

// Returns 0 when nothing is open or the close succeeds. On failure the handle stays set and the
// pair's error code is returned.
int KvrOzbFSegDBManager::closeDatabase(int modeType, int dbType)
{
    sqlite3** h = handle(modeType, dbType);
    if (!h || !*h)
        return 0;
    const int rc = sqlite3_close_v2(*h);
    if (rc == SQLITE_OK) {
        *h = nullptr;
        return 0;
    }
    static const char* const names[2][2] = {{"m_pSqliteHomeDB", "m_pSqliteHomeEpgDB"},
                                            {"m_pSqliteDriveDB", "m_pSqliteDriveEpgDB"}};
    LOG_H_ERROR("[%s] %s close fail(%d)", "closeDatabase", names[modeType][dbType], rc);
    return dbErrorCode(modeType, dbType);
}

void KvrOzbFSegDBManager::release()
{
    static const int order[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    static const char* const names[4] = {"HOME/CHANNEL", "HOME/EPG", "DRIVE/CHANNEL", "DRIVE/EPG"};
    for (int i = 0; i < 4; ++i) {
        // Called behind the player's release on its lane, and on the screen
        // thread by an antenna short's stop: a database another thread holds
        // (the home list's restore replacing the guides on the engine call
        // lane, a guide read on the job thread) is not waited for. Its holder
        // closes it or leaves it to the next init(), which opens it again.
        QMutex* mutex = dbMutex(order[i][0], order[i][1]);
        if (!mutex->tryLock()) {
            LOG_H("[%s] DB(%s) is in use: not closed now", "release", names[i]);
            continue;
        }
        // The close runs while the mutex is held, so no reader picks up the handle while it is
        // being nulled.
        const int closed = closeDatabase(order[i][0], order[i][1]);
        mutex->unlock();
        if (closed == 0)
            LOG_I("[%s] DB(%s) close success !!! ", "release", names[i]);
        else
            LOG_H_ERROR("[%s] DB(%s) close fail !!! ", "release", names[i]);
    }
}

// A statement refused because a guide table ("EPG_PF_...", "EPG_Sche_...")
// does not exist; any other missing table (the channel list's) is a fault.
static bool guideTableMissing(sqlite3* db, int rc)
{
    // Only the prefix is compared, using sizeof minus the terminator. "no such table: EPG_PF_1"
    // matches, while "no such table: channels" does not.
    static const char kMissingGuide[] = "no such table: EPG_";
    return rc == SQLITE_ERROR && std::strncmp(sqlite3_errmsg(db), kMissingGuide, sizeof kMissingGuide - 1) == 0;
}

bool KvrOzbFSegDBManager::prepare(sqlite3* db, const QString& sql, sqlite3_stmt** stmt)
{
    *stmt = nullptr;
    // A null db is reported as SQLITE_MISUSE without calling SQLite.
    if (!db) {
        LOG_H_ERROR("sqlite3_prepare_v2 error_code=%d, %s", SQLITE_MISUSE, "database is not open");
        return false;
    }
    const QByteArray text = sql.toUtf8();
    // The UTF-8 bytes are passed with their length, so the text needs no terminator.
    const int rc = sqlite3_prepare_v2(db, text.constData(), text.size(), stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The engine writes a service's guide tables only once their guide
        // has come: a table asked for before (a service just tuned, the
        // first query of a change made while the current channel is half
        // set) is the expected "nothing yet", not an error.
        if (guideTableMissing(db, rc))
            LOG_H("sqlite3_prepare_v2 error_code=%d, %s", rc, sqlite3_errmsg(db));
        else
            LOG_H_ERROR("sqlite3_prepare_v2 error_code=%d, %s", rc, sqlite3_errmsg(db));
        // Finalizing a null statement is a no-op in SQLite, so this call is harmless when prepare
        // produced none.
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
        return false;
    }
    return true;
}

// The column order is the index order readChannelRows reads, with _id at 0 through networkID at
// 13. The multi-argument arg() takes at most nine strings: the first call fills %1 to %9, and the
// second fills the remaining %10 to %14.
QString KvrOzbFSegDBManager::channelSelect() const
{
    return QString("SELECT %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14")
               .arg("_id", "channelNumber", "remoconID", "serviceID", "LOGO_ID", "TSName", "serviceType",
                    "regionID", "audioPID")
               .arg("videoPID", "PMT_PID", "threedigitNumber", "berAVG", "networkID")
        + QString(" FROM %1").arg("channels");
}

// SQL NULL gives a null QString. The byte count is read after the text, so it matches the
// converted UTF-8.
static QString columnText(sqlite3_stmt* stmt, int col)
{
    const unsigned char* text = sqlite3_column_text(stmt, col);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, col))
                : QString();
}

// Locks the mode's channel database and then the list, always in that order. The target is cleared
// before the query, so a failed prepare leaves it empty. handle() is dereferenced without a check,
// so the mode must be valid; both callers check it first.
void KvrOzbFSegDBManager::readChannelRows(int modeType, const QString& sql, QList<ChannelRecord>* target,
                                          bool keepOtherTypes)
{
    QMutexLocker dbLock(dbMutex(modeType, DB_CHANNEL));
    QMutexLocker listLock(&channelListMutex);
    target->clear();
    // Not here, under both locks, and on the screen thread for most reads.
    heaptrim::request();

    sqlite3_stmt* stmt = nullptr;
    if (!prepare(*handle(modeType, DB_CHANNEL), sql, &stmt))
        return;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto r = std::make_shared<tagDbChannelItem>();
        r->_id = sqlite3_column_int(stmt, 0);
        r->ChannelNumber = sqlite3_column_int(stmt, 1);
        r->RemoconID = sqlite3_column_int(stmt, 2);
        r->ServiceID = sqlite3_column_int(stmt, 3);
        r->LOGO_ID = sqlite3_column_int(stmt, 4);
        r->TSName = columnText(stmt, 5);
        r->ServiceType = sqlite3_column_int(stmt, 6);
        r->RegionID = sqlite3_column_int(stmt, 7);
        r->AudioPID = sqlite3_column_int(stmt, 8);
        r->VideoPID = sqlite3_column_int(stmt, 9);
        r->PMT_PID = sqlite3_column_int(stmt, 10);
        r->ThreedigitNumber = sqlite3_column_int(stmt, 11);
        r->BerAVG = sqlite3_column_int(stmt, 12);
        r->NetworkID = sqlite3_column_int(stmt, 13);
        r->SubChannel = 0;
        r->DispSubChannel = 0;
        r->UserRemoconID = m_pDataManager->getUIRemoconID(modeType, r->RemoconID);
        r->Available = 1;
        // Rows are classed by service type. Type 1 is segment type 0. Type 0xC0 with a PMT PID
        // from 0x1FC8 to 0x1FCF is segment type 1. Anything else is kept as -1 only when
        // keepOtherTypes is set. Example: type 0xC0 with PMT PID 0x1FD0 is dropped by
        // getChannelsFromDB but kept by getChannelsOfChNumFromDB.
        if (r->ServiceType == 1) {
            r->ServiceSegType = 0;
        } else if (r->ServiceType == 0xC0 && r->PMT_PID >= 0x1FC8 && r->PMT_PID <= 0x1FCF) {
            r->ServiceSegType = 1;
        } else if (keepOtherTypes) {
            r->ServiceSegType = -1;
        } else {
            continue;
        }
        target->append(r);
    }
    // The loop ends at the first result that is not a row. Rows read before an error stay in the
    // list.
    sqlite3_finalize(stmt);
}

// A remoconID above 0 reads only that key's rows into updateChannels; 0 or less reads every row
// into m_pChannels. Within one key the higher service type comes first, so type 0xC0 rows come
// before type 1 rows.
void KvrOzbFSegDBManager::getChannelsFromDB(int modeType, bool makeList, int remoconID)
{
    QString sql = channelSelect();
    if (remoconID > 0)
        sql += QString(" WHERE remoconID=%1").arg(remoconID);
    sql += QString(" ORDER BY %1 ASC, %2 DESC, %3 ASC").arg("remoconID", "serviceType", "threedigitNumber");
    LOG_I("[%s] [%s][%s] R(%d) ", "getChannelsFromDB", modeName(modeType), remoconID < 1 ? "ALL" : "UPDATE",
            remoconID);
    LOG_I("[%s] strSQL : %s", "getChannelsFromDB", qPrintable(sql));
    // The mode is checked only after logging, and before any database access.
    if (!checkMode(modeType, "getChannelsFromDB"))
        return;
    readChannelRows(modeType, sql, remoconID < 1 ? &m_pChannels : &updateChannels, false);
    if (makeList)
        makeChannelList(modeType, remoconID);
}

// Rejects a negative channel number and a mode without models. It then reads every service on that
// channel into chNumChannels, keeping unclassed services as segment type -1.
void KvrOzbFSegDBManager::getChannelsOfChNumFromDB(int modeType, int channelNumber)
{
    LOG_I("[%s] [%s] channelNumber[%d]", "getChannelsOfChNumFromDB", modeName(modeType), channelNumber);
    if (channelNumber < 0) {
        LOG_I("[%s] channelNumber is invalid !!! ", "getChannelsOfChNumFromDB");
        return;
    }
    if (!checkMode(modeType, "getChannelsOfChNumFromDB"))
        return;
    if (!m_pChListModel[modeType] || !m_pStationListModel[modeType]) {
        LOG_I("[%s] pChListModel or pStationListModel is nullptr !!! ", "getChannelsOfChNumFromDB");
        return;
    }
    const QString sql = channelSelect() + QString(" WHERE channelNumber=%1").arg(channelNumber);
    LOG_I("[%s] strSQL : %s", "getChannelsOfChNumFromDB", qPrintable(sql));
    readChannelRows(modeType, sql, &chNumChannels, true);
}

// Numbers the services of each key in list order and marks the ones not to show. Each record is
// copied before it is changed, and the copy replaces it in the list, so a record shared with
// another list is not altered. The list must be grouped by key, because the counters restart
// whenever the key differs from the previous record's.
void KvrOzbFSegDBManager::makeSubChannelIndex(QList<ChannelRecord>* list)
{
    if (!list) {
        LOG_I("[%s] pChannelList is nullptr. return!!", "makeSubChannelIndex");
        return;
    }
    int prevKey = 0;
    int fullCount = 0, fullDisp = 0, oneCount = 0, oneDisp = 0, allowance = 1;
    for (int i = 0; i < list->size(); ++i) {
        auto r = std::make_shared<tagDbChannelItem>(*list->at(i));
        // A group is a run of one key; the list starts after key 0.
        if (r->RemoconID != prevKey) {
            LOG_I("[%s] [%d] remoconID(%d) / check =====", "makeSubChannelIndex", i, r->RemoconID);
            fullCount = fullDisp = oneCount = oneDisp = 0;
            allowance = 1;
            prevKey = r->RemoconID;
        }
        // A service is judged against the services of its key numbered so far.
        enum { Plain, Duplicate, Incomplete } verdict = Plain;
        // A sibling counts only once it is numbered (SubChannel not 0); earlier records already
        // hold their numbered copies. A missing audio or video PID takes effect as soon as any
        // numbered sibling exists, so the first service of a key is never Incomplete.
        for (const ChannelRecord& j : *list) {
            if (j->_id == r->_id || j->RemoconID != r->RemoconID || j->SubChannel == 0)
                continue;
            if (r->AudioPID == 0 || r->VideoPID == 0) {
                verdict = Incomplete;
                break;
            }
            if (j->AudioPID != 0 && j->VideoPID != 0 && r->AudioPID == j->AudioPID && r->VideoPID == j->VideoPID) {
                verdict = Duplicate;
                break;
            }
        }
        // A duplicate of a numbered sibling is still numbered below, but because it is unavailable
        // it gets no display number.
        if (verdict == Duplicate)
            r->Available = 0;
        bool number = verdict != Incomplete;
        // The allowance lets one incomplete full-segment service through per group. It starts at
        // 1, each numbered full-segment service spends it, and each one-segment service resets it
        // to the one-segment count. Example: one-segment A, then full-segment B, then full-segment
        // C with no audio PID. A sets the allowance to 1 and B spends it, so C is neither numbered
        // nor available.
        if (verdict == Incomplete) {
            if (r->ServiceSegType == 0 && allowance > 0)
                number = true;
            else if (r->ServiceSegType == 0 || r->ServiceSegType == 1)
                r->Available = 0;
        }
        if (number) {
            if (r->ServiceSegType == 0) {
                r->SubChannel = ++fullCount;
                if (r->Available == 1)
                    r->DispSubChannel = ++fullDisp;
                if (allowance > 0)
                    --allowance;
            } else if (r->ServiceSegType == 1) {
                r->SubChannel = ++oneCount;
                allowance = oneCount;
                if (r->Available == 1)
                    r->DispSubChannel = ++oneDisp;
            }
        }
        (*list)[i] = r;
    }
}

// The channel number filters when it is not negative, otherwise a positive service ID does. With
// neither, the first row of the table answers. Returns -1 for an invalid mode, a failed prepare or
// no row; only the first matching row counts.
int KvrOzbFSegDBManager::getRemoconIdForChannelIdFromDB(int modeType, int channelNumber, int serviceID)
{
    if (!checkMode(modeType, "getRemoconIdForChannelIdFromDB"))
        return -1;
    QString sql = QString("SELECT %1").arg("remoconID") + QString(" FROM %1").arg("channels");
    if (channelNumber >= 0)
        sql += QString(" WHERE channelNumber=%1").arg(channelNumber);
    else if (serviceID > 0)
        sql += QString(" WHERE serviceID=%1").arg(serviceID);
    QMutexLocker lock(dbMutex(modeType, DB_CHANNEL));
    LOG_I("[%s] strSQL : %s", "getRemoconIdForChannelIdFromDB", qPrintable(sql));
    sqlite3_stmt* stmt = nullptr;
    if (!prepare(*handle(modeType, DB_CHANNEL), sql, &stmt))
        return -1;
    int result = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return result;
}

// Runs `cmd` and logs it; true when it ran and exited with 0.
static bool runLogged(const char* who, const QString& cmd)
{
    int status = -1;
    // status starts at -1, so success needs both a completed run and an exit code of 0.
    if (sutil::RunCmd(cmd.toUtf8().constData(), &status) && status == 0) {
        LOG_I("[%s] RunCmd(%s) Success", who, qPrintable(cmd));
        return true;
    }
    LOG_H_ERROR("[%s] RunCmd(%s) Fail", who, qPrintable(cmd));
    return false;
}

// Every path put into an rm or mkdir command line in this file goes through sutil::ShellArg first.
static QString shellArg(const QString& text)
{
    return QString::fromStdString(sutil::ShellArg(text.toStdString()));
}

// Uses a short-lived connection of its own rather than the shared home handle or its mutex.
// services stays -1 when the file cannot be opened or the table queried, and is 0 for an empty
// table; either case makes the result false.
bool KvrOzbFSegDBManager::homeListSaved()
{
    const QString path = databasePath(MODE_HOME, DB_CHANNEL);
    if (!sutil::FileExists(path.toUtf8().constData())) {
        LOG_W("[%s] no home list (%s)", "homeListSaved", qPrintable(path));
        return false;
    }
    sqlite3* db = nullptr;
    int services = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 500);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM channels", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            services = sqlite3_column_int(stmt, 0);
        // Both the finalize and the close treat a null pointer as a no-op, so they also cover the
        // case where the open failed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    if (services < 1) {
        LOG_W_ERROR("[%s] no home list: %s has %s", "homeListSaved", qPrintable(path),
              services < 0 ? "no channel table" : "no channel");
        return false;
    }
    return true;
}

// toHome copies the drive list over the home list; otherwise the home list is copied over the
// drive list. Whenever a step fails it returns false and keeps the target. Only the drive target
// takes its guides along, through replaceWithGuides.
bool KvrOzbFSegDBManager::dbCopy(bool toHome)
{
    const int target = toHome ? MODE_HOME : MODE_DRIVE;
    const QByteArray from = databasePath(toHome ? MODE_DRIVE : MODE_HOME, DB_CHANNEL).toUtf8();
    const QByteArray to = databasePath(target, DB_CHANNEL).toUtf8();
    // The copy is written beside its target and is on the disk before it is
    // renamed over it, so a copy that fails, or a power cut at any moment,
    // leaves one whole list: the old one or the new one.
    const QByteArray part = to + ".part";
    if (!sutil::CopyFileSynced(from.constData(), part.constData())) {
        LOG_H_ERROR("[%s] %s is kept", "dbCopy", to.constData());
        return false;
    }
    // The guide folder's path with ".old" appended, where replaceWithGuides sets the old guides
    // aside.
    const QString aside = m_guideDir + ".old";
    if (!(toHome ? sutil::RenameSynced(part.constData(), to.constData()) : replaceWithGuides(part, to, aside))) {
        // Whichever replacement failed, the leftover copy is removed so that the next copy starts
        // clean.
        if (unlink(part.constData()) != 0)
            LOG_H_ERROR("[%s] unlink(%s) Fail: %s", "dbCopy", part.constData(), strerror(errno));
        LOG_H_ERROR("[%s] %s is kept", "dbCopy", to.constData());
        return false;
    }
    LOG_I("[%s] %s -> %s Success", "dbCopy", from.constData(), to.constData());
    {
        // A handle on the replaced file would go on reading the old list.
        QMutexLocker lock(dbMutex(target, DB_CHANNEL));
        // Only a handle that is already open is reopened. A closed one is left for the next open.
        if (*handle(target, DB_CHANNEL))
            openLocked(target, DB_CHANNEL);
    }
    // Nothing reads the old guides any more; a folder that stays is removed
    // by the next restore before it sets the guides aside.
    if (!toHome)
        runLogged("dbCopy", QString("rm -rf %1").arg(shellArg(aside)));
    return true;
}

bool KvrOzbFSegDBManager::replaceWithGuides(const QByteArray& part, const QByteArray& to, const QString& aside)
{
    // The guides belong to the services of the list replaced: they go with
    // it, and stay when it stays. Their handles are closed with their files,
    // both locked until the new folder is there (or the old one back), so
    // that no reader opens an old file again meanwhile; guideHandle() opens
    // the new ones once the broadcast engine has written them.
    QMutexLocker homeLock(dbMutex(MODE_HOME, DB_EPG));
    QMutexLocker driveLock(dbMutex(MODE_DRIVE, DB_EPG));
    closeDatabase(MODE_HOME, DB_EPG);
    closeDatabase(MODE_DRIVE, DB_EPG);
    if (!runLogged("dbCopy", QString("rm -rf %1").arg(shellArg(aside))))
        return false;
    const QByteArray dir = m_guideDir.toUtf8();
    const QByteArray old = aside.toUtf8();
    // errno is read only when the rename failed, because the condition below tests moved first.
    const bool moved = rename(dir.constData(), old.constData()) == 0;
    // A folder that is not there has nothing to set aside.
    if (!moved && errno != ENOENT && errno != ENOTDIR) {
        LOG_H_ERROR("[%s] rename(%s, %s) Fail: %s", "dbCopy", dir.constData(), old.constData(), strerror(errno));
        return false;
    }
    if (runLogged("dbCopy", QString("mkdir %1").arg(shellArg(m_guideDir)))
        && sutil::RenameSynced(part.constData(), to.constData()))
        return true;
    if (moved
        && (!runLogged("dbCopy", QString("rm -rf %1").arg(shellArg(m_guideDir)))
            || rename(old.constData(), dir.constData()) != 0))
        LOG_H_ERROR("[%s] the guides of the kept list stay in %s", "dbCopy", old.constData());
    return false;
}

// The commands are only queued here, so reset returns before they run. Each command is captured by
// value because the local array is gone by the time it runs.
void KvrOzbFSegDBManager::reset()
{
    resetListModel();
    // On the shell worker, in this order, behind the settings' own flush and
    // ahead of the reboot that follows a reset.
    const QString commands[] = {
        QString("rm -rf %1").arg(shellArg(m_channelDir)), QString("mkdir %1").arg(shellArg(m_channelDir)),
        QString("rm -rf %1").arg(shellArg(m_guideDir)),   QString("mkdir %1").arg(shellArg(m_guideDir)),
        QString("sync"),
    };
    for (const QString& cmd : commands)
        ShellWorker::instance().postWork("reset", [cmd] { return runLogged("reset", cmd) ? 0 : 1; });
}

// The guide entries are cleared under epgListMutex, and the channel lists and models under
// channelListMutex. The guide models are cleared after both locks are released.
void KvrOzbFSegDBManager::resetListModel()
{
    {
        QMutexLocker lock(&epgListMutex);
        m_Epgs.clear();
        m_CurrEpgItem.reset();
    }
    {
        // The job thread looks rows up under this mutex.
        QMutexLocker lock(&channelListMutex);
        m_pChannels.clear();
        updateChannels.clear();
        for (int mode = 0; mode < 2; ++mode) {
            setDynamicSortFilterForChList(mode, false, false);
            setDynamicSortFilterForStationList(mode, false, false);
            clearChannelAndStationModels(mode);
        }
    }
    for (int mode = 0; mode < 2; ++mode)
        m_pEpgListModel[mode]->clear();
    resetEpgDayTimeListModel();
}

// Logs one line per record: the id, segment type, key with sub-channel and display number, channel
// number, service ID and name.
void KvrOzbFSegDBManager::debugChannels(QList<ChannelRecord>* list)
{
    if (!list)
        return;
    LOG_I("[%s] ==== pChannelList size [%d] ====", "debugChannels", list->size());
    for (int i = 0; i < list->size(); ++i) {
        const tagDbChannelItem& r = *list->at(i);
        LOG_I("[%s] m_pChannels [%d] (%d)(%s)R(%d_%d(%d))C(%d)S(%d) [%s]", "debugChannels", i, r._id,
                segName(r.ServiceSegType), r.RemoconID, r.SubChannel, r.DispSubChannel, r.ChannelNumber,
                r.ServiceID, qPrintable(r.TSName));
    }
}
