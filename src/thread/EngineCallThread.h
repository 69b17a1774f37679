#pragma once
// A thread that makes the broadcast engine's calls one at a time, oldest
// first, so that no other thread waits while the engine works: a board's
// engine may take seconds in a tune and minutes in a scan.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class EngineCallThread
{
public:
    explicit EngineCallThread(const char* name);
    // Lets the running call end and drops the calls not started.
    ~EngineCallThread();
    EngineCallThread(const EngineCallThread&) = delete;
    EngineCallThread& operator=(const EngineCallThread&) = delete;

    // Queues `call`, named `name` in the log, behind the calls queued before.
    void post(const char* name, std::function<void()> call);
    // Drops the calls that have not started; returns how many.
    int dropQueued();
    // A call runs or waits to run.
    bool busy();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // Waits until no call runs or waits; false when `timeoutMs` passed first.
    bool waitIdle(int timeoutMs);

private:
    struct Call {
        std::string name;
        std::function<void()> fn;
    };
    void run();

    const std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call> m_queue;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};
