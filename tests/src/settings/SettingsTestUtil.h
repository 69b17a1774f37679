#pragma once
// Helpers of the settings tests: what the settings file holds and what the
// broadcast engine stand-in was asked.

#include "BroadcastSim.h"
#include "EngineRig.h"
#include "ImageMakeThread.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellWorker.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace settings_test {

inline int storedValue(launcher_test::EngineRig& rig, const char* key)
{
    // The file is written on the shell worker.
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
    const std::optional<std::string> text = holvik_test::iniValue(rig.root.path("/home/root/isdbt/settings.ini"), key);
    return text ? std::stoi(*text) : -1;
}

// Started, tuned, and the station logos asked for at the start written: the
// logo writer flushes each logo with a sync of its own, on its own thread,
// which no count of syncs and no held sync of a test may take in.
inline bool settledAfterStart(launcher_test::EngineRig& rig)
{
    if (!rig.waitForState(ISDBtAppEngine::Prepared) ||
        !launcher_test::waitUntil([&] { return rig.engine->getStartServiceDone(); }))
        return false;
    ImageMakeThread* logoWriter = KvrOzbFSegPlayer::getInstance()->imageMakeThread();
    return logoWriter != nullptr && launcher_test::waitUntil([&] { return !logoWriter->busy(); }) &&
           launcher_test::engineSettled();
}

inline int playerCalls(const std::string& exact)
{
    int n = 0;
    for (const std::string& c : bsim::calls())
        if (c == exact)
            ++n;
    return n;
}

}  // namespace settings_test
