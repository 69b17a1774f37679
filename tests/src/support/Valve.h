#pragma once
// A bound of seconds for a stretch of a test that must not wait on a call it
// holds itself (a call or an event held in the broadcast stand-in). Should
// the stretch wait after all, the valve opens after the bound (it lets the
// held calls go), the stretch ends, and the test fails on close() instead of
// hanging until ctest's timeout.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace holvik_test {

class Valve
{
public:
    Valve(std::function<void()> open, std::chrono::milliseconds bound)
        : m_thread([this, open = std::move(open), bound] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_cv.wait_for(lock, bound, [this] { return m_closed; }))
                  return;
              m_opened = true;
              lock.unlock();
              open();
          })
    {
    }
    ~Valve() { close(); }
    Valve(const Valve&) = delete;
    Valve& operator=(const Valve&) = delete;

    // Whether the bound has run out and the valve let the held calls go.
    bool opened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }

    // Ends the bound; true when the stretch ended before the valve opened.
    bool close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_opened;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
    bool m_opened = false;
    std::thread m_thread;  // last: started once the fields above exist
};

}  // namespace holvik_test
