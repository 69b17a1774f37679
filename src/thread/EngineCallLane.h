#pragma once
// The engine call lane: a thread that makes the broadcast engine's calls one
// at a time, oldest first, so that no other thread waits while the engine
// works (a board's engine may take seconds in a tune and minutes in a scan).
// Each call is a ticket the lane owns from its post to its result.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// One engine call from its post to its result: what it is, how far it has
// come, what it returned and the cancel that belongs to it. Whoever asks
// about a call asks its ticket; dropping or cancelling one ticket never
// touches another of its kind.
class EngineCall
{
public:
    enum class Kind {
        Create,    // the engine's construction
        Prepare,
        Scan,
        Tune,
        Stop,
        Mode,      // the reception preset (a stop, then the preset)
        Handover,  // a station search, 2-TS or not
        Cancel,    // the cancel of a running scan, beside it
        Setting,   // a setting queued while the lane was busy
        Query,     // a reading for the screen (channel information, time)
        Lists,     // the home list's copies, with the engine's databases closed
        Logos,
        LogCopy,
        Release,
    };
    enum class State {
        Posted,    // waits on the lane
        Started,   // the lane runs it
        Returned,  // its result is in
        Dropped,   // it never ran, or made no engine call after it was dropped
    };
    // The result of a dropped call.
    static constexpr int kDropped = -0x7000;

    EngineCall(Kind kind, const char* name, bool mustReach);
    int id() const { return m_id; }
    Kind kind() const { return m_kind; }
    const char* name() const { return m_name; }
    State state() const { return m_state.load(); }
    bool finished() const { return state() == State::Returned || state() == State::Dropped; }
    // The lane is done with it: it never ran, or its call has returned (a
    // call dropped while it runs is still inside the engine until then).
    bool ended() const { return m_ended.load(); }
    // Its result once it has returned (kDropped when it was dropped).
    int result() const { return m_result.load(); }
    // A call that must reach the engine before a release (a setting the
    // box relies on after a reboot): a power-off does not drop it.
    bool mustReach() const { return m_mustReach; }
    // The engine call it made last (a string of static life), null before
    // its first one. The wrapper's door notes it.
    const char* asked() const { return m_asked.load(); }
    void noteAsked(const char* call) { m_asked.store(call); }
    // The cancel posted for it, once there is one.
    std::shared_ptr<EngineCall> cancel() const;
    void setCancel(std::shared_ptr<EngineCall> cancel);
    // The ticket whose call runs on this thread (null off the lanes).
    static EngineCall* current();

private:
    friend class EngineCallLane;
    const int m_id;
    const Kind m_kind;
    const char* const m_name;
    const bool m_mustReach;
    std::atomic<State> m_state{State::Posted};
    std::atomic<int> m_result{0};
    std::atomic<const char*> m_asked{nullptr};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_cancelMutex;
    std::shared_ptr<EngineCall> m_cancel;
};

using EngineTicket = std::shared_ptr<EngineCall>;

class EngineCallLane
{
public:
    // `done` hears of every ticket once, on the lane's thread (or on the
    // dropping thread for a ticket dropped before it started), when it has
    // returned or been dropped.
    EngineCallLane(const char* name, std::function<void(const EngineTicket&)> done);
    // Lets the running call end and drops the calls not started.
    ~EngineCallLane();
    EngineCallLane(const EngineCallLane&) = delete;
    EngineCallLane& operator=(const EngineCallLane&) = delete;

    // Queues `call` behind the calls queued before; its ticket is returned.
    EngineTicket post(EngineCall::Kind kind, const char* name, std::function<int()> call, bool mustReach = false);
    // Drops `ticket` unless it has returned: a ticket still queued leaves the
    // queue (its call never runs), a running one makes no further engine
    // call. True when it was dropped now.
    bool drop(const EngineTicket& ticket);
    // A power-off: drops every ticket queued or running but those that must
    // reach the engine; how many.
    int dropAllButMustReach();
    // A call runs or waits to run.
    bool busy();
    // The ticket that runs now (null when none).
    EngineTicket running();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // Waits until no call runs or waits; false when `timeoutMs` passed first.
    bool waitIdle(int timeoutMs);

private:
    struct Entry {
        EngineTicket ticket;
        std::function<int()> fn;
    };
    void run();
    void report(const EngineTicket& ticket);

    const std::string m_name;
    const std::function<void(const EngineTicket&)> m_done;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
    EngineTicket m_running;
    bool m_quit = false;
    std::thread m_thread;
};
