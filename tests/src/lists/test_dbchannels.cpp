// Channel records, sub-channel numbering, the channel and station lists with
// their proxies, and the lookups, on channel databases written by the test.
#include "ChannelItem.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegDBManager.h"
#include "DbManagerFixture.h"
#include "ISDBtUtil.h"
#include "ShellWorker.h"
#include "StationItem.h"
#include "StdoutCapture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

#include <csignal>

using fixtures::Channel;

namespace {

// Values for the service-type column of the rows written below, and the lowest PMT PID a one-seg
// row may carry; the checks further down expect one-seg rows with a PMT outside PMT1..PMT1+7 to be
// dropped.
const int FULL = 1;
const int ONE = 0xC0;
const int PMT1 = 0x1FC8;

// Each test gets a new manager built after the base fixture's SetUp. The channel and station
// models and proxies of both list modes (0 and 1) are handed to the fixture's watch() before any
// test step changes them.
class DbChannelsTest : public fixtures::DbManagerFixture
{
protected:
    void SetUp() override
    {
        DbManagerFixture::SetUp();
        db = std::make_unique<KvrOzbFSegDBManager>();
        for (int mode = 0; mode < 2; ++mode)
            watch({db->getChannelListModel(mode), db->getChannelProxyModel(mode), db->getStationListModel(mode),
                   db->getStationProxyModel(mode)});
    }
    QString homeDb() const { return dataDir->path() + "/ISDBT0.db"; }
    // Writes the rows to the home file for mode 0 or the drive file for mode 1, opens the
    // databases with init(), then reads that mode's lists in full (true, key 0), which is how the
    // tests build a whole list.
    void load(const std::vector<Channel>& rows, int mode = 0)
    {
        fixtures::writeChannels(dataDir->path() + (mode ? "/ISDBT1.db" : "/ISDBT0.db"), rows);
        db->init();
        db->getChannelsFromDB(mode, true, 0);
    }
    // Database id lookup in mode 0; null when the row was dropped on reading.
    ChannelItem* byId(int id) { return db->getChannelItemByID(0, id); }
    // Keys of the stations the mode's station proxy shows, in proxy order, such as "1_1" for key 1
    // and display sub-channel 1.
    QStringList proxyStations(int mode = 0)
    {
        QStringList keys;
        for (int row = 0; row < db->getProxyModelStationListCount(mode); ++row)
            keys << db->getStationItemByProxyIndex(mode, row)->itemKey();
        return keys;
    }
};

TEST_F(DbChannelsTest, SubChannelNumberingPerRemoteKey)
{
    load({
        // key 1: two one-seg and two full-seg services, all PIDs distinct
        {1, 13, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "F1", 11},
        {2, 13, 1, 0x102, FULL, 0x120, 0x121, 0x1F1, "F2", 12},
        {3, 13, 1, 0x181, ONE, 0x130, 0x131, PMT1, "1Seg-A", 13},
        {4, 13, 1, 0x182, ONE, 0x140, 0x141, PMT1 + 1, "1Seg-B", 14},
        // key 2: the second one-seg repeats the PIDs of the first
        {5, 14, 2, 0x201, ONE, 0x150, 0x151, PMT1, "A", 21},
        {6, 14, 2, 0x202, ONE, 0x150, 0x151, PMT1 + 1, "A dup", 22},
        // key 3: a lone full-seg service without video
        {7, 15, 3, 0x301, FULL, 0x160, 0, 0x1F0, "no video", 31},
        // key 4: two full-seg services, the second without audio
        {8, 16, 4, 0x401, FULL, 0x170, 0x171, 0x1F0, "F", 41},
        {9, 16, 4, 0x402, FULL, 0, 0x172, 0x1F1, "F no audio", 42},
        // key 5: one-seg PMTs just outside the one-seg range, and a data service
        {10, 17, 5, 0x501, ONE, 0x180, 0x181, 0x1FD0, "bad pmt", 51},
        {11, 17, 5, 0x502, 0xC1, 0x180, 0x181, PMT1, "data", 52},
        {12, 17, 5, 0x503, ONE, 0x180, 0x181, PMT1 - 1, "pmt below", 53},
    });
    // Per id: sub-channel, display sub-channel, Available and segment type. One-seg and full-seg
    // rows of a key are numbered apart: ids 3 and 4 get 1 and 2, and so do ids 1 and 2. Duplicate
    // id 6 keeps sub 2 but is hidden (display 0, not available). Id 9 gets zero in every field.
    struct Expect {
        int id, sub, disp, avail, seg;
    } expected[] = {
        {3, 1, 1, 1, 1}, {4, 2, 2, 1, 1}, {1, 1, 1, 1, 0}, {2, 2, 2, 1, 0}, {5, 1, 1, 1, 1},
        {6, 2, 0, 0, 1}, {7, 1, 1, 1, 0}, {8, 1, 1, 1, 0}, {9, 0, 0, 0, 0},
    };
    for (const Expect& e : expected) {
        ChannelItem* ch = byId(e.id);
        ASSERT_NE(ch, nullptr) << "id " << e.id;
        EXPECT_EQ(ch->SubChannel, e.sub) << "id " << e.id;
        EXPECT_EQ(ch->DispSubChannel, e.disp) << "id " << e.id;
        EXPECT_EQ(ch->Available, e.avail) << "id " << e.id;
        EXPECT_EQ(ch->ServiceSegType, e.seg) << "id " << e.id;
    }
    // Id 10 has PMT 0x1FD0, one above the range, and id 12 has PMT1 - 1, one below.
    for (int id : {10, 12})
        EXPECT_EQ(byId(id), nullptr) << "id " << id << ": one-seg PMT outside 0x1FC8..0x1FCF is dropped";
    EXPECT_EQ(byId(11), nullptr) << "other service types are dropped";
    // Twelve rows minus the three dropped ones (10, 11, 12) leave nine, and the settings count
    // follows the list.
    EXPECT_EQ(db->getChannelListCount(0), 9);
    EXPECT_EQ(settings->getCurrChannelListCnt(), 9);

    // Hidden services make no station; the rest pair up by key and number.
    EXPECT_EQ(db->getStationListCount(0), 5);
    // Worked count: key 1 pairs ids 1 with 3 and 2 with 4 into two stations. Keys 2, 3 and 4 give
    // one station each (ids 5, 7 and 8). Hidden ids 6 and 9 give none. That makes five.
    EXPECT_EQ(settings->getCurrStationListCnt(), 5);
}

TEST_F(DbChannelsTest, FullAndOneSegPairAndTheStationProxyFollowsTheSegment)
{
    load({
        {1, 20, 1, 0x1001, FULL, 0x110, 0x111, 0x1F0, "Both"},
        {2, 20, 1, 0x1081, ONE, 0x112, 0x113, PMT1, "Both 1seg"},
        {3, 21, 2, 0x2081, ONE, 0x120, 0x121, PMT1, "One only"},
        {4, 22, 3, 0x3001, FULL, 0x130, 0x131, 0x1F0, "Full only"},
        {5, 22, 3, 0x3002, FULL, 0x130, 0x131, 0x1F1, "Full dup"},
    });
    // Key 1 has one full-seg and one one-seg service at sub-channel 1, so both service IDs land on
    // the single station 1_1.
    StationItem* both = db->getStationItemByRemoconID(0, 1, 1);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->FullSegSID, 0x1001);
    EXPECT_EQ(both->OneSegSID, 0x1081);

    // Full-seg reception in automatic mode: one-seg-only stations hidden.
    EXPECT_EQ(proxyStations(), (QStringList{"1_1", "3_1"}));
    // With segment type 1 the proxy shows the one-seg-only 2_1 and hides the full-only 3_1.
    settings->setCurrSegType(1);
    db->setRefreshStaionProxyModel();
    EXPECT_EQ(proxyStations(), (QStringList{"1_1", "2_1"}));
    settings->setCurrSegType(0);
    // Type 0 with segment mode 1 gives the same view as type 1 did.
    settings->setSegMode(1);
    db->setRefreshStaionProxyModel();
    EXPECT_EQ(proxyStations(), (QStringList{"1_1", "2_1"}));
    settings->setSegMode(4);
    db->setRefreshStaionProxyModel();

    // The channel proxy hides the duplicate and sorts by key, sub-channel, segment.
    QSortFilterProxyModel* chProxy = db->getChannelProxyModel(0);
    // Id 5 repeats id 4's PIDs under key 3 and is left out. Within key 1 the full-seg id 1 comes
    // before the one-seg id 2.
    QList<int> ids;
    for (int row = 0; row < chProxy->rowCount(); ++row)
        ids << chProxy->index(row, 0).data(ChannelItem::IdRole).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 2, 3, 4}));
    // The hidden duplicate counts for no station of key 3.
    EXPECT_EQ(db->getStationCountForRemoconID(0, 3), 1);
}

TEST_F(DbChannelsTest, Lookups)
{
    load({
        {1, 20, 7, 0x701, FULL, 0x110, 0x111, 0x1F0, "Seven", 71, 0x7F01},
        {2, 20, 7, 0x702, FULL, 0x110, 0x111, 0x1F1, "Seven dup", 72, 0x7F01},
        {3, 20, 7, 0x781, ONE, 0x120, 0x121, PMT1, "Seven 1seg", 73, 0x7F01},
        {4, 25, 9, 0x901, FULL, 0x130, 0x131, 0x1F0, "Nine", 91, 0x7F09},
        {5, 25, 9, 0x902, FULL, 0x140, 0x141, 0x1F1, "Nine-2", 92, 0x7F09},
    });
    // Station 7_3 does not exist: the index falls back to 7_1.
    EXPECT_EQ(db->getStationIndex(0, 7, 3), db->getStationIndex(0, 7, 1));
    EXPECT_GE(db->getStationIndex(0, 7, 1), 0);
    // Key 0 and key 8, which has no rows, have no station to fall back to.
    EXPECT_EQ(db->getStationIndex(0, 0, 1), -1);
    EXPECT_EQ(db->getStationIndex(0, 8, 1), -1);

    // A hidden duplicate answers with its visible twin when asked for an
    // available service.
    ChannelItem* twin = db->getChannelItem(0, 0x702, true);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->ServiceID, 0x701);
    EXPECT_EQ(db->getChannelItem(0, 0x702, false)->ServiceID, 0x702);
    EXPECT_EQ(db->getChannelItem(0, 0x999, false), nullptr);

    // Every call runs while the array is initialised, before any expectation; the loop only
    // compares. Key 7 counts two available channels because 0x702 is hidden. Key 9 has two
    // stations because Nine-2 has PIDs of its own.
    struct IntCase {
        const char* what;
        int got, want;
    } cases[] = {
        {"key/disp/seg", db->getChannelItem(0, 7, 1, 1, true)->ServiceID, 0x781},
        {"sid/channel", db->getChannelItemSidChNum(0, 0x901, 25, true)->_id, 4},
        {"disp sub", db->getChannelItemDispSub(0, 9, 2, true)->ServiceID, 0x902},
        {"service id", db->getServiceID(0, 9, 2, 0), 0x902},
        {"service id missing", db->getServiceID(0, 9, 3, 0), -1},
        {"db id", db->getDbIdFromChannelItem(0, 7, 1, 0), 1},
        {"db id missing", db->getDbIdFromChannelItem(0, 7, 2, 0), -1},
        {"available of key", db->getChannelListCountForRemoconID(0, 7), 2},
        {"stations of key", db->getStationCountForRemoconID(0, 9), 2},
        {"shown stations of key", db->getStationProxyCountForRemoconID(0, 9), 2},
        {"network", db->getSationNetworkID(0, 25), 0x7F09},
        {"network missing", db->getSationNetworkID(0, 99), 0},
        {"channel id of one-seg", db->getChannelIDFromStation(0, 7, 1, 1), 3},
        {"channel id of full-seg", db->getChannelIDFromStation(0, 7, 1, 0), 1},
        {"channel id, no sub", db->getChannelIDFromStation(0, 7, 0, 0), -1},
        {"channel id, missing seg", db->getChannelIDFromStation(0, 9, 1, 1), -1},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The service ID matches but channel number 26 does not, so nothing is found.
    EXPECT_EQ(db->getChannelItemSidChNum(0, 0x901, 26, false), nullptr);
    // Key 7 has no full-seg row at display sub-channel 2; its second full-seg row is the hidden
    // twin.
    EXPECT_EQ(db->getChannelItem(0, 7, 2, 0, false), nullptr);

    StationItem* s = db->getStationItemFromProxyModelByRemoconID(0, 9, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ServiceID, 0x902);
    // An index equal to the count is one past the last station.
    EXPECT_EQ(db->getStationItemByIndex(0, db->getStationListCount(0)), nullptr);
    EXPECT_EQ(db->getStationItemByProxyIndex(0, -1), nullptr);
    EXPECT_EQ(db->getStationItemByRemoconID(0, 0, 1), nullptr);

    // Invalid list modes answer null, 0 or -1.
    EXPECT_EQ(db->getChannelListModel(2), nullptr);
    EXPECT_EQ(db->getStationProxyModel(-1), nullptr);
    // The tests use list modes 0 and 1 only; 2 and -1 are refused by every accessor checked here.
    EXPECT_EQ(db->getChannelListCount(2), 0);
    EXPECT_EQ(db->getChannelItem(2, 0x701, false), nullptr);
    EXPECT_EQ(db->getStationIndex(2, 7, 1), -1);
    // These lookups read the database, one by channel number (25 gives key 9) and one by service
    // ID (0x702 gives key 7, hidden row or not); each call passes -1 for the argument it does not
    // use.
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(0, 25, -1), 9);
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(0, -1, 0x702), 7);
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(0, 99, -1), -1);
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(2, 25, -1), -1);
}

TEST_F(DbChannelsTest, KeyUpdateChangesOnlyWhatChanged)
{
    std::vector<Channel> rows = {
        {1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
        {2, 21, 2, 0x201, FULL, 0x120, 0x121, 0x1F0, "Two"},
        {3, 21, 2, 0x202, FULL, 0x130, 0x131, 0x1F1, "Two-2"},
    };
    load(rows);
    // The first spy counts list-changed signals. The second counts the start of a station model
    // update, which a key update that changes nothing must not send.
    QSignalSpy listChanged(db.get(), &KvrOzbFSegDBManager::notifyChannelListChanged);
    QSignalSpy proxyOff(db.get(), &KvrOzbFSegDBManager::beginStationListModelUpdate);

    // Nothing changed for key 2: proxies untouched, no list-changed signal.
    db->getChannelsFromDB(0, false, 2);
    // Rereading key 2 from an unchanged file and rebuilding that key alone.
    db->makeChannelList(0, 2);
    EXPECT_EQ(listChanged.count(), 0);
    EXPECT_EQ(proxyOff.count(), 0);

    // Key 2 loses 0x202 and gains 0x203.
    rows[2] = {4, 21, 2, 0x203, FULL, 0x140, 0x141, 0x1F2, "Two-3"};
    // Row 3 is replaced, so key 2 loses 0x202 and gains 0x203 with new PIDs. The key update sends
    // one list-changed signal. Station 2_2 takes 0x203 as its full-seg service, and the count
    // stays three.
    fixtures::writeChannels(homeDb(), rows);
    db->getChannelsFromDB(0, false, 2);
    db->makeChannelList(0, 2);
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(db->getChannelItem(0, 0x202, false), nullptr);
    ASSERT_NE(db->getChannelItem(0, 0x203, false), nullptr);
    StationItem* st = db->getStationItemByRemoconID(0, 2, 2);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->FullSegSID, 0x203);
    EXPECT_EQ(db->getChannelListCount(0), 3);
    EXPECT_EQ(settings->getCurrChannelListCnt(), 3);
}

// A station received on its relay's channel too: the engine's table holds
// each of its services twice, with one service ID. The twin is hidden and
// the station keeps its row, channel and services, in a whole rebuild and in
// an update of its key.
TEST_F(DbChannelsTest, ARelaysTwinServicesLeaveTheStationAsItWas)
{
    const std::vector<Channel> rows = {
        {1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
        {2, 20, 1, 0x181, ONE, 0x112, 0x113, PMT1, "One 1seg"},
        {3, 24, 2, 0x201, FULL, 0x120, 0x121, 0x1F0, "Two"},
        {4, 34, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
        {5, 34, 1, 0x181, ONE, 0x112, 0x113, PMT1, "One 1seg"},
    };
    load(rows);
    // The same state is checked twice: after load's whole rebuild, then after a reread and rebuild
    // of key 1 alone.
    for (const char* pass : {"whole list", "key update"}) {
        SCOPED_TRACE(pass);
        if (std::string(pass) == "key update") {
            db->getChannelsFromDB(0, false, 1);
            db->makeChannelList(0, 1);
        }
        EXPECT_EQ(proxyStations(), (QStringList{"1_1", "2_1"}));
        StationItem* st = db->getStationItemByRemoconID(0, 1, 1);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->FullSegSID, 0x101);
        EXPECT_EQ(st->OneSegSID, 0x181);
        // Station 1_1 keeps physical channel 20, not the relay's 34, and stays at index 0.
        ChannelItem* full = db->getChannelItem(0, 1, 1, 0, true);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->ChannelNumber, 20);
        EXPECT_EQ(db->getStationIndex(0, 1, 1), 0);
    }
}

// The whole list read again (the follow-up of a handover's channel update,
// say) keeps the programme on air in the station list until the guide tells
// another.
TEST_F(DbChannelsTest, ARebuiltListKeepsTheProgrammesOnAir)
{
    load({
        {1, 7, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
        {2, 11, 2, 0x201, FULL, 0x120, 0x121, 0x1F0, "Two"},
    });
    // Setting the current service to 0x101 lets setCurrStationProgramName name station 1_1.
    settings->setCurrServiceID(0x101);
    db->setCurrStationProgramName("Morning News");
    ASSERT_EQ(db->getStationItemByRemoconID(0, 1, 1)->ProgramName, QString("Morning News"));

    // Service 0x101 moves from channel 7 to channel 21. After the whole rebuild, the station takes
    // channel 21 but keeps its programme name, its channel row gets the name too, and station 2
    // still has none.
    fixtures::writeChannels(homeDb(), {
                                          {1, 21, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
                                          {2, 11, 2, 0x201, FULL, 0x120, 0x121, 0x1F0, "Two"},
                                      });
    db->getChannelsFromDB(0, true, 0);
    StationItem* st = db->getStationItemByRemoconID(0, 1, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->ChannelNumber, 21);
    EXPECT_EQ(st->ProgramName, QString("Morning News"));
    EXPECT_EQ(db->getChannelItem(0, 0x101, false)->ProgramName, QString("Morning News"));
    EXPECT_EQ(db->getStationItemByRemoconID(0, 2, 1)->ProgramName, QString(""));
}

TEST_F(DbChannelsTest, RemoveAndAddOnePhysicalChannel)
{
    std::vector<Channel> rows = {
        {1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"},
        {2, 21, 2, 0x201, FULL, 0x120, 0x121, 0x1F0, "Two"},
        {3, 21, 2, 0x281, ONE, 0x122, 0x123, PMT1, "Two 1seg"},
    };
    load(rows);
    // Removing physical channel 21 takes both services of key 2 and their station.
    db->removeAddChannel(0, false, 21);
    EXPECT_EQ(db->getChannelListCount(0), 1);
    EXPECT_EQ(db->getStationListCount(0), 1);

    // The last station is never removed.
    db->removeAddChannel(0, false, 20);
    EXPECT_EQ(db->getChannelListCount(0), 1);

    // The rows of channel 21 are read from the file first. Adding them brings both services back,
    // and they pair again into station 2_1.
    db->getChannelsOfChNumFromDB(0, 21);
    db->removeAddChannel(0, true, 21);
    EXPECT_EQ(db->getChannelListCount(0), 3);
    StationItem* st = db->getStationItemByRemoconID(0, 2, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->FullSegSID, 0x201);
    EXPECT_EQ(st->OneSegSID, 0x281);
    EXPECT_EQ(proxyStations(), (QStringList{"1_1", "2_1"}));
}

TEST_F(DbChannelsTest, InitReportsTheChannelDatabaseOfTheListInUse)
{
    // Only the home channel file exists; no guide file at all.
    fixtures::writeChannels(homeDb(), {{1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "One"}});
    // Mode 0 uses the home list ISDBT0.db, which exists.
    settings->setMode(0);
    EXPECT_EQ(db->init(), 0) << "missing guide databases are not a failure";
    EXPECT_EQ(db->channelDirectory(), dataDir->path());
    EXPECT_TRUE(db->guideDirectory().endsWith("/ramdisk/kvrozb_data"));
    // Mode 1 uses the drive list ISDBT1.db, which was never written.
    settings->setMode(1);
    EXPECT_EQ(db->init(), -2) << "the drive list's channel database is missing";
    // With the home file gone too, mode 0 fails as well, with a code of its own.
    QFile::remove(homeDb());
    settings->setMode(0);
    EXPECT_EQ(db->init(), -1);
    EXPECT_EQ(db->openDatabase(0, 1), -4);
    EXPECT_EQ(db->openDatabase(1, 1), -8);
    EXPECT_EQ(db->openDatabase(3, 0), 0);
    EXPECT_EQ(db->closeDatabase(0, 0), 0);

    // Reading from a closed database leaves the lists empty.
    db->getChannelsFromDB(0, true, 0);
    EXPECT_EQ(db->getChannelListCount(0), 0);
}

TEST_F(DbChannelsTest, AHomeListIsSavedOnlyWhenItsFileHoldsAService)
{
    // Four home files: none, a database without rows, bytes that are no database, and a database
    // with one service. Only the last counts as saved.
    const struct {
        const char* name;
        const char* bytes;  // null: no file; "db": a database with no channel
        bool rows;
        bool saved;
    } cases[] = {
        {"no file", nullptr, false, false},
        {"no channel", "db", false, false},
        {"not a database", "not a database", false, false},
        {"one service", "db", true, true},
    };
    db->init();  // takes the channel directory
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(homeDb());
        // The marker "db" writes a real channel database; any other non-null string is written
        // raw.
        if (c.bytes && QByteArray(c.bytes) == "db")
            fixtures::writeChannels(homeDb(), c.rows ? std::vector<fixtures::Channel>{{1, 20, 1, 0x101, FULL, 0x110,
                                                                                       0x111, 0x1F0, "Home"}}
                                                     : std::vector<fixtures::Channel>{});
        else if (c.bytes) {
            QFile f(homeDb());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        EXPECT_EQ(db->homeListSaved(), c.saved);
    }
}

TEST_F(DbChannelsTest, HomeListBackupRestoreAndReset)
{
    fixtures::writeChannels(homeDb(), {{1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "Home"}});
    // The home and drive lists hold different services (0x101 on key 1, 0x301 on key 3), so each
    // copy's direction can be told from a lookup.
    fixtures::writeChannels(dataDir->path() + "/ISDBT1.db", {{1, 30, 3, 0x301, FULL, 0x110, 0x111, 0x1F0, "Drive"}});
    db->init();
    const QString guideDir = db->guideDirectory();
    QDir().mkpath(guideDir);
    fixtures::writeGuide(guideDir + "/ISDBTEPG0.db", fixtures::guideTable(false, 20, 0x101), {});

    EXPECT_TRUE(db->dbCopy(true));  // drive list over the home list; guides untouched
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(0, -1, 0x301), 3) << "open handle reads the new file";
    EXPECT_TRUE(QFile::exists(guideDir + "/ISDBTEPG0.db"));

    // The first copy left the drive list's service in the home file. Writing Home again lets the
    // check on mode 1 find 0x101 with key 1 only if the second copy ran home to drive.
    fixtures::writeChannels(homeDb(), {{1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "Home"}});
    EXPECT_TRUE(db->dbCopy(false));  // home list over the drive list; guides emptied
    EXPECT_FALSE(QFile::exists(guideDir + "/ISDBTEPG0.db"));
    EXPECT_TRUE(QDir(guideDir).exists());
    EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(1, -1, 0x101), 1) << "open handle reads the new file";
    // The broadcast engine writes the new guide later; it is read without a
    // new init().
    EXPECT_EQ(db->getEpgCountFormDB(0, 0, 20, 0x101), 0);
    // The guide file is created only after the restore, and the count sees both schedule rows.
    fixtures::writeGuide(guideDir + "/ISDBTEPG0.db", fixtures::guideTable(true, 20, 0x101),
                         {{1, 0x11, 60000, 10, 0, 1, 0, "One"}, {2, 0x12, 60000, 11, 0, 1, 0, "Two"}});
    EXPECT_EQ(db->getEpgCountFormDB(0, 0, 20, 0x101), 2);

    // The reset empties the channel folder, whatever its name holds for the
    // shell, and nothing beside it.
    const QString channelDir = dataDir->path() + "/ch zz-holvik-probe";
    QDir().mkpath(dataDir->path() + "/ch");
    // init() takes the channel directory from OZB_DATA_PATH, so the list below is read from the
    // spaced folder.
    qputenv("OZB_DATA_PATH", channelDir.toLocal8Bit());
    fixtures::writeChannels(channelDir + "/ISDBT0.db", {{1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "Home"}});
    db->init();
    db->getChannelsFromDB(0, true, 0);
    ASSERT_EQ(db->getChannelListCount(0), 1);
    db->release();
    // Clearing the recorded commands first means the sync search below sees only those of the
    // reset.
    fixtures::devRoot().clearRecordedCommands();
    db->reset();
    // The removals run on the shell worker, in order.
    ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
    EXPECT_EQ(db->getChannelListCount(0), 0);
    EXPECT_EQ(db->getStationListCount(0), 0);
    EXPECT_FALSE(QFile::exists(channelDir + "/ISDBT0.db"));
    EXPECT_TRUE(QDir(channelDir).exists());
    EXPECT_TRUE(QDir(dataDir->path() + "/ch").exists());
    // A sync command must be among the commands the reset ran.
    const auto commands = fixtures::devRoot().recordedCommands();
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.find("sync") != std::string::npos; }),
              commands.end());
}

// Files of this process grow to `bytes` and no further: a write past that
// fails (EFBIG) as on a full disk, for root as for anyone.
class FileSizeLimit
{
public:
    // Ignoring SIGXFSZ, whose default action ends the process, makes an oversized write fail with
    // an error instead. Only the soft limit is lowered, and ok() stays false if either the read or
    // the set of the limit fails.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Puts back the saved limit and the previous SIGXFSZ handler, so later writes of the test
    // program are not capped.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    sighandler_t m_handler = SIG_DFL;
    bool m_ok = false;
};

// A file where a folder should be, for the life of the object.
class FileInPlaceOf
{
public:
    // Moves the folder to "<dir>.away" and creates an empty file at its path; ok only if both
    // succeed. The destructor deletes the file and moves the folder back.
    explicit FileInPlaceOf(const QString& dir) : m_dir(dir), m_away(dir + ".away")
    {
        m_ok = QDir().rename(m_dir, m_away) && QFile(m_dir).open(QIODevice::WriteOnly);
    }
    ~FileInPlaceOf()
    {
        QFile::remove(m_dir);
        QDir().rename(m_away, m_dir);
    }
    bool ok() const { return m_ok; }

private:
    QString m_dir, m_away;
    bool m_ok = false;
};

// Empty for a missing file as well, so a missing file and an empty one compare equal.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A restore that fails at any step keeps the drive list, its open handle and
// the guides, leaves no partial copy behind, and says which step failed.
TEST_F(DbChannelsTest, AFailedRestoreKeepsTheDriveListAndItsGuides)
{
    // One case for each step of the restore that can fail. Each case must leave the drive list,
    // its guide and the folder layout as they were.
    enum Fault { NoHomeList, FullFolder, NoGuideFolder, TargetIsAFolder };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"no home list", NoHomeList},
        {"the folder fills part way through the copy", FullFolder},
        {"the guide folder cannot be made", NoGuideFolder},
        {"the copy cannot be renamed over its target", TargetIsAFolder},
    };
    const QString driveDb = dataDir->path() + "/ISDBT1.db";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from released databases and no drive list, whether a file or a folder.
        db->release();
        QFile::remove(driveDb);
        QDir(driveDb).removeRecursively();
        // A non-empty folder at the drive list's path, so the finished copy cannot be renamed over
        // it.
        if (c.fault == TargetIsAFolder)
            ASSERT_TRUE(QDir().mkpath(driveDb + "/kept"));
        else
            fixtures::writeChannels(driveDb, {{1, 30, 3, 0x301, FULL, 0x110, 0x111, 0x1F0, "Drive"}});
        QFile::remove(homeDb());
        // A 1 MiB home file against the 256 KiB limit set below makes the copy fail part-way with
        // EFBIG.
        if (c.fault == FullFolder) {
            // Bigger than the limit below, which is bigger than any log file.
            QFile home(homeDb());
            ASSERT_TRUE(home.open(QIODevice::WriteOnly));
            home.write(QByteArray(1024 * 1024, 'h'));
        } else if (c.fault != NoHomeList) {
            fixtures::writeChannels(homeDb(), {{1, 20, 1, 0x101, FULL, 0x110, 0x111, 0x1F0, "Home"}});
        }
        db->init();
        const QString guideDir = db->guideDirectory();
        const QString guideDb = guideDir + "/ISDBTEPG0.db";
        // The guide is left out when its folder is going to be replaced by a file below.
        if (c.fault != NoGuideFolder)
            fixtures::writeGuide(guideDb, fixtures::guideTable(true, 30, 0x301),
                                 {{1, 0x11, 60000, 10, 0, 1, 0, "Kept"}});
        // Snapshots taken before the copy. They are compared byte for byte afterwards; for a
        // folder path both read as empty.
        const QByteArray driveBefore = bytesOf(driveDb);
        const QByteArray guideBefore = bytesOf(guideDb);

        std::unique_ptr<FileInPlaceOf> noGuideFolder;
        // The guide folder is removed and a file takes the place of its parent, so making the
        // guide folder again fails.
        if (c.fault == NoGuideFolder) {
            QDir(guideDir).removeRecursively();
            noGuideFolder = std::make_unique<FileInPlaceOf>(QFileInfo(guideDir).path());
            ASSERT_TRUE(noGuideFolder->ok());
        }
        holvik_test::StdoutCapture console;
        bool copied;
        if (c.fault == FullFolder) {
            // The limit lives only for the dbCopy call, so the checks and log reading below are
            // not capped.
            FileSizeLimit limit(256 * 1024);
            ASSERT_TRUE(limit.ok());
            copied = db->dbCopy(false);
        } else {
            copied = db->dbCopy(false);
        }
        const std::string log = console.take();
        // The guide folder's parent is moved back before the checks.
        noGuideFolder.reset();

        EXPECT_FALSE(copied);
        // No ".part" copy may be left, whichever step failed.
        EXPECT_FALSE(QFile::exists(driveDb + ".part"));
        if (c.fault == TargetIsAFolder) {
            EXPECT_TRUE(QFile::exists(driveDb + "/kept"));
        } else {
            EXPECT_TRUE(bytesOf(driveDb) == driveBefore) << "the drive list is kept whole";
            EXPECT_EQ(db->getRemoconIdForChannelIdFromDB(1, -1, 0x301), 3) << "its open handle still reads it";
        }
        if (c.fault != NoGuideFolder) {
            EXPECT_TRUE(bytesOf(guideDb) == guideBefore) << "its guides stay";
            EXPECT_EQ(db->getEpgCountFormDB(0, 0, 30, 0x301), 1);
        }
        // No ".old" guide folder may be left behind either.
        EXPECT_FALSE(QFileInfo::exists(guideDir + ".old"));
        EXPECT_NE(log.find("[dbCopy] " + driveDb.toStdString() + " is kept"), std::string::npos) << log;
        if (c.fault == NoGuideFolder) {
            // The log records the mkdir run through RunCmd with its path shell-quoted, and it must
            // report failure, not success.
            const std::string mkdir = "RunCmd(mkdir " + sutil::ShellArg(guideDir.toStdString()) + ")";
            EXPECT_NE(log.find(mkdir + " Fail"), std::string::npos) << log;
            EXPECT_EQ(log.find(mkdir + " Success"), std::string::npos) << "mkdir exited non-zero";
        }
    }
}

}  // namespace
