// A station search and the events of the tune before it: the engine may have
// the tune's AV start or video output on its way when the search stops
// playback, and report it during the search. Neither ends the search, hides
// its panel nor switches off its supervision.

#include "BroadcastSim.h"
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

}  // namespace

// The tune's event is held in the engine across the search's start (the
// listener gets it while the search runs), or comes before the search's post
// and is still queued for the screen when the search is announced (the
// screen thread takes it while the search runs). Either way the search's
// panel stays, it is still running for the player (and for the keys), and
// when it finds nothing in time its supervision cancels it and tunes the
// channel again.
TEST(StationSearchEvents, TheTunesEventsBeforeASearchLeaveItsPanelAndItsSupervision)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    Emitted videoOutputs(player, &KvrOzbFSegPlayer::notifyVideoOutput);
    RigOptions options;
    options.scenarioExtra += "timing handover=600000\n";  // the search finds nothing by itself
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    QObject* screen = rig.engine->qmlChild("playerMain");
    ASSERT_NE(screen, nullptr);
    const struct {
        const char* name;
        EventCode held;
        bool acrossTheSearchsStart;
    } cases[] = {
        {"the AV start held across the search's start", kAvStart, true},
        {"the video output held across the search's start", kVideoOutput, true},
        {"the AV start and the video output queued for the screen", kAvStart, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy ended(rig.engine.get(), SIGNAL(sendEndSearch(bool)));
        QSignalSpy stopped(rig.engine.get(), SIGNAL(sendStopSearch()));
        holvik_test::SignalCount marker(player, &KvrOzbFSegPlayer::notify2TsComparisonStatus);
        const int videoOutputsBefore = videoOutputs.count();
        ASSERT_TRUE(bsim::holdEvent(c.held));
        bsim::clearCalls();
        const int target = rig.otherStation();
        ASSERT_EQ(rig.engine->changeChannel(target, 1), 0);
        // The tune has returned (tuning is free again); its event is on
        // its way and waits.
        ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setChannel(") == 1 && rig.engine->enableSetChannel(); }));
        ASSERT_TRUE(bsim::waitEventHeld(c.held));
        ASSERT_TRUE(launcher_test::engineSettled());

        if (c.acrossTheSearchsStart) {
            rig.engine->execStationSearch();
            ASSERT_TRUE(rig.waitCalls("startHandover(", 1));
            ASSERT_TRUE(launcher_test::engineSettled()) << "the search is in the engine";
            bsim::releaseEvents();
        } else {
            bsim::releaseEvents();
            ASSERT_TRUE(videoOutputs.waitFor(videoOutputsBefore + 1))
                << "the tune's events up to its video output are queued";
            rig.engine->execStationSearch();
        }
        // Every event before it has been taken once this one has.
        ASSERT_TRUE(bsim::injectEvent(61, 0, 0));
        ASSERT_TRUE(waitUntil([&] { return marker.count() == 1; }));
        ASSERT_TRUE(launcher_test::engineSettled());

        EXPECT_EQ(screen->property("state").toString().toStdString(), "RelaySearch") << "the search's panel stays";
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
        EXPECT_TRUE(waitUntil([&] { return screen->property("state").toString() == "Normal"; }));
    }
}
