// The station search's wait, supervision and stops.

#include "StationSearch.h"

#include "ISDBtUtil.h"
#include "KelpAppLog.h"

#include <QTimer>

#include <algorithm>

StationSearch::StationSearch(StationSearchHost* host, const StationSearchTimers& timers)
    : m_host(host)
    , m_timers(timers)
{
}

int StationSearch::waitMs(int seconds)
{
    return sutil::SaturateToInt(1000LL * seconds);
}

void StationSearch::weakAnnounced(int searchTime)
{
    if (searchTime > 0 && !m_timers.wait->isActive())
        m_timers.wait->start();
}

bool StationSearch::waiting() const
{
    return m_timers.wait->isActive();
}

void StationSearch::withdraw()
{
    m_available = false;
    if (m_timers.wait->isActive())
        m_timers.wait->stop();
}

void StationSearch::chooseWait(bool afterKeyChange, int searchTime)
{
    if (searchTime != 0)
        m_timers.wait->setInterval(afterKeyChange ? kWaitAfterKeyMs : waitMs(searchTime));
}

void StationSearch::rearmWait(int searchTime, bool weak)
{
    if (searchTime == 0)
        return;
    m_timers.wait->setInterval(waitMs(searchTime));
    if (weak)
        m_timers.wait->start();
}

void StationSearch::supervise()
{
    m_timers.supervision->start(kSupervisionMs);
    m_succeeded = false;
}

void StationSearch::superviseAgain()
{
    m_timers.supervision->start(kRetryMs);
}

void StationSearch::endSupervision()
{
    m_timers.supervision->stop();
}

bool StationSearch::supervising() const
{
    return m_timers.supervision->isActive();
}

int StationSearch::supervisionMs() const
{
    return m_timers.supervision->interval();
}

void StationSearch::channelChanged()
{
    if (m_timers.supervision->isActive())
        m_succeeded = true;
}

void StationSearch::cancelRunning(std::function<void(int)> done)
{
    if (m_stop) {
        LOG_I("[%s] the handover's stop is on its way: its answer is awaited", "cancelRunningHandover");
        m_waiters.push_back({m_stop, std::move(done)});
        return;
    }
    // The player's cancel reports itself as a failed handover; that report is
    // not a search result and must not tune (the caller tunes, if anyone). It
    // comes before the stop's answer, and is hidden until that is taken.
    m_cancelling = true;
    EngineTicket stop;
    const int r = m_host->cancelHandover(&stop);
    if (!stop) {
        m_cancelling = false;
        if (done)
            done(r);
        return;
    }
    if (stop == m_lastStop) {
        // The stop posted before a power-off is still out: its answer is
        // that power-off's, and no one waits for it (its continuation is
        // bound once).
        LOG_I("[%s] the handover's stop of before the power-off is still out", "cancelRunningHandover");
        m_cancelling = false;
        return;
    }
    m_lastStop = stop;
    m_waiters.push_back({stop, std::move(done)});
    m_stop = stop;
    const EngineCall* call = stop.get();
    m_host->whenStopAnswered(stop, [this, call](int result) { takeStop(call, result); });
}

void StationSearch::takeStop(const EngineCall* stop, int result)
{
    if (m_stop.get() == stop)
        m_stop.reset();
    m_cancelling = false;
    // The waiters of this stop, oldest first, each taken from the list as it
    // runs: one that powers off cancels those behind it with the list
    // (callResultsCancelled), and one that posts a stop of its own leaves
    // the waiters of that stop to it.
    for (;;) {
        const auto waiter = std::find_if(m_waiters.begin(), m_waiters.end(),
                                         [stop](const StopWaiter& w) { return w.stop.get() == stop; });
        if (waiter == m_waiters.end())
            return;
        const std::function<void(int)> done = std::move(waiter->done);
        m_waiters.erase(waiter);
        if (done)
            done(result);
    }
}

void StationSearch::callResultsCancelled()
{
    m_stop.reset();
    m_waiters.clear();
    m_cancelling = false;
}

void StationSearch::powerOff()
{
    withdraw();
    m_timers.supervision->stop();
    m_succeeded = false;
    callResultsCancelled();
}
