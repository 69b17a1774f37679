#pragma once
// The engine call lane: a thread that makes the broadcast engine's calls one
// at a time, oldest first, so that no other thread waits while the engine
// works (a board's engine may take seconds in a tune and minutes in a scan).
// Each call is a ticket the lane owns from its post to its result, and
// carries what follows it (its continuation) to the thread that waits for it.

#include <QPointer>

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
//
// What follows a call is bound to its ticket (then()): a continuation that
// runs on the thread of its context (the screen's) with the call's result,
// once the call has returned or been dropped, exactly once, or never when
// it is cancelled first (a power-off cancels the continuations of the calls
// it ends) or its context is gone.
class EngineCall : public std::enable_shared_from_this<EngineCall>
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
        Cancel,    // the cancel of a running scan or station search, beside it
        Setting,   // a setting (audio, captions, picture, back search)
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
    // How far a call has come in the engine, as the door notes it: the
    // phases a cancel tells apart.
    enum class Phase {
        NotAsked,          // it has asked the engine nothing yet
        Asked,             // an engine call other than those below
        Searching,         // a scan's search
        StartingHandover,  // a station search's start (2-TS or not)
    };
    // The result of a dropped call.
    static constexpr int kDropped = -0x7000;

    EngineCall(Kind kind, const char* name, bool mustReach);
    int id() const { return m_id; }
    Kind kind() const { return m_kind; }
    const char* name() const { return m_name; }
    State state() const { return m_state.load(); }
    // Its result() is final: it has returned, or it was dropped (a call
    // dropped while it runs may still be inside the engine: leftEngine()).
    bool hasResult() const { return state() == State::Returned || state() == State::Dropped; }
    // Nothing of it is inside the engine, nor ever will be: it never ran,
    // or its call has returned (a call dropped while it runs is still
    // inside the engine until then).
    bool leftEngine() const { return m_leftEngine.load(); }
    // Its result once it has returned (kDropped when it was dropped).
    int result() const { return m_result.load(); }
    // A call that must reach the engine before a release (a setting the
    // box relies on after a reboot): a power-off does not drop it.
    bool mustReach() const { return m_mustReach; }
    // The engine call it made last (a string of static life, for the logs),
    // null before its first one, and its phase. The wrapper's door notes
    // both.
    const char* asked() const { return m_asked.load(); }
    Phase phase() const { return m_phase.load(); }
    void noteAsked(const char* call, Phase phase)
    {
        m_asked.store(call);
        m_phase.store(phase);
    }
    // The cancel posted for it, once there is one.
    std::shared_ptr<EngineCall> cancel() const;
    void setCancel(std::shared_ptr<EngineCall> cancel);
    // The ticket whose call runs on this thread (null off the lanes).
    static EngineCall* current();

    using After = std::function<void(int result)>;
    // Binds the call's continuation (once per ticket): queued to `context`'s
    // thread when the call ends, or at once if it has ended already.
    void then(QObject* context, After after);
    // The continuation will not run; true when it was still to run.
    bool cancelThen();
    // Runs the continuation now if it is still to run (on its context's
    // thread: a call dropped there need not wait for its queued delivery).
    void runThen();
    // A continuation is bound and has neither run nor been cancelled.
    bool thenPending() const;

private:
    friend class EngineCallLane;
    // The lane is done with the ticket: its continuation is queued.
    void deliverThen();
    const int m_id;
    const Kind m_kind;
    const char* const m_name;
    const bool m_mustReach;
    std::atomic<State> m_state{State::Posted};
    std::atomic<int> m_result{0};
    std::atomic<const char*> m_asked{nullptr};
    std::atomic<Phase> m_phase{Phase::NotAsked};
    std::atomic<bool> m_leftEngine{false};
    mutable std::mutex m_cancelMutex;
    std::shared_ptr<EngineCall> m_cancel;
    // The continuation, under its own lock.
    mutable std::mutex m_thenMutex;
    QPointer<QObject> m_context;
    After m_after;
    QObject* m_port = nullptr;  // where the continuation is posted, until it is
    bool m_delivered = false;  // the lane is done: a continuation bound now is queued at once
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
