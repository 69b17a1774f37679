// Shell commands off the screen thread: with a "sync" that takes as long as
// the test wants (a board's disk under load), the launcher's alive requests
// and the keys are answered; what relies on a flush (a reboot, the answer
// to the launcher's power-down) still comes after it.

#include "EngineRig.h"
#include "ISDBtDataManager.h"
#include "SettingsTestUtil.h"
#include "ShellGate.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using holvik_test::ShellGate;
using namespace launcher_test;
using settings_test::settledAfterStart;

namespace {

const QString kAlive = "call method_launcher_response_alive(5)";
const QString kPowerDownAnswer = "call method_launcher_response_power_down_control(0)";

// The launcher asks for alive; true when the engine answered in time.
bool answersAlive(EngineRig& rig)
{
    const int before = rig.launcher->count(kAlive);
    rig.launcher->send("alive 5");
    return waitUntil([&] { return rig.launcher->count(kAlive) > before; }, 10000);
}

size_t lastIndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    const auto it = std::find(lines.rbegin(), lines.rend(), line);
    return it == lines.rend() ? std::string::npos : static_cast<size_t>(lines.rend() - it - 1);
}

TEST(ShellCommands, AChannelChangesFlushHoldsNeitherAliveNorKeysAndRunsFirst)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    ShellGate sync(rig.root, "sync");
    rig.root.clearRecordedCommands();
    ISDBtDataManager* settings = ISDBtDataManager::getInstance();
    const int tunes = rig.playerCalls("setChannel(");

    // The screen's second step of a channel key: the tune, whose end stores
    // the channel and flushes it.
    rig.engine->selectNextStation();
    ASSERT_TRUE(sync.waitHeld(1));
    EXPECT_EQ(rig.playerCalls("setChannel("), tunes + 1);

    // While the flush is held the screen thread serves: alive, a key, and a
    // volume key, whose mixer level waits behind the flush.
    EXPECT_TRUE(answersAlive(rig));
    const size_t keys = rig.view->keys.size();
    rig.launcher->send("key 22");
    EXPECT_TRUE(waitUntil([&] { return rig.view->keys.size() > keys; }, 10000));
    const int level = settings->getAudioLevel();
    rig.engine->execChangeAudioLevel(true);
    EXPECT_EQ(settings->getAudioLevel(), level + 1);
    EXPECT_TRUE(answersAlive(rig));
    EXPECT_EQ(sync.released(), 0) << "the screen thread waited for the flush";
    EXPECT_EQ(rig.root.recordedCommands(), std::vector<std::string>{"sync"});

    sync.release(2);
    ASSERT_TRUE(engineSettled());
    const std::string mixer = "amixer sset kvrvol " + std::to_string(settings->getRealAudioLevel(level + 1));
    EXPECT_EQ(rig.root.recordedCommands(), (std::vector<std::string>{"sync", mixer, "sync"}));
    EXPECT_EQ(sync.timedOut(), 0);
}

struct RebootCase {
    const char* name;
    std::function<void(TestEngine*)> trigger;
};

class RebootAfterFlush : public ::testing::TestWithParam<RebootCase>
{
};

TEST_P(RebootAfterFlush, AliveIsAnsweredUntilTheRebootWhichFollowsEveryFlush)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    ShellGate sync(rig.root, "sync");
    rig.root.clearRecordedCommands();

    GetParam().trigger(rig.engine.get());
    ASSERT_TRUE(sync.waitHeld(1));
    EXPECT_TRUE(answersAlive(rig));
    const std::vector<std::string> held = rig.root.recordedCommands();
    EXPECT_EQ(std::count(held.begin(), held.end(), "reboot"), 0) << "rebooted before the flush ended";
    EXPECT_EQ(sync.released(), 0) << "the screen thread waited for the flush";

    sync.release(16);
    // The reboot comes after the release, and after half a second for the
    // HDMI mode change: waited for itself, not for an idle engine.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> commands = rig.root.recordedCommands();
        return std::count(commands.begin(), commands.end(), "reboot") > 0;
    })) << "no reboot";
    ASSERT_TRUE(engineSettled());
    const std::vector<std::string> commands = rig.root.recordedCommands();
    EXPECT_EQ(commands.back(), "reboot");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "reboot"), 1);
    EXPECT_LT(lastIndexOf(commands, "sync"), commands.size() - 1);
    EXPECT_EQ(sync.timedOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ShellCommands, RebootAfterFlush,
    ::testing::Values(RebootCase{"FactoryReset", [](TestEngine* e) { e->execFactoryReset(); }},
                      RebootCase{"HdmiModeChange", [](TestEngine* e) { e->changeHDMIMode(); }}),
    [](const ::testing::TestParamInfo<RebootCase>& i) { return std::string(i.param.name); });

TEST(ShellCommands, AFactoryResetsRemovalsAndFlushesRunInOrderBeforeTheReboot)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    const std::string logo = rig.root.path("/home/root/isdbt/logo/channel_32544.png");
    holvik_test::writeFile(logo, "png");
    ShellGate sync(rig.root, "sync");
    rig.root.clearRecordedCommands();

    rig.engine->execFactoryReset();
    ASSERT_TRUE(sync.waitHeld(1));
    sync.release(16);
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(sync.timedOut(), 0);
    EXPECT_FALSE(std::filesystem::exists(logo)) << "the logos are removed";
    EXPECT_EQ(holvik_test::iniValue(rig.root.path("/home/root/isdbt/settings.ini"), "initialized").value_or(""), "0");
    // The settings' flush, then the lists' removals and their flush, then the
    // reboot: the board starts again on what the reset left on its disk.
    std::vector<std::string> commands = rig.root.recordedCommands();
    commands.erase(std::remove_if(commands.begin(), commands.end(),
                                  [](const std::string& c) { return c.compare(0, 6, "amixer") == 0; }),
                   commands.end());
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands.front(), "sync");
    EXPECT_EQ(commands[commands.size() - 2], "sync");
    EXPECT_EQ(commands.back(), "reboot");
}

TEST(ShellCommands, ThePowerDownIsAnsweredOnceThePowerOffsFlushHasRun)
{
    EngineRig rig;
    ASSERT_TRUE(settledAfterStart(rig));
    ShellGate sync(rig.root, "sync");
    rig.root.clearRecordedCommands();

    rig.launcher->send("powerdown");
    ASSERT_TRUE(sync.waitHeld(1));
    // Powered off while its flush is held (the rig's waitForState() would
    // wait for the flush too).
    ASSERT_TRUE(waitUntil([&] { return rig.engine->getOzbState() == ISDBtAppEngine::Released; }));
    EXPECT_TRUE(answersAlive(rig));
    EXPECT_EQ(rig.launcher->count(kPowerDownAnswer), 0) << "answered before the flush ended";

    sync.release();
    EXPECT_GE(rig.launcher->waitForLine(kPowerDownAnswer), 0);
    EXPECT_EQ(sync.timedOut(), 0);

    // Powered off already: answered at once when nothing waits.
    const int answers = rig.launcher->count(kPowerDownAnswer);
    rig.launcher->send("powerdown");
    EXPECT_TRUE(waitUntil([&] { return rig.launcher->count(kPowerDownAnswer) > answers; }, 10000));
}

}  // namespace
