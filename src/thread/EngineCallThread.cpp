/*
 * Runs posted calls on one worker thread, oldest first. post() appends under the mutex and wakes
 * run(), which takes the front call, drops the lock while it runs and then notifies waiters.
 * busy() and waitIdle() read the same flag and queue, so a call counts as pending from its post
 * until it has returned.
 */
#include "EngineCallThread.h"

#include "KelpAppLog.h"

#include <pthread.h>

#include <chrono>

EngineCallThread::EngineCallThread(const char* name) : m_name(name)
{
    m_thread = std::thread([this] { run(); });
}

EngineCallThread::~EngineCallThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        // Calls not yet started are dropped, so run() returns at its next wait; a call already
        // running finishes first, since join() waits for it.
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void EngineCallThread::post(const char* name, std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(Call{name, std::move(call)});
    }
    m_changed.notify_all();
}

int EngineCallThread::dropQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int n = static_cast<int>(m_queue.size());
    for (const Call& c : m_queue)
        LOG_W("[%s] %s dropped before it started", m_name.c_str(), c.name.c_str());
    m_queue.clear();
    // Wakes waitIdle(), which may now hold if no call runs.
    m_changed.notify_all();
    return n;
}

bool EngineCallThread::busy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || !m_queue.empty();
}

bool EngineCallThread::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return !m_running && m_queue.empty(); });
}

void EngineCallThread::run()
{
    // Thread names are limited to 15 characters plus the terminator, so longer names are cut.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        Call call = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before the lock is released, so busy() never sees an empty queue with a false flag
        // between the pop and the call.
        m_running = true;
        lock.unlock();
        call.fn();
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
