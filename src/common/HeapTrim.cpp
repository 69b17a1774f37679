// The heap trimmer's thread (HeapTrim.h).
#include "HeapTrim.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace heaptrim {
namespace {

class Trimmer
{
public:
    // Members are built in declaration order and m_thread comes last, so the mutex, condition and
    // flags exist before run() starts; detaching means no join is ever needed.
    Trimmer() : m_thread([this] { run(); }) { m_thread.detach(); }

    void request()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked = true;
        }
        m_cv.notify_all();
    }

    bool waitIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is true as soon as no request waits and no trim runs; false means
        // timeoutMs passed first.
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_asked && !m_running; });
    }

    void setTrim(std::function<void()> trim)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trim = std::move(trim);
    }

private:
    // The process keeps the thread to its end: it only ever waits or trims.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // A request made while a trim ran leaves m_asked set, so this wait returns at once for
            // one more trim; several requests before it wakes are served by one trim.
            m_cv.wait(lock, [this] { return m_asked; });
            m_asked = false;
            m_running = true;
            // The function is copied under the lock and called with it released, so request() and
            // waitIdle() never block for the length of a trim.
            const std::function<void()> trim = m_trim;
            lock.unlock();
            if (trim)
                trim();
            else
                malloc_trim(0);
            lock.lock();
            m_running = false;
            // Wakes waitIdle() callers, which now see both flags clear unless a new request came
            // in meanwhile.
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_asked = false;
    bool m_running = false;
    std::function<void()> m_trim;
    std::thread m_thread;
};

Trimmer& trimmer()
{
    // Never destroyed: its thread may be waiting when the process ends.
    static Trimmer* t = new Trimmer;
    return *t;
}

}  // namespace

void request()
{
    trimmer().request();
}

bool waitIdle(int timeoutMs)
{
    return trimmer().waitIdle(timeoutMs);
}

void setTrimForTest(std::function<void()> trim)
{
    trimmer().setTrim(std::move(trim));
}

}  // namespace heaptrim
