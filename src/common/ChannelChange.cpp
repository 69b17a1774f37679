// The channel change's state, moved by the tuner's decisions only.

#include "ChannelChange.h"

#include "KelpAppLog.h"

tunerdecision::Decision ChannelChange::step(tunerdecision::Step step, tunerdecision::Change change,
                                            const Request& request)
{
    // Every step goes through the tuner's table; a refused decision carries the old state as next,
    // so the assignment below leaves it unchanged.
    const tunerdecision::Decision d = tunerdecision::decide(m_state, tunerdecision::Event::of(step, change));
    // Only a change of holder or a refusal is logged; a taken step that keeps the holder logs
    // nothing.
    if (d.taken && d.next.holder != m_state.holder)
        LOG_I("[%s] %s %s: %s -> %s (%s)", "tuner", tunerdecision::name(change), tunerdecision::name(step),
              tunerdecision::name(m_state.holder), tunerdecision::name(d.next.holder), d.why);
    else if (!d.taken)
        LOG_I("[%s] %s %s, %s holds the tuner: %s", "tuner", tunerdecision::name(change), tunerdecision::name(step),
              tunerdecision::name(m_state.holder), d.why);
    m_state = d.next;
    // Without a Buffer action the earlier request stays, so request() may return one from a
    // previous change.
    if (d.actions & tunerdecision::Buffer)
        m_request = request;
    return d;
}

void ChannelChange::holdReport(bool byHandover)
{
    m_reportHeld = true;
    m_reportByHandover = byHandover;
}

bool ChannelChange::takeReport(bool* byHandover)
{
    if (!m_reportHeld)
        return false;
    // Cleared so the report is taken once; a second call returns false and leaves *byHandover
    // untouched.
    m_reportHeld = false;
    *byHandover = m_reportByHandover;
    return true;
}

std::function<void()> ChannelChange::takeAfterTune()
{
    std::function<void()> then = std::move(m_afterTune);
    // Reset explicitly because a moved-from std::function is left in a valid but unspecified
    // state.
    m_afterTune = nullptr;
    return then;
}

void ChannelChange::powerOff()
{
    step(tunerdecision::Step::PowerOff, tunerdecision::Change::Tune);
    m_request = Request();
    m_reportHeld = false;
    m_afterTune = nullptr;
    m_firstStart = true;
    m_serviceStopped = false;
    m_homeListBusy = false;
}
