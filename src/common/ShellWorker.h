#pragma once
// The one thread that runs the application's shell commands ("sync",
// "amixer", removals, "reboot"), one at a time in the order they were
// posted, so that the screen thread never waits for one.
//
// Order is the guarantee callers build on: whatever must follow a command
// (a reboot after the sync that makes a reset durable, the answer to the
// launcher's power-down after the power-off's sync) is posted behind it, or
// chained on its result. Results come back as queued calls on the thread of
// the object that asked (normally the screen thread), and are dropped when
// that object is gone. Two kinds of post are merged while they wait, where
// running them once gives the same end: a sync posted right behind another
// that has not started (it flushes what both would), and a new mixer level
// in place of one not yet set (only the last level counts).
//
// Each post keeps the development root in force when it was made (see
// devroot::RootScope): a command never runs below another root, nor on the
// machine, because the root changed before its turn came.

#include <functional>
#include <string>

class QObject;

class ShellWorker {
public:
    // How a command ended. `ran`: the shell was started and reaped (as
    // sutil::RunCmd counts it); `exitStatus`: the command's exit code, -1
    // when it did not run or did not exit normally. For work posted with
    // postWork(), `ran` is true and `exitStatus` is the work's result.
    struct Result {
        bool ran = false;
        int exitStatus = -1;
        bool ok() const { return ran && exitStatus == 0; }
    };
    using Done = std::function<void(const Result&)>;

    static ShellWorker& instance();

    // Runs `command` (through sutil::RunCmd) once everything posted before
    // has run. `done`, when given, is called on `receiver`'s thread with the
    // outcome, unless `receiver` has been deleted by then; post from that
    // thread.
    void post(const std::string& command, QObject* receiver = nullptr, Done done = nullptr);
    // "sync", merged with a sync that waits at the end of the queue: the one
    // that runs starts after every write made before either post.
    void postSync(QObject* receiver = nullptr, Done done = nullptr);
    // A command that sets the level `kind` (the mixer volume): one of the
    // same kind that has not started takes `command` instead, in its place,
    // so a burst of keys leaves one level to set, the last.
    void postLevel(const std::string& kind, const std::string& command);
    // Work other than one command line that must keep its place among the
    // commands (a log export that archives and flushes). `name` is logged.
    void postWork(const char* name, std::function<int()> work, QObject* receiver = nullptr, Done done = nullptr);
    // `done` once everything posted before has run; nothing is run for it.
    void whenIdle(QObject* receiver, std::function<void()> done);

    // Nothing waits and nothing runs.
    bool idle() const;
    // Blocks the caller until idle() or `timeoutMs` passed; idle() at the
    // end. For the end of the process (its last flush) and for tests, never
    // for the screen thread while it serves.
    bool waitIdle(int timeoutMs);

    ShellWorker(const ShellWorker&) = delete;
    ShellWorker& operator=(const ShellWorker&) = delete;

private:
    ShellWorker();
    struct Private;
    Private* d;
};
