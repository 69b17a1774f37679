#pragma once
// A recording stand-in for one command (sync, amixer, reboot) in a test's
// development root that, after noting its command line, waits until the
// test lets it go: a command held as long as a board's slow disk or mixer
// holds it. A command that has no stand-in in the root (rm, mkdir) is run
// as the machine's own once let go, below the root as always. Each run takes one release; a release given before a run starts
// is kept for it. A run that is never let go ends by itself after
// kGiveUpSeconds and says so (timedOut()), and the runs after it no longer
// wait, so that a test whose screen thread waits for the command fails by
// that bound instead of hanging.
//
// A run that starts waiting also says so through a second pipe, so that a
// test waits for it on that event (waitHeld), from the screen thread, whose
// events are processed meanwhile, or from a thread of its own, which lets
// the runs go while the screen thread is busy (a disk behind the program's
// end).
//
// Declare it after the TestDevRoot it belongs to; its end lets every run go
// and puts the plain recording stand-in back.

#include "TestDevRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace holvik_test {

class ShellGate {
public:
    static constexpr int kGiveUpSeconds = 20;

    ShellGate(const TestDevRoot& root, const std::string& command)
        : m_root(root.root())
        , m_command(command)
        , m_fifo(m_root + "/gate-" + command)
        , m_log(m_root + "/gate-" + command + ".log")
        , m_started(m_fifo + ".started")
    {
        ::unlink(m_log.c_str());
        if (mkfifo(m_fifo.c_str(), 0600) != 0)
            fail("mkfifo " + m_fifo);
        if (mkfifo(m_started.c_str(), 0600) != 0)
            fail("mkfifo " + m_started);
        // Reader and writer at once: neither the stand-in's open nor this
        // one waits for the other side.
        m_fd = ::open(m_fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            fail("open " + m_fifo);
        m_startedFd = ::open(m_started.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_startedFd < 0)
            fail("open " + m_started);
        const std::string script = m_root + "/bin/" + command;
        m_hasStandIn = access(script.c_str(), X_OK) == 0;
        std::string then;
        if (m_hasStandIn)
            m_plain = readFile(script);
        else
            then = "exec " + machineCommand(command) + " \"$@\"\n";
        writeFile(script + ".gate",
                  "#!/bin/sh\n"
                  "here=${0%/*}/..\n"
                  "echo \"${0##*/}${*:+ $*}\" >> \"$here/recorded-commands.log\"\n"
                  "gate=\"$here/gate-" + command + "\"\n"
                  "[ -p \"$gate\" ] || exit 0\n"
                  // Once a run was given up on the test has failed: the
                  // runs after it pass, so that it ends soon.
                  "grep -qx 'timed out' \"$gate.log\" 2>/dev/null && exit 0\n"
                  "echo held >> \"$gate.log\"\n"
                  // After the log: a waiter woken by it finds the run counted.
                  "[ -p \"$gate.started\" ] && echo held > \"$gate.started\"\n"
                  "if timeout " + std::to_string(kGiveUpSeconds) +
                      " sh -c 'read -r line < \"$1\"' sh \"$gate\"; then\n"
                  "  echo released >> \"$gate.log\"\n"
                  "else\n"
                  "  echo 'timed out' >> \"$gate.log\"\n"
                  "fi\n" + then);
        if (chmod((script + ".gate").c_str(), 0755) != 0 || rename((script + ".gate").c_str(), script.c_str()) != 0)
            fail("cannot install the gate for " + command);
    }

    ~ShellGate()
    {
        // New runs pass, running ones are let go (or see the end of input).
        ::unlink(m_fifo.c_str());
        ::unlink(m_started.c_str());
        release(64);
        ::close(m_fd);
        ::close(m_startedFd);
        const std::string script = m_root + "/bin/" + m_command;
        if (!m_hasStandIn) {
            ::unlink(script.c_str());
            return;
        }
        writeFile(script + ".plain", m_plain);
        chmod((script + ".plain").c_str(), 0755);
        rename((script + ".plain").c_str(), script.c_str());
    }

    ShellGate(const ShellGate&) = delete;
    ShellGate& operator=(const ShellGate&) = delete;

    // Runs that have started waiting, ever.
    int held() const { return count("held"); }
    int released() const { return count("released"); }
    // Runs that nobody let go within kGiveUpSeconds.
    int timedOut() const { return count("timed out"); }
    // Waits until `n` runs have started waiting, at most `timeoutMs`, woken
    // by each run that starts. On the application's thread its events are
    // processed meanwhile (the command may be posted by them); on another
    // thread the caller just waits. One waiter at a time; false on timeout or
    // once stopWaiting() was called.
    bool waitHeld(int n, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        QCoreApplication* app = QCoreApplication::instance();
        const bool screen = app != nullptr && app->thread() == QThread::currentThread();
        for (;;) {
            drainStarted();
            if (m_stopped.load())
                return false;
            if (held() >= n)
                return true;
            if (deadline.hasExpired())
                return false;
            if (screen)
                waitStartedProcessingEvents(deadline);
            else
                waitStarted(deadline);
        }
    }
    // Ends a waitHeld() of another thread (the test is over), now and later.
    void stopWaiting()
    {
        m_stopped = true;
        if (::write(m_startedFd, "\n", 1) != 1)
            fail("cannot wake the waiter of " + m_command);
    }
    void release(int n = 1)
    {
        const std::string lines(static_cast<size_t>(n), '\n');
        if (::write(m_fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            fail("cannot release " + m_command);
    }

private:
    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "ShellGate: %s\n", what.c_str());
        std::abort();
    }
    // The machine's own `command`: the first on the search path outside
    // the root's stand-ins.
    std::string machineCommand(const std::string& command) const
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos)
                end = dirs.size();
            const std::string dir = dirs.substr(at, end - at);
            at = end + 1;
            if (dir.empty() || dir == m_root + "/bin")
                continue;
            const std::string candidate = dir + "/" + command;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        fail("no " + command + " on the search path");
    }
    // Takes what the runs said on the pipe: the log holds the count.
    void drainStarted()
    {
        char buffer[256];
        while (::read(m_startedFd, buffer, sizeof buffer) > 0) {
        }
    }
    void waitStarted(const QDeadlineTimer& deadline)
    {
        pollfd p = {m_startedFd, POLLIN, 0};
        const int ms = static_cast<int>(qMin<qint64>(deadline.remainingTime(), 60000));
        if (::poll(&p, 1, ms) < 0 && errno != EINTR)
            fail("poll " + m_started);
    }
    void waitStartedProcessingEvents(const QDeadlineTimer& deadline)
    {
        QEventLoop loop;
        QSocketNotifier started(m_startedFd, QSocketNotifier::Read);
        QObject::connect(&started, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    int count(const std::string& word) const
    {
        const std::string text = readFile(m_log);
        int n = 0;
        for (size_t at = 0; (at = text.find(word + "\n", at)) != std::string::npos; at += word.size())
            if (at == 0 || text[at - 1] == '\n')
                ++n;
        return n;
    }

    std::string m_root;
    std::string m_command;
    std::string m_fifo;
    std::string m_log;
    std::string m_plain;
    std::string m_started;
    bool m_hasStandIn = true;
    int m_fd = -1;
    int m_startedFd = -1;
    std::atomic<bool> m_stopped{false};
};

}  // namespace holvik_test
