// The shell worker: commands run one at a time in the order posted while
// the posting thread goes on; what waits is merged only where running it
// once gives the same end; results reach the asker's thread, and no one
// whose receiver is gone; each command runs below the development root it
// was posted under.

#include "EventWait.h"
#include "ShellGate.h"
#include "ShellWorker.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

using holvik_test::ShellGate;
using holvik_test::TestDevRoot;

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "app_shell_worker_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

constexpr int kWaitMs = 20000;

// Idle, and the results sent have been taken.
bool settled()
{
    return holvik_test::runEventsUntil([] {
        if (!ShellWorker::instance().idle())
            return false;
        QCoreApplication::sendPostedEvents();
        return ShellWorker::instance().idle();
    }, kWaitMs);
}

TEST(ShellWorker, RunsInPostOrderAndMergesOnlyWhatWaits)
{
    app();
    TestDevRoot root;
    ShellGate gate(root, "sync");
    QObject receiver;
    std::vector<std::string> results;
    const auto note = [&](const std::string& what) {
        return [&results, what](const ShellWorker::Result& r) {
            results.push_back(what + (r.ran ? " ran " : " failed ") + std::to_string(r.exitStatus));
        };
    };
    ShellWorker& shell = ShellWorker::instance();

    shell.postSync(&receiver, note("first sync"));
    ASSERT_TRUE(gate.waitHeld(1));
    // The first sync is running: everything below waits behind it.
    shell.postLevel("kvrvol", "amixer sset kvrvol 101");
    shell.postLevel("kvrvol", "amixer sset kvrvol 203");
    shell.postSync(&receiver, note("second sync"));
    shell.postSync(&receiver, note("third sync"));  // right behind the second: one run serves both
    shell.postWork("work", [] { return 7; }, &receiver, note("work"));
    shell.postSync(&receiver, note("fourth sync"));  // work between: a run of its own
    shell.post("reboot", &receiver, note("reboot"));
    // A level not yet set takes the newest value in its place, ahead of the
    // syncs posted after it: only the last level of a burst reaches the mixer.
    shell.postLevel("kvrvol", "amixer sset kvrvol 255");
    shell.post("exit 3", &receiver, note("exit 3"));

    // The posting thread went on; its event loop runs while the sync is held.
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    EXPECT_TRUE(holvik_test::runEventsUntil([&] { return timerFired; }, kWaitMs));
    EXPECT_FALSE(shell.idle());
    EXPECT_FALSE(shell.waitIdle(50)) << "a held command keeps the worker busy";
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(root.recordedCommands(), std::vector<std::string>{"sync"});

    gate.release(3);
    ASSERT_TRUE(settled());
    EXPECT_EQ(root.recordedCommands(),
              (std::vector<std::string>{"sync", "amixer sset kvrvol 255", "sync", "sync", "reboot"}));
    EXPECT_EQ(results, (std::vector<std::string>{"first sync ran 0", "second sync ran 0", "third sync ran 0",
                                                 "work ran 7", "fourth sync ran 0", "reboot ran 0",
                                                 "exit 3 ran 3"}));
    EXPECT_EQ(gate.released(), 3);
    EXPECT_EQ(gate.timedOut(), 0);
}

TEST(ShellWorker, AResultGoesToItsReceiversThreadAndNotToAReceiverGone)
{
    app();
    TestDevRoot root;
    ShellGate gate(root, "sync");
    ShellWorker& shell = ShellWorker::instance();

    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    shell.postSync(gone.get(), [&](const ShellWorker::Result&) { goneCalled = true; });
    ASSERT_TRUE(gate.waitHeld(1));

    // A receiver of another thread, which posts for itself.
    QThread other;
    other.start();
    auto onOther = std::make_unique<QObject>();
    onOther->moveToThread(&other);
    // Shared by value with the other thread: nothing it runs reads this
    // thread's stack.
    auto calledOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    auto posted = std::make_shared<std::atomic<bool>>(false);
    QObject* receiver = onOther.get();
    QMetaObject::invokeMethod(receiver, [receiver, calledOn, posted] {
        ShellWorker::instance().whenIdle(receiver, [calledOn] { *calledOn = QThread::currentThread(); });
        *posted = true;
    }, Qt::QueuedConnection);
    ASSERT_TRUE(holvik_test::runEventsUntil([&] { return posted->load(); }, kWaitMs));

    QObject here;
    QThread* hereCalledOn = nullptr;
    shell.postSync(&here, [&](const ShellWorker::Result&) { hereCalledOn = QThread::currentThread(); });

    gone.reset();
    gate.release(2);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(holvik_test::runEventsUntil([&] { return calledOn->load() != nullptr; }, kWaitMs));
    EXPECT_EQ(calledOn->load(), &other);
    EXPECT_EQ(hereCalledOn, QThread::currentThread());
    EXPECT_FALSE(goneCalled);
    other.quit();
    other.wait();
    onOther.reset();
}

TEST(ShellWorker, ACommandRunsBelowTheRootItWasPostedUnder)
{
    app();
    ShellWorker& shell = ShellWorker::instance();
    TestDevRoot first;
    ShellGate gate(first, "sync");
    shell.postSync();
    ASSERT_TRUE(gate.waitHeld(1));
    shell.post("reboot");
    shell.post("amixer sset kvrvol 0");
    {
        // The next root (a next test's) comes before the commands have run.
        TestDevRoot second;
        gate.release();
        ASSERT_TRUE(shell.waitIdle(20000));
        EXPECT_TRUE(second.recordedCommands().empty());
    }
    EXPECT_EQ(first.recordedCommands(), (std::vector<std::string>{"sync", "reboot", "amixer sset kvrvol 0"}));

    // A root that has gone runs nothing of what was posted under it: its
    // stand-ins went with it, and the machine's own commands must not take
    // their place. (The command is harmless: were the guard gone, this test
    // would fail, not reboot the machine.)
    shell.postSync();
    ASSERT_TRUE(gate.waitHeld(2));
    const std::string ran = first.root() + "/ran.txt";
    {
        TestDevRoot gone;
        shell.post("echo ran > " + ran);
    }
    gate.release();
    ASSERT_TRUE(shell.waitIdle(20000));
    EXPECT_FALSE(std::ifstream(ran).good());
    EXPECT_EQ(first.recordedCommands(), (std::vector<std::string>{"sync", "reboot", "amixer sset kvrvol 0", "sync"}));
}

}  // namespace
