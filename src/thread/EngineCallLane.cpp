/*
 * Runs posted engine calls one at a time, in post order, on the lane's own thread, each behind a
 * shared ticket (EngineCall) that holds its state, result and continuation. post queues a call and
 * wakes the thread. run takes the front call, marks it Started, runs it outside the lock, and
 * stores its result unless it was dropped meanwhile. report then delivers the ticket's
 * continuation and calls the lane's done callback. drop marks a ticket Dropped with kDropped: a
 * queued one leaves the queue and is reported at once, a running one only when its call ends.
 */
#include "EngineCallLane.h"

#include "KelpAppLog.h"

#include <QMetaObject>
#include <QObject>

#include <pthread.h>

#include <chrono>
#include <vector>

namespace {
// The pre-increment makes the first call's id 1.
std::atomic<int> s_nextId{0};
// Set only around entry.fn() in run, so current() is null on any other thread and between calls.
thread_local EngineCall* t_current = nullptr;
}  // namespace

EngineCall::EngineCall(Kind kind, const char* name, bool mustReach)
    : m_id(++s_nextId), m_kind(kind), m_name(name), m_mustReach(mustReach)
{
}

std::shared_ptr<EngineCall> EngineCall::cancel() const
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    return m_cancel;
}

void EngineCall::setCancel(std::shared_ptr<EngineCall> cancel)
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_cancel = std::move(cancel);
}

EngineCall* EngineCall::current()
{
    return t_current;
}

void EngineCall::then(QObject* context, After after)
{
    // The port lives on the context's thread and only deletes itself, so the
    // lane may always post to it; the context, which may go at any time, is
    // looked at there.
    QObject* port = new QObject;
    port->moveToThread(context->thread());
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(m_thenMutex);
        m_context = context;
        m_after = std::move(after);
        m_port = port;
        // If the report came first, deliverThen found no port and only marked the delivery; this
        // call posts the port now.
        deliver = m_delivered;
    }
    if (deliver)
        deliverThen();
}

// Returns whether a continuation was still to run; once m_after is cleared, runThen finds nothing,
// while a port already posted still deletes itself.
bool EngineCall::cancelThen()
{
    std::lock_guard<std::mutex> lock(m_thenMutex);
    const bool pending = static_cast<bool>(m_after);
    m_after = nullptr;
    return pending;
}

bool EngineCall::thenPending() const
{
    std::lock_guard<std::mutex> lock(m_thenMutex);
    return static_cast<bool>(m_after);
}

void EngineCall::runThen()
{
    After after;
    {
        std::lock_guard<std::mutex> lock(m_thenMutex);
        // The continuation is taken only while m_context is non-null, and m_after is cleared
        // either way, so one continuation runs at most once.
        if (m_context)
            after = std::move(m_after);
        m_after = nullptr;
    }
    // Runs outside m_thenMutex, which is not recursive, so the continuation may call then or
    // cancelThen on this ticket.
    if (after)
        after(result());
}

void EngineCall::deliverThen()
{
    QObject* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_thenMutex);
        m_delivered = true;
        port = m_port;
        m_port = nullptr;
    }
    if (port == nullptr)
        return;
    // The ticket rides along: it lives until its continuation has run or
    // been found cancelled.
    std::shared_ptr<EngineCall> self = shared_from_this();
    QMetaObject::invokeMethod(
        port,
        [self, port] {
            self->runThen();
            port->deleteLater();
        },
        Qt::QueuedConnection);
}

EngineCallLane::EngineCallLane(const char* name, std::function<void(const EngineTicket&)> done)
    : m_name(name), m_done(std::move(done))
{
    m_thread = std::thread([this] { run(); });
}

EngineCallLane::~EngineCallLane()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queued calls are discarded unreported; a running call still ends and is reported before
        // join returns, since run looks at m_quit only between calls.
        m_quit = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

EngineTicket EngineCallLane::post(EngineCall::Kind kind, const char* name, std::function<int()> call, bool mustReach)
{
    auto ticket = std::make_shared<EngineCall>(kind, name, mustReach);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(Entry{ticket, std::move(call)});
    }
    m_changed.notify_all();
    return ticket;
}

void EngineCallLane::report(const EngineTicket& ticket)
{
    ticket->deliverThen();
    if (m_done)
        m_done(ticket);
}

bool EngineCallLane::drop(const EngineTicket& ticket)
{
    if (!ticket)
        return false;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a Posted or Started ticket is dropped; a Returned or already Dropped one gives
        // false, so a second drop counts nothing.
        EngineCall::State s = ticket->m_state.load();
        if (s != EngineCall::State::Posted && s != EngineCall::State::Started)
            return false;
        ticket->m_result.store(EngineCall::kDropped);
        ticket->m_state.store(EngineCall::State::Dropped);
        if (s == EngineCall::State::Posted) {
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
                if (it->ticket == ticket) {
                    m_queue.erase(it);
                    break;
                }
            queued = true;
            // A call dropped from the queue never reaches the engine, so it has left it already.
            ticket->m_leftEngine.store(true);
            LOG_W("[%s] %s dropped before it started", m_name.c_str(), ticket->name());
        } else {
            LOG_W("[%s] %s dropped while it runs: it asks the engine nothing more", m_name.c_str(),
                  ticket->name());
        }
    }
    m_changed.notify_all();
    // A running one is reported when its call ends.
    if (queued)
        report(ticket);
    return true;
}

int EngineCallLane::dropAllButMustReach()
{
    std::vector<EngineTicket> tickets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tickets are gathered under the lock and dropped after it because drop takes m_mutex
        // itself; one that returns in between makes drop give false, so n counts only real drops.
        if (m_running && !m_running->mustReach())
            tickets.push_back(m_running);
        for (const Entry& e : m_queue)
            if (!e.ticket->mustReach())
                tickets.push_back(e.ticket);
    }
    int n = 0;
    for (const EngineTicket& t : tickets)
        n += drop(t) ? 1 : 0;
    return n;
}

bool EngineCallLane::busy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running != nullptr || !m_queue.empty();
}

EngineTicket EngineCallLane::running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

bool EngineCallLane::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Gives false on timeout. run notifies only after clearing m_running, which happens after the
    // report, so a true result means every report so far has run.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_running == nullptr && m_queue.empty(); });
}

void EngineCallLane::run()
{
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // m_quit wins over a non-empty queue, so calls still queued at destruction never run.
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        // Dropped tickets leave the queue as they are dropped.
        entry.ticket->m_state.store(EngineCall::State::Started);
        m_running = entry.ticket;
        lock.unlock();
        t_current = entry.ticket.get();
        const int r = entry.fn();
        t_current = nullptr;
        lock.lock();
        // A ticket dropped while it ran stays dropped. The result is in
        // before the state says so.
        if (entry.ticket->m_state.load() == EngineCall::State::Started) {
            entry.ticket->m_result.store(r);
            entry.ticket->m_state.store(EngineCall::State::Returned);
        }
        entry.ticket->m_leftEngine.store(true);
        lock.unlock();
        // Still running for busy() and waitIdle() until its result is on its way.
        report(entry.ticket);
        lock.lock();
        m_running = nullptr;
        m_changed.notify_all();
    }
}
