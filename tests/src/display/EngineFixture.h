#pragma once
// The engine alone in a development root of its own, constructed as the
// start-up code does but not started: enough for the features that only talk
// to the settings store, the player wrapper, the DB manager and the job
// thread. The engine builds the process singletons, so each case runs in a
// process of its own (ctest runs every case separately).

#include "BroadcastSim.h"
#include "ISDBtAppEngine.h"
#include "KvrOzbFSegPlayer.h"
#include "ProcessSingletons.h"
#include "ShellWorker.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace engine_test {

// Opens the engine's protected state to the tests.
class TestEngine : public ISDBtAppEngine
{
public:
    using ISDBtAppEngine::ISDBtAppEngine;
    QTimer* timer(const char* name) const { return findChild<QTimer*>(QString::fromLatin1(name)); }
    ISDBtThread* jobThread() const { return m_pJobThread; }
    bool subtitleUpdateEnabled() const { return m_pAudio->captionsEnabled(); }
    // What each channel-information refresh does with the audio label.
    void refreshBilingual() { refreshBilingualWhileUpdatable(); }
    int videoErrCount() const { return m_pDisplay->videoErrors(); }
    int memVideoErrCount() const { return m_pDisplay->memoryErrors(); }
    const QList<tagHdmiResolution>& hdmiList() const { return m_pDisplay->hdmiList(); }
    // The tests put the engine in a player's state by hand, without a
    // power-on: the power is as that state leaves it (a prepared player is
    // a box that is on; the engine asks the power whether it may act).
    void setOzbState(int state)
    {
        setPower(state == Prepared ? Power::On : state == Preparing ? Power::Starting : Power::Off, "test");
    }
};

struct Fixture
{
    // `ini`: lines of the settings file's [General] section.
    explicit Fixture(const std::string& ini = std::string())
    {
        holvik_test::claimProcessSingletons();
        if (!ini.empty())
            holvik_test::writeFile(root.path("/home/root/isdbt/settings.ini"), "[General]\n" + ini);
        qml = std::make_unique<QQmlEngine>();
        engine = std::make_unique<TestEngine>(7, qml.get(), nullptr);
        // The broadcast engine stand-in behind the player wrapper, as the
        // power-on creates it; not prepared, so no event arrives unasked.
        KvrOzbFSegPlayer::getInstance()->initialize();
        bsim::clearCalls();
    }
    ~Fixture()
    {
        engine.reset();
        qml.reset();
        // Two calls inside the engine at once, or one after its release.
        KvrOzbFSegPlayer::getInstance()->waitEngineIdle(20000);
        EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
    }
    // Calls of the broadcast engine whose text starts with `prefix`, once
    // the engine's lanes have run what was posted (settings go there too).
    static std::vector<std::string> playerCalls(const std::string& prefix)
    {
        EXPECT_TRUE(KvrOzbFSegPlayer::getInstance()->waitEngineIdle(20000)) << "engine calls still running";
        std::vector<std::string> out;
        for (const std::string& call : bsim::calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                out.push_back(call);
        return out;
    }
    // Runs of `command` once the shell worker has run what was posted.
    int recorded(const std::string& command) const
    {
        EXPECT_TRUE(ShellWorker::instance().waitIdle(20000)) << "shell commands still running";
        int n = 0;
        for (const std::string& line : root.recordedCommands())
            n += line == command;
        return n;
    }
    holvik_test::TestDevRoot root;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<TestEngine> engine;
};

}  // namespace engine_test
