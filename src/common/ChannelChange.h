#pragma once
// The channel change: what holds the tuner (nothing, a tune, a station
// search, a scan or a scan's completion) and the one channel request kept
// while it is busy. Its state is written only here, by the tuner's
// decisions (tunerdecision::decide): the engine tells it each step of a
// change and carries out the actions it answers, the ends among them,
// which the power decisions read as the ends a power-off waits for.

#include "TunerDecisions.h"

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

    // The power-off's step: nothing holds the tuner, nothing is kept.
    void powerOff();

private:
    tunerdecision::State m_state;
    Request m_request;
};
