// Guide support of the engine: reload requests and their refresh flag, the
// update timer on the guide screens only, guide-update events, detail text
// and row data for QML, job results, logo notices and station rows.

#include "ChannelItem.h"
#include "EngineFixture.h"
#include "EpgItem.h"
#include "ISDBtDataManager.h"
#include "ISDBtThread.h"
#include "KvrOzbFSegDBManager.h"
#include "ListModel.h"
#include "ShellWorker.h"
#include "StationItem.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using engine_test::Fixture;
using holvik_test::StdoutCapture;

namespace {

// CH and SID are the channel and service the fixture makes current. SID is 23608 in decimal, which
// is the form the change log at the guide screen's first reload prints.
const int CH = 27;
const int SID = 0x5c38;

// Appends one guide event for SID to guide list model 0 with a fixed start (MJD 60000, hour 20,
// date "12/10"). The three texts feed the detail-text cases, which read rows back by proxy index:
// the first added is index 0.
void addEvent(int eventID, const char* text, const char* extItem, const char* extText)
{
    auto rec = std::make_shared<tagDbEpgItem>();
    rec->serviceID = SID;
    rec->eventID = eventID;
    rec->startMJD = 60000;
    rec->startHH = 20;
    rec->startDate = QStringLiteral("12/10");
    rec->evtText = QString::fromUtf8(text);
    rec->evtExtItem = QString::fromUtf8(extItem);
    rec->evtExtText = QString::fromUtf8(extText);
    KvrOzbFSegDBManager::getInstance()->getEpgListModel(0)->appendRow(new EpgItem(rec));
}

// Appends a channel row on CH to channel list model 0. Available 0 makes the row hidden in the
// present/following cases, and segType is the field the logo request filters on.
void addChannel(int serviceID, int available, int segType = 0)
{
    auto rec = std::make_shared<tagDbChannelItem>();
    rec->ServiceSegType = segType;
    rec->ChannelNumber = CH;
    rec->RemoconID = 4;
    rec->ServiceID = serviceID;
    rec->Available = available;
    KvrOzbFSegDBManager::getInstance()->getChannelListModel(0)->appendRow(new ChannelItem(rec));
}

// The completions of guide reloads, as their refresh flags, taken on this
// thread (the job thread reports them; a spy would take them on that one).
struct JobResults : QObject {
    // The queued connection delivers each completion through this thread's event loop. So flags
    // grows only while QTest::qWaitFor spins events, and reading it needs no lock.
    explicit JobResults(ISDBtThread* job)
    {
        connect(job, &ISDBtThread::sendEPGUpdateModeComplete, this, [this](bool, int flag) { flags.push_back(flag); },
                Qt::QueuedConnection);
    }
    // Refresh flags in arrival order. The first test sees 1 for a changed channel or service and
    // -1 for an unchanged one.
    std::vector<int> flags;
};

struct GuideFixture : Fixture {
    // Builds the base fixture from the text "mode=0\n", then sets the current channel and service
    // that guide reloads compare against.
    GuideFixture() : Fixture("mode=0\n")
    {
        ISDBtDataManager* settings = ISDBtDataManager::getInstance();
        settings->setCurrChannelNumber(CH);
        settings->setCurrServiceID(SID);
        // The logo test depends on Prepared: once the state is set back to Preparing, a logo
        // notice emits nothing.
        engine->setOzbState(ISDBtAppEngine::Prepared);
    }
    // Waits until every job posted so far has run: jobs run in order, so a
    // guide reload posted now finishing means the earlier ones are done.
    bool drained()
    {
        // The listener is attached before the request is posted, so the completion cannot arrive
        // unseen.
        JobResults done(engine->jobThread());
        engine->requestEpgListUpdate();
        // False after ten seconds means the job thread fell behind; callers turn this into a
        // failed assertion.
        return QTest::qWaitFor([&] { return !done.flags.empty(); }, 10000);
    }
};


TEST(Guide, ReloadRequestMarksAChangedTable)
{
    GuideFixture f;
    ISDBtDataManager* settings = ISDBtDataManager::getInstance();
    QSignalSpy entered(f.engine.get(), &ISDBtAppEngine::sendEnterEpgScreen);
    JobResults done(f.engine->jobThread());
    // request(n) posts one reload and waits for n completions in all, counting across calls. The
    // screen entry's own reload is 1, so the next calls wait for 2 and then 3.
    auto request = [&](size_t n) {
        f.engine->requestEpgListUpdate();
        return QTest::qWaitFor([&] { return done.flags.size() >= n; }, 10000);
    };

    StdoutCapture first;
    // Entering the guide screen posts a reload by itself and emits sendEnterEpgScreen once. That
    // reload logs the move from channel 0 and service 0 to 27 and 23608.
    f.engine->execEnterEpgScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.flags.empty(); }, 10000));
    EXPECT_NE(first.take().find("channel(0->27) serviceID(0->23608)"), std::string::npos);
    EXPECT_EQ(settings->epgChannelNumber, CH);
    EXPECT_EQ(settings->epgServiceID, SID);
    EXPECT_EQ(entered.count(), 1);

    // The same table again: no change logged.
    StdoutCapture again;
    // Nothing changed since the last reload, so its flag is -1 and no "channel(" line is logged.
    ASSERT_TRUE(request(2));
    EXPECT_EQ(again.take().find("channel("), std::string::npos);

    // A change of service alone, with the same channel, marks the table changed again: flag 1,
    // logged as 23608->23609.
    settings->setCurrServiceID(SID + 1);
    StdoutCapture changed;
    ASSERT_TRUE(request(3));
    EXPECT_NE(changed.take().find("serviceID(23608->23609)"), std::string::npos);
    EXPECT_EQ(done.flags, (std::vector<int>{1, -1, 1}));
}

TEST(Guide, UpdateTimerPollsOnlyOnGuideScreensQuickerWhileTheListIsEmpty)
{
    GuideFixture f;
    // The timer is found by its object name. The steps below run on one timer, so each expectation
    // starts from the state the previous step left.
    QTimer* timer = f.engine->timer("epgUpdateTimer");
    ASSERT_NE(timer, nullptr);

    // On the list screen with an empty guide list, the handler runs the timer every 4000 ms. After
    // one row is added, a guide screen gives 8000 ms.
    f.engine->setMainState(QStringLiteral("ISDBtEpgListMain"));
    f.engine->epgUpdateTimerHandler();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 4000);

    addEvent(1, "a", "", "");
    f.engine->setMainState(QStringLiteral("ISDBtDaySettingMain"));
    f.engine->checkEpgTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 8000);

    // Each non-guide screen stops the timer, and going back to the detail screen restarts it. So
    // every stop is checked from a running timer.
    for (const char* screen : {"ISDBtPlayerMain", "ISDBtStationListMain", "ISDBtSetupMain"}) {
        f.engine->setMainState(QString::fromLatin1(screen));
        f.engine->checkEpgTimer();
        EXPECT_FALSE(timer->isActive()) << screen;
        f.engine->setMainState(QStringLiteral("ISDBtEpgDetailMain"));
        f.engine->checkEpgTimer();
        EXPECT_TRUE(timer->isActive()) << screen;
    }

    // An empty job result re-checks the timer too.
    f.engine->setMainState(QStringLiteral("ISDBtPlayerMain"));
    // The list is emptied before the empty result, while the screen is the player's, so the
    // re-check has to stop the timer.
    KvrOzbFSegDBManager::getInstance()->getEpgListModel(0)->clear();
    f.engine->onSendEPGUpdateModeComplete(true, 0);
    EXPECT_FALSE(timer->isActive());
}

TEST(Guide, PresentFollowingUpdatesOfTheCurrentServiceReloadOnGuideScreens)
{
    GuideFixture f;
    addChannel(SID, 1);
    addChannel(SID + 1, 1);
    addChannel(SID + 2, 0);
    f.engine->setMainState(QStringLiteral("ISDBtEpgListMain"));
    // Each case makes a service current, asks which row an update of (service, table) would
    // reload, then feeds the same update to the engine. A row comes back only for the current
    // service, table 78 or 79, and an existing row with Available set.
    struct Case {
        const char* name;
        int current, service, table;
        bool fetch;
    } cases[] = {
        {"current service, present/following table", SID, SID, 78, true},
        {"last present/following table", SID, SID, 79, true},
        {"schedule table", SID, SID, 80, false},
        {"another service", SID, SID + 1, 78, false},
        {"hidden row", SID + 2, SID + 2, 78, false},
        {"no such row", SID + 9, SID + 9, 78, false},
    };
    for (const Case& c : cases) {
        ISDBtDataManager::getInstance()->setCurrServiceID(c.current);
        ChannelItem* row = f.engine->presentFollowingChannel(c.service, c.table);
        EXPECT_EQ(row != nullptr, c.fetch) << c.name;
        if (row != nullptr) {
            EXPECT_EQ(row->ServiceID, c.service) << c.name;
        }
        // Run for every case, fetching or not; the test checks no effect of this call.
        f.engine->onNotifyEpgUpdate(c.service, c.table);
    }
    ISDBtDataManager::getInstance()->setCurrServiceID(SID);
    f.engine->setMainState(QStringLiteral("ISDBtPlayerMain"));
    // Off the guide screens, even the first case's matching update yields no row.
    EXPECT_EQ(f.engine->presentFollowingChannel(SID, 78), nullptr);
}

TEST(Guide, DetailTextAndRowDataForQml)
{
    GuideFixture f;
    // Detail text joins the three fields with newlines and skips blank or whitespace-only ones. So
    // " ", "", "word" gives "word", and the all-blank row 2 gives "".
    addEvent(11, " ", "", "word");
    addEvent(12, "first", "\n", "third");
    addEvent(13, "\n", " ", "");
    addEvent(14, "a", "b", "c");
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(0).toStdString(), "word");
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(1).toStdString(), "first\nthird");
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(2).toStdString(), "");
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(3).toStdString(), "a\nb\nc");
    // Indices past the end or negative give an empty string, not an error.
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(4).toStdString(), "");
    EXPECT_EQ(f.engine->getEpgDetailDataByProxyIndex(-1).toStdString(), "");

    EXPECT_EQ(f.engine->getIntEpgDataByProxyIndex(1, QStringLiteral("EventID")), 12);
    EXPECT_EQ(f.engine->getIntEpgDataByProxyIndex(1, QStringLiteral("StartMJD")), 60000);
    EXPECT_EQ(f.engine->getIntEpgDataByProxyIndex(1, QStringLiteral("StartHH")), 20);
    // An unknown role name or a row out of range gives -1 for numbers and "" for strings.
    EXPECT_EQ(f.engine->getIntEpgDataByProxyIndex(1, QStringLiteral("EndMJD")), -1);
    EXPECT_EQ(f.engine->getIntEpgDataByProxyIndex(9, QStringLiteral("EventID")), -1);
    EXPECT_EQ(f.engine->getStrEpgDataByProxyIndex(1, QStringLiteral("StartDate")).toStdString(), "12/10");
    EXPECT_EQ(f.engine->getStrEpgDataByProxyIndex(1, QStringLiteral("StartTime")).toStdString(), "");

    QSignalSpy jump(f.engine.get(), &ISDBtAppEngine::jumpEpgIndex);
    // The index is passed straight on as the signal's only argument.
    f.engine->setJumpEpgIndex(3);
    ASSERT_EQ(jump.count(), 1);
    EXPECT_EQ(jump.at(0).at(0).toInt(), 3);
}

TEST(Guide, JobResultsStartOrEndTheScreenRefresh)
{
    GuideFixture f;
    QSignalSpy start(f.engine.get(), &ISDBtAppEngine::sendStartEpgRefresh);
    QSignalSpy end(f.engine.get(), &ISDBtAppEngine::sendEndEpgRefresh);
    // In these calls, no update with flag 0 ends the refresh, flag 3 starts one, and an update
    // with flag 0 ends it as well.
    f.engine->onSendEPGUpdateModeComplete(false, 0);
    EXPECT_EQ(end.count(), 1);
    f.engine->onSendEPGUpdateModeComplete(false, 3);
    EXPECT_EQ(start.count(), 1);
    // Updated with nothing new, list and cache alike: nothing to rebuild.
    f.engine->onSendEPGUpdateModeComplete(true, 0);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(end.count(), 2);

    // The rebuild itself answers with the end.
    f.engine->setEpgListUpdate();
    EXPECT_EQ(end.count(), 3);
}

// The refresh's end reads the guide cache (its length and service) while the
// job thread may be refilling it for the next reload: under the list lock.
// (ThreadSanitizer, in scripts/tsan.sh, reports a read without the lock.)
TEST(Guide, TheRefreshEndReadsTheCacheWhileTheJobThreadRefillsIt)
{
    GuideFixture f;
    KvrOzbFSegDBManager* db = KvrOzbFSegDBManager::getInstance();
    QSignalSpy start(f.engine.get(), &ISDBtAppEngine::sendStartEpgRefresh);
    QSignalSpy end(f.engine.get(), &ISDBtAppEngine::sendEndEpgRefresh);
    std::atomic<bool> done{false};
    std::atomic<int> refills{0};
    // This thread stands in for the job thread: it refills the guide cache for CH and SID in a
    // loop until done is set. Its cancel flag is never set.
    std::thread job([&] {
        std::atomic<bool> cancel{false};
        while (!done) {
            db->getEpgItemsFromDB(0, 0, CH, SID, true, cancel);
            ++refills;
        }
    });
    // Ends after both sides have run for a while side by side.
    int ends = 0;
    // The loop runs at least 100 ends and keeps going until the refiller has done 20 refills past
    // its count at the start. This guarantees the two sides actually overlapped.
    for (int begin = refills; ends < 100 || refills < begin + 20; ++ends)
        f.engine->onSendEPGUpdateModeComplete(true, 0);
    done = true;
    job.join();
    // Each (true, 0) completion emits exactly one of start or end, chosen by the cache it reads,
    // so the two counts add up to the calls made.
    EXPECT_EQ(start.count() + end.count(), ends);
}

TEST(Guide, LogoNoticesNeedAPreparedEngineAndANetwork)
{
    GuideFixture f;
    QSignalSpy logo(f.engine.get(), &ISDBtAppEngine::sendChannelLogoUpdated);
    // Network 0 emits nothing. A non-zero network emits once and is passed on as the second
    // argument.
    f.engine->onNotifyLogoImageCreated(CH, 0);
    EXPECT_EQ(logo.count(), 0);
    f.engine->onNotifyLogoImageCreated(CH, 0x7fe0);
    ASSERT_EQ(logo.count(), 1);
    EXPECT_EQ(logo.at(0).at(1).toInt(), 0x7fe0);
    f.engine->setOzbState(ISDBtAppEngine::Preparing);
    f.engine->onNotifyLogoImageCreated(CH, 0x7fe0);
    EXPECT_EQ(logo.count(), 1);

    // Clearing the logos empties the folder, on the shell worker.
    const std::string logoFile = f.root.path("/home/root/isdbt/logo/channel_27.png");
    holvik_test::writeFile(logoFile, "png");
    f.engine->clearStationLogo();
    // The clear only posts work and returns. The worker must be idle before the file's absence
    // means anything.
    ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
    EXPECT_NE(access(logoFile.c_str(), F_OK), 0);

    QSignalSpy updated(f.engine.get(), &ISDBtAppEngine::sendChannelUpdateComplete);
    f.engine->onNotifyChannelListChanged();
    EXPECT_EQ(updated.count(), 1);
    // Row -1 and row 5 are only checked not to fail; no row 5 exists.
    f.engine->onNotifyStationDataChanged(-1);
    f.engine->onNotifyStationDataChanged(5);  // no such row: nothing
}

TEST(Guide, StationLogosAreRequestedForFullSegServicesOnly)
{
    GuideFixture f;
    // Two rows have seg type 0 and one has type 1. Only the two type-0 services are asked about,
    // in row order.
    addChannel(SID, 1, 0);
    addChannel(SID + 1, 1, 1);
    addChannel(SID + 2, 1, 0);
    f.engine->getAllStationInfo();
    // Asked on the player's engine thread.
    ASSERT_TRUE(KvrOzbFSegPlayer::getInstance()->waitEngineIdle(5000));
    const std::vector<std::string> calls = Fixture::playerCalls("getChannelInfo");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find(std::to_string(SID)), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find(std::to_string(SID + 2)), std::string::npos) << calls[1];
}

TEST(Guide, StationListAsksForEveryStationsProgrammeName)
{
    GuideFixture f;
    ListModel* stations = KvrOzbFSegDBManager::getInstance()->getStationListModel(0);
    // Three stations on consecutive channels, each with its own full-seg and one-seg service.
    for (int i = 0; i < 3; ++i) {
        auto rec = std::make_shared<tagDbStationlItem>();
        rec->ChannelNumber = CH + i;
        rec->RemoconID = 1 + i;
        rec->SubChannel = 1;
        rec->DispSubChannel = 1;
        rec->FullSegSID = SID + i;
        rec->OneSegSID = SID + 0x10 + i;
        stations->appendRow(new StationItem(rec));
    }
    // The job logs the station it looks up, once per job.
    auto lookups = [](const std::string& text) {
        // Each occurrence of the mark counts once, since the search resumes one character past the
        // last match.
        const std::string mark = "check seg(FSeg)";
        int n = 0;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            ++n;
        return n;
    };
    StdoutCapture out;
    f.engine->setMainState(QStringLiteral("ISDBtEpgListMain"));
    // Draining after each step means a step's count holds every job that step posted, and nothing
    // from the next step.
    ASSERT_TRUE(f.drained());
    const int none = lookups(out.take());

    StdoutCapture opened;
    f.engine->setMainState(QStringLiteral("ISDBtStationListMain"));
    ASSERT_TRUE(f.drained());
    const int onOpening = lookups(opened.take());

    StdoutCapture minute;
    f.engine->onNotifyCurrStrTimeChanged(QStringLiteral("19:06"));
    ASSERT_TRUE(f.drained());
    const int onMinute = lookups(minute.take());

    StdoutCapture player;
    f.engine->setMainState(QStringLiteral("ISDBtPlayerMain"));
    // On the player screen a new minute asks for no station, unlike the same event on the station
    // list.
    f.engine->onNotifyCurrStrTimeChanged(QStringLiteral("19:07"));
    ASSERT_TRUE(f.drained());
    EXPECT_EQ(none, 0);
    // Every station on opening and again for the new minute.
    EXPECT_EQ(onOpening, 3);
    EXPECT_EQ(onMinute, 3);
    EXPECT_EQ(lookups(player.take()), 0);
}

}  // namespace
