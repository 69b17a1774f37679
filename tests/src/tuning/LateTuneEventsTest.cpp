// The events of a tune that come after what superseded it (a scan, the next
// tune): the engine had them on their way when it was asked for the next
// call. They end only the call they belong to: a late AV start opens
// nothing during a scan, and a late video output does not end the next
// tune's channel change.

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegPlayer.h"
#include "TuningRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>

using namespace tuning_test;

namespace {

enum EventCode { kAvStart = 48, kVideoOutput = 6 };

// The bound of a wait for one event let go.
constexpr int kEventBoundMs = 10000;

// Counts the player's AV starts as the engine's listener thread reports
// them, so that the test sees one before the screen thread has taken it.
class ChannelChanges
{
public:
    explicit ChannelChanges(KvrOzbFSegPlayer* player)
    {
        m_connection = QObject::connect(player, &KvrOzbFSegPlayer::notifyChannelChanged, [this] { ++m_count; });
    }
    ~ChannelChanges() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    std::atomic<int> m_count{0};
};

// A tune whose `held` event waits in the engine; true once the tune has
// returned and the event is on its way.
bool tuneWithEventHeld(TuningRig& rig, int remoconID, EventCode held)
{
    if (!bsim::holdEvent(held))
        return false;
    const int tunes = rig.playerCalls("setChannel(");
    return rig.engine->changeChannel(remoconID, 1) == 0 &&
           waitUntil([&] { return rig.playerCalls("setChannel(") == tunes + 1 && rig.engine->enableSetChannel(); }) &&
           bsim::waitEventHeld(held);
}

}  // namespace

// The AV start of the tune before an additional scan comes while the scan
// runs, or comes before it and is still queued for the screen when the scan
// is announced: it neither opens tuning nor starts the poll or the
// video-error check while the scan is inside the engine, and the player
// stays scanning.
TEST(LateTuneEvents, ATunesLateAvStartDuringAnAdditionalScanOpensNothing)
{
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    ChannelChanges changes(player);
    RigOptions options;
    options.scenarioExtra += "timing scan_step=100\n";  // the scan takes seconds
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued for the screen before the scan" : "come during the scan");
        QSignalSpy complete(rig.engine.get(), SIGNAL(sendScanComplete()));
        ASSERT_TRUE(tuneWithEventHeld(rig, rig.otherStation(), kAvStart));
        const int taken = bsim::delivered(kAvStart);
        const int scans = rig.playerCalls("search(");
        if (queued) {
            const int before = changes.count();
            bsim::releaseEvents();
            ASSERT_TRUE(waitUntil([&] { return changes.count() == before + 1; }, kEventBoundMs));
            rig.engine->stopVideoErrorWatchdog();
            rig.engine->execAdditionalScan(false);
        } else {
            rig.engine->stopVideoErrorWatchdog();
            rig.engine->execAdditionalScan(false);
            ASSERT_TRUE(rig.waitCalls("search(", scans + 1));
            bsim::releaseEvents();
            ASSERT_TRUE(bsim::waitDelivered(kAvStart, taken + 1, kEventBoundMs));
        }
        ASSERT_TRUE(launcher_test::engineSettled());
        ASSERT_EQ(complete.count(), 0) << "the scan ended before the checks";
        EXPECT_FALSE(rig.engine->enableSetChannel()) << "tuning opened during the scan";
        EXPECT_FALSE(rig.engine->isPolling()) << "the poll started during the scan";
        EXPECT_FALSE(rig.engine->videoErrorWatchdogActive()) << "the video-error check started during the scan";
        EXPECT_EQ(player->getPlayerState(), KvrOzbFSegPlayer::StateScanning);

        // The scan ends, and tunes.
        ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; }));
        ASSERT_TRUE(rig.waitTuned());
    }
}

// The video output of a tune comes only after the next tune has asked the
// engine: it does not end that tune's channel change (which its own video
// output ends, once).
TEST(LateTuneEvents, ATunesLateVideoOutputDoesNotEndTheNextTunesChange)
{
    TuningRig rig;
    ASSERT_TRUE(rig.initialScan());
    QSignalSpy changeEnds(rig.engine.get(), SIGNAL(sendStartEndChannel()));
    ASSERT_TRUE(tuneWithEventHeld(rig, 4, kVideoOutput));
    const int taken = bsim::delivered(kVideoOutput);
    const int tunes = rig.playerCalls("setChannel(");
    ASSERT_EQ(rig.engine->changeChannel(5, 1), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.playerCalls("setChannel(") == tunes + 1 && rig.engine->enableSetChannel(); }));
    ASSERT_TRUE(launcher_test::engineSettled());
    ASSERT_EQ(changeEnds.count(), 0);

    // The first tune's video output, then the second tune's own.
    bsim::releaseEvents();
    ASSERT_TRUE(bsim::waitDelivered(kVideoOutput, taken + 2, kEventBoundMs));
    ASSERT_TRUE(rig.waitTuned());
    EXPECT_EQ(changeEnds.count(), 1) << "the first tune's video output ended the second tune's change";
    EXPECT_EQ(ISDBtDataManager::getInstance()->getCurrRemoconID(), 5);
}
