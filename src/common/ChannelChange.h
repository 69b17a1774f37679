#pragma once
// The channel change: what holds the tuner (nothing, a tune, a station
// search, a scan or a scan's completion) and the one channel request kept
// while it is busy. Its state is written only here, by the tuner's
// decisions (tunerdecision::decide): the engine tells it each step of a
// change and carries out the actions it answers, the ends among them,
// which the power decisions read as the ends a power-off waits for.

#include "TunerDecisions.h"

#include <functional>

// The channel request kept while tuning is busy.
struct ChannelRequest {
    int remoconID = 0;
    int subChannel = 0;
};

// What a step of a change left to its caller: the tuner's actions, and
// whether a power-off took the end it named (the box goes off: the caller
// tunes, polls and shows nothing more).
struct ChangeOutcome {
    unsigned actions = 0;
    bool powerTook = false;
    bool has(unsigned action) const { return (actions & action) != 0; }
};

class ChannelChange
{
public:
    using Request = ChannelRequest;

    // Decides `step` of `change` and keeps the state decided on. With a
    // Buffer action `request` is the one kept (a later one replaces it).
    tunerdecision::Decision step(tunerdecision::Step step, tunerdecision::Change change,
                                 const Request& request = Request());

    tunerdecision::Holder holder() const { return m_state.holder; }
    // Nothing holds the tuner: a tune may go ahead.
    bool open() const { return tunerdecision::tuningOpen(m_state); }
    // A request is kept, and which (the last one kept, once it is not).
    bool buffered() const { return m_state.buffered; }
    Request request() const { return m_request; }

    // The player's report of the change (by a handover or not) that came
    // before the tune's call returned waits for it; taken once.
    void holdReport(bool byHandover);
    bool takeReport(bool* byHandover);

    // What waits for the tune in flight to succeed (dropped if it fails).
    void setAfterTune(std::function<void()> then) { m_afterTune = std::move(then); }
    std::function<void()> takeAfterTune();

    // The next service start tunes the stored channel even when asked to
    // skip it: each power-on's first start.
    bool firstStart() const { return m_firstStart; }
    void serviceStarted() { m_firstStart = false; }

    // The launcher stopped the service: nothing tunes until it starts it.
    bool serviceStopped() const { return m_serviceStopped; }
    void setServiceStopped(bool stopped) { m_serviceStopped = stopped; }

    // A home list's restore runs: another is refused until it has ended.
    bool homeListBusy() const { return m_homeListBusy; }
    void setHomeListBusy(bool busy) { m_homeListBusy = busy; }

    // The power-off's step: nothing holds the tuner, nothing is kept or
    // waits, the next power-on's first start tunes, the service is the
    // next player's to start, and a restore whose end the power-off
    // dropped no longer blocks the next.
    void powerOff();

private:
    tunerdecision::State m_state;
    Request m_request;
    bool m_reportHeld = false;
    bool m_reportByHandover = false;
    std::function<void()> m_afterTune;
    bool m_firstStart = true;
    bool m_serviceStopped = false;
    bool m_homeListBusy = false;
};
