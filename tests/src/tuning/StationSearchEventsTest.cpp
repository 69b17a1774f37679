// A station search and the events of the tune before it: the engine may have
// the tune's AV start or video output on its way when the search stops
// playback, and report it during the search, or not at all (the stop ended
// it). Neither ends the search, hides its panel nor switches off its
// supervision; the search's own end, also on the channel it left, ends it;
// and a search the engine says is over at its supervision ends too.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegPlayer.h"
#include "SignalCount.h"
#include "TuningRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tuning_test;

namespace {

// Counts the player's emissions of a signal on the engine's listener
// thread: the test's thread waits for one without running its own events,
// so that the slots queued for the screen thread are still to run. It
// outlives the rig, whose release ends the emissions.
class Emitted
{
public:
    template <typename Signal>
    Emitted(KvrOzbFSegPlayer* player, Signal signal)
    {
        m_connection = QObject::connect(player, signal, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
            m_cv.notify_all();
        });
    }
    ~Emitted() { QObject::disconnect(m_connection); }
    Emitted(const Emitted&) = delete;
    Emitted& operator=(const Emitted&) = delete;

    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    bool waitFor(int count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
    }

private:
    QMetaObject::Connection m_connection;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

enum EventCode { kAvStart = 48, kVideoOutput = 6 };

// The bound of a wait for one event the engine has on its way or is let go.
constexpr int kEventBoundMs = 10000;

// An event code the engine never sends: held, it parks the engine's
// listener thread, so that the events due meanwhile wait behind it and a
// stop still drops them.
constexpr int kParking = 999;

bool parkListener()
{
    return bsim::holdEvent(kParking) && bsim::injectEvent(kParking, 0, 0) && bsim::waitEventHeld(kParking);
}

bool unparkListener()
{
    const int parked = bsim::delivered(kParking);
    bsim::releaseEvents();
    return bsim::waitDelivered(kParking, parked + 1, kEventBoundMs);
}

ISDBtDataManager* data()
{
    return ISDBtDataManager::getInstance();
}

QString screenState(TuningRig& rig)
{
    QObject* screen = rig.engine->qmlChild("playerMain");
    return screen != nullptr ? screen->property("state").toString() : QString();
}

// A channel key after the search has ended tunes, at once: nothing is
// buffered behind a search that still counts as running.
void expectTheNextChannelKeyTunes(TuningRig& rig)
{
    const int remoconID = data()->getCurrRemoconID();
    const int tunes = rig.playerCalls("setChannel(");
    rig.launcher->send("key 14");  // CH_UP
    EXPECT_TRUE(rig.waitCalls("setChannel(", tunes + 1)) << "the key was buffered behind the search";
    EXPECT_TRUE(rig.waitTuned());
    EXPECT_NE(data()->getCurrRemoconID(), remoconID);
    EXPECT_FALSE(rig.engine->bufferedRequest());
}

}  // namespace

// The tune's event is held in the engine until the search has been posted
// and let go while the search's stop is inside the engine (before the
// search's start marks the player), or once the search's start is in the
// engine; or it comes before the search's post and is still queued for the
// screen when the search is announced (the screen thread takes it while the
// search runs). Each time the test waits for that very event to be taken.
// The player reports no video output during the search, the search's panel
// stays, it is still running for the player (and for the keys), and when it
// finds nothing in time its supervision cancels it and tunes the channel
// again.
TEST(StationSearchEvents, TheTunesEventsBeforeASearchLeaveItsPanelAndItsSupervision)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    Emitted videoOutputs(player, &KvrOzbFSegPlayer::notifyVideoOutput);
    RigOptions options;
    options.scenarioExtra += "timing handover=600000\n";  // the search finds nothing by itself
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    enum class Arrives { BeforeTheSearchAsks, AfterTheSearchsStart, QueuedBeforeTheSearch };
    const struct {
        const char* name;
        EventCode held;
        Arrives arrives;
    } cases[] = {
        {"the AV start, let go before the search asks the engine", kAvStart, Arrives::BeforeTheSearchAsks},
        {"the video output, let go before the search asks the engine", kVideoOutput, Arrives::BeforeTheSearchAsks},
        {"the AV start, let go once the search's start is in the engine", kAvStart, Arrives::AfterTheSearchsStart},
        {"the video output, let go once the search's start is in the engine", kVideoOutput,
         Arrives::AfterTheSearchsStart},
        {"the AV start and the video output queued for the screen", kAvStart, Arrives::QueuedBeforeTheSearch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy ended(rig.engine.get(), SIGNAL(sendEndSearch(bool)));
        QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));
        ASSERT_TRUE(bsim::holdEvent(c.held));
        bsim::clearCalls();
        const int target = rig.otherStation();
        ASSERT_EQ(rig.engine->changeChannel(target, 1), 0);
        // The tune has returned (tuning is free again); its event is on
        // its way and waits.
        ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setChannel(") == 1 && rig.engine->enableSetChannel(); }));
        ASSERT_TRUE(bsim::waitEventHeld(c.held));
        ASSERT_TRUE(launcher_test::engineSettled());
        const int taken = bsim::delivered(c.held);
        int videoOutputsBefore = videoOutputs.count();

        switch (c.arrives) {
        case Arrives::BeforeTheSearchAsks:
            bsim::holdNextCall("stop");  // the search's stop of playback, before its start
            rig.engine->execStationSearch();
            ASSERT_TRUE(bsim::waitCallHeld("stop"));
            bsim::releaseEvents();
            ASSERT_TRUE(bsim::waitDelivered(c.held, taken + 1, kEventBoundMs));
            bsim::releaseCalls();
            ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
            break;
        case Arrives::AfterTheSearchsStart:
            rig.engine->execStationSearch();
            ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
            ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
            bsim::releaseEvents();
            ASSERT_TRUE(bsim::waitDelivered(c.held, taken + 1, kEventBoundMs));
            break;
        case Arrives::QueuedBeforeTheSearch:
            bsim::releaseEvents();
            ASSERT_TRUE(videoOutputs.waitFor(videoOutputsBefore + 1, kEventBoundMs))
                << "the tune's events up to its video output are queued";
            videoOutputsBefore = videoOutputs.count();
            rig.engine->execStationSearch();
            break;
        }
        ASSERT_TRUE(launcher_test::engineSettled());

        EXPECT_EQ(videoOutputs.count(), videoOutputsBefore) << "a video output reported during the search";
        EXPECT_EQ(screenState(rig).toStdString(), "RelaySearch") << "the search's panel stays";
        EXPECT_TRUE(player->handoverRunning());
        EXPECT_EQ(player->getPlayerState(), KvrOzbFSegPlayer::StateHandover) << "what the keys are gated by";
        EXPECT_TRUE(rig.engine->handoverTimerActive());
        EXPECT_FALSE(rig.engine->isPolling()) << "the search stopped the poll";
        EXPECT_EQ(ended.count(), 0);
        EXPECT_EQ(stopped.count(), 0);
        EXPECT_EQ(rig.playerCalls("stopHandover"), 0);

        // Nothing found in time: the supervision cancels the search and
        // tunes the channel again.
        rig.engine->expireHandoverTimer();
        ASSERT_TRUE(rig.waitCalls("stopHandover()", 1)) << "the supervision still acts";
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_FALSE(player->handoverRunning());
        EXPECT_EQ(rig.playerCalls("setChannel("), 2);
        EXPECT_TRUE(waitUntil([&] { return screenState(rig) == "Normal"; }));
    }
}

// A station relayed on its own channel: its search ends on the channel it
// left. Started right after a tune whose AV start had not come (the search's
// stop ended that tune's events), its own AV start there is the search's
// end, not that tune's late one: the search ends, on the screen too, and
// the next channel key tunes.
TEST(StationSearchEvents, ASearchThatEndsOnTheChannelItLeftEndsAndTheNextChannelKeyTunes)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    RigOptions options;
    options.scenarioExtra += "station 30 0x7f40 Serra\n"
                             "  relay 30\n"
                             "  service fseg 0xe400 6 61 0x411 0x412 0x401 Serra\n";
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    QSignalSpy ended(rig.engine.get(), SIGNAL(sendEndSearch(bool)));

    ASSERT_TRUE(parkListener());
    const int tunes = rig.playerCalls("setChannel(");
    ASSERT_EQ(rig.engine->changeChannel(6, 1), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setChannel(") == tunes + 1 && rig.engine->enableSetChannel(); }));
    rig.engine->execStationSearch();
    ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
    ASSERT_TRUE(unparkListener());

    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, kEventBoundMs)) << "the search's end was dropped";
    EXPECT_TRUE(ended[0][0].toBool());
    EXPECT_FALSE(player->handoverRunning());
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(data()->getCurrRemoconID(), 6);
    EXPECT_EQ(data()->getCurrChannelNumber(), bsim::channelIndex(30));
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_TRUE(waitUntil([&] { return screenState(rig) == "Normal"; }));
    expectTheNextChannelKeyTunes(rig);
}

// The supervision stops a search that the engine says is no longer running
// (its end never reached the player): the search ends there, on the screen
// too, the channel is tuned again and the next channel key tunes.
TEST(StationSearchEvents, ASearchTheEngineSaysIsOverEndsAtItsSupervision)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    RigOptions options;
    options.scenarioExtra += "timing handover=600000\n";
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    rig.engine->execStationSearch();
    ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
    ASSERT_TRUE(launcher_test::engineSettled());
    QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));
    const int tunes = rig.playerCalls("setChannel(");
    bsim::setResult("stopHandover", -2);

    rig.engine->expireHandoverTimer();
    ASSERT_TRUE(rig.waitCalls("stopHandover()", 1));
    EXPECT_TRUE(waitUntil([&] { return !player->handoverRunning() && stopped.count() == 1; }, kEventBoundMs))
        << "the search stays marked running";
    EXPECT_TRUE(rig.waitCalls("setChannel(", tunes + 1)) << "the channel is tuned again";
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_FALSE(rig.engine->handoverTimerActive());
    EXPECT_TRUE(waitUntil([&] { return screenState(rig) == "Normal"; }));
    bsim::clearResults();
    expectTheNextChannelKeyTunes(rig);
}

// The tune's AV start, held in the engine (on its way, past the search's
// stop) until the search's start is inside and let go when the test says,
// comes during the search before the search has said where it hands over:
// it ends nothing (the panel stays, nothing is taken over). The search's own
// report, its handover channel (32) and then its AV start (48), the order
// the engine keeps after startHandover, ends it: on the relay, or on the
// channel it left, which the tune's AV start named too.
TEST(StationSearchEvents, ATunesLateAvStartDuringTheSearchEndsNothing)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    const int left = bsim::channelIndex(20);
    const struct {
        const char* name;
        int found;
    } cases[] = {
        {"the search finds the relay", bsim::channelIndex(34)},
        {"the search ends on the channel it left", left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RigOptions options;
        options.scenarioExtra += "timing handover=600000\n";  // the search reports only what the test sends
        TuningRig rig(options);
        ASSERT_TRUE(rig.initialScan());
        ASSERT_EQ(rig.engine->changeChannel(4, 1), 0);
        ASSERT_TRUE(waitUntil([] { return data()->getCurrRemoconID() == 4; }));
        ASSERT_TRUE(rig.waitTuned());
        // The tuned channel's AV start has reached the screen, but the
        // engine's listener may not have returned from it yet: its count is
        // taken once the engine is idle, or that return would be counted as
        // the held one's.
        ASSERT_TRUE(bsim::waitIdle());
        QSignalSpy ended(rig.engine.get(), SIGNAL(sendEndSearch(bool)));

        // TV Aurora, on UHF 20: the search starts before its AV start came.
        ASSERT_TRUE(bsim::holdEvent(kAvStart));
        const int avStarts = bsim::delivered(kAvStart);
        const int tunes = rig.playerCalls("setChannel(");
        ASSERT_EQ(rig.engine->changeChannel(1, 1), 0);
        ASSERT_TRUE(
            waitUntil([&] { return rig.playerCalls("setChannel(") == tunes + 1 && rig.engine->enableSetChannel(); }));
        ASSERT_TRUE(bsim::waitEventHeld(kAvStart));
        rig.engine->execStationSearch();
        ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
        ASSERT_TRUE(waitUntil([&] { return player->handoverRunning(); }));
        ASSERT_EQ(bsim::delivered(kAvStart), avStarts);

        bsim::releaseEvents();
        ASSERT_TRUE(bsim::waitDelivered(kAvStart, avStarts + 1, kEventBoundMs));
        ASSERT_TRUE(launcher_test::engineSettled());
        EXPECT_TRUE(player->handoverRunning()) << "the tune's late AV start ended the search";
        EXPECT_EQ(ended.count(), 0);
        EXPECT_EQ(screenState(rig).toStdString(), "RelaySearch");
        EXPECT_EQ(data()->getCurrChannelNumber(), left);

        ASSERT_TRUE(bsim::injectEvent(32, 1, c.found));
        ASSERT_TRUE(bsim::injectEvent(kAvStart, 0, 0, {c.found, 0x7f10, 0xe100, 0, 0, 0, 0}));
        ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, kEventBoundMs)) << "the search's end was dropped";
        EXPECT_TRUE(ended[0][0].toBool());
        ASSERT_TRUE(launcher_test::engineSettled());
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_FALSE(player->handoverRunning());
        EXPECT_EQ(data()->getCurrChannelNumber(), c.found);
        EXPECT_TRUE(waitUntil([&] { return screenState(rig) == "Normal"; }));
        EXPECT_EQ(ended.count(), 1);
    }
}
