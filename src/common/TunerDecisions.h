#pragma once
// The tuner's decisions: what holds the tuner (a tune, a station search, a
// scan or a scan's completion, or nothing), what a change asked for does
// there, and what each of its ends (its call's return, a refusal, a
// cancel, its own report) leaves behind. A plain function of the change's
// state, so that every state can be tried without a player; the engine
// carries out the actions it returns, and hands every end it names to the
// power decisions (a power-off may wait for it).

namespace tunerdecision {

// What holds the tuner.
enum class Holder {
    None,
    Tune,        // a tune's call is on its way into the engine
    Search,      // a station search runs (tuning stays closed until its end)
    Scan,        // a scan's call is on its way, or inside the engine
    Completion,  // the scan has ended in the engine; its completion is due
};

// Which kind of change an event is about.
enum class Change { Tune, Search, Scan };

enum class Step {
    Asked,          // the change is asked for
    Waits,          // a tune held behind a search the player would not cancel
    Returned,       // its call returned with success
    Refused,        // its call was refused or failed (or dropped): it never ran, or ended there
    Cancelled,      // the engine's cancel of it was answered with success: it has ended
    CancelRefused,  // the engine's cancel of it was refused: it runs on
    Ended,          // its own end was reported (the tune's AV start, the search's end)
    Moved,          // the search has handed over: the player tunes the channel it found
    CompletionDue,  // the scan's end was reported: its completion is due
    CompletionRuns, // the scan's completion runs now
    Dropped,        // it ends with the service or with a later scan, whatever the engine does
    PowerOff,       // the power-off's release: nothing holds the tuner any more
};

// The change's state, decided on.
struct State {
    Holder holder = Holder::None;
    // A channel request is kept while tuning is busy (a later one replaces it).
    bool buffered = false;
};

struct Event {
    Step step = Step::Asked;
    Change change = Change::Tune;

    static Event of(Step step, Change change)
    {
        Event e;
        e.step = step;
        e.change = change;
        return e;
    }
};

// What the engine carries out.
enum Action : unsigned {
    Start = 1u << 0,       // the change goes ahead: its call is posted
    Buffer = 1u << 1,      // the tune asked for is kept, to be tuned once the tuner is free
    EndChange = 1u << 2,   // the channel change holding the tuner has ended (a power-off may wait for it)
    EndScan = 1u << 3,     // the scan has ended without a completion
    Completion = 1u << 4,  // the scan's completion is the end (a power-off may wait for it)
    Replay = 1u << 5,      // the kept request is tuned now, unless the box goes off
    Drop = 1u << 6,        // the kept request is dropped
    Supervise = 1u << 7,   // the search runs on: its supervision is armed again (60 s)
};

struct Decision {
    // The event changed something, or asked for something to be done.
    bool taken = false;
    State next;
    unsigned actions = 0;
    // Why, for the log (a static text).
    const char* why = "";
};

Decision decide(const State& state, const Event& event);

// Tuning is open: nothing holds the tuner.
inline bool tuningOpen(const State& s)
{
    return s.holder == Holder::None;
}

const char* name(Holder holder);
const char* name(Change change);
const char* name(Step step);

}  // namespace tunerdecision
