// The broadcast stand-in's video errors (a scenario's `video_error` line)
// reach the video-error watchdog through the player, and the watchdog's
// reboot follows, as on a board whose decoder keeps failing.

#include "BroadcastSim.h"
#include "TuningRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

using namespace tuning_test;

namespace {

bool rebootRecorded(TuningRig& rig)
{
    const std::vector<std::string> commands = rig.root.recordedCommands();
    return std::find(commands.begin(), commands.end(), "reboot") != commands.end();
}

TEST(VideoErrorScenario, DecodeErrorsAfterATuneRebootTheBox)
{
    RigOptions options;
    options.scenarioExtra += "video_error 1000 1 7 10\n";
    TuningRig rig(options);
    ASSERT_TRUE(rig.waitForState(ISDBtAppEngine::Prepared));
    // Seven decoding errors a second after every tune, after the tune's own
    // events; they wait until the tune's end has armed the watchdog, which
    // counts from zero: they are this tune's.
    ASSERT_TRUE(bsim::holdEvent(56));
    ASSERT_TRUE(rig.initialScan());
    ASSERT_TRUE(waitUntil([&] { return rig.engine->videoErrorWatchdogActive(); }));
    ASSERT_TRUE(bsim::waitEventHeld(56));
    rig.root.clearRecordedCommands();
    bsim::releaseEvents();
    ASSERT_TRUE(bsim::waitDelivered(56, 7));
    // Every error the player passed on is counted before the window ends,
    // here at once instead of after its 10 s.
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(rebootRecorded(rig));
    rig.engine->checkVideoErrTimerHandler();
    EXPECT_TRUE(waitUntil([&] { return rebootRecorded(rig); }));
}

}  // namespace
