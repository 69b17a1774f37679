// The tuner's decisions, one event at a time. An event about a change that
// does not hold the tuner (the late return of a tune a scan took over, the
// report of a search a tune has replaced) leaves the state as it was and
// ends nothing: a power-off waits for the end of what holds the tuner.

#include "TunerDecisions.h"

#include "DecisionVerdicts.h"

namespace tunerdecision {

namespace {

constexpr auto refuse = &decisiontable::refuse<Decision>;
constexpr auto take = &decisiontable::take<Decision>;

// The tuner is free again after `d`'s change ended with `end`; the request
// kept meanwhile is tuned (`replay`) or dropped.
Decision ended(const State& s, unsigned end, bool replay, const char* why)
{
    Decision d = take(s, why);
    d.next.holder = Holder::None;
    d.actions |= end;
    if (s.buffered) {
        d.next.buffered = false;
        d.actions |= replay ? Replay : Drop;
    }
    return d;
}

Decision asked(const State& s, Change change)
{
    switch (change) {
    case Change::Tune:
        if (s.holder != Holder::None) {
            Decision d = take(s, "tuning is busy: the request is kept");
            d.next.buffered = true;
            d.actions = Buffer;
            return d;
        }
        {
            Decision d = take(s, "the tune goes ahead");
            d.next.holder = Holder::Tune;
            d.actions = Start;
            return d;
        }
    case Change::Search:
        if (s.holder != Holder::None)
            return refuse(s, "a channel change holds the tuner: no search");
        {
            Decision d = take(s, "the search goes ahead");
            d.next.holder = Holder::Search;
            d.actions = Start;
            return d;
        }
    case Change::Scan: {
        // Whatever held the tuner before has been cancelled for it (a
        // search) or gives way to it (a completion due, a tune's return).
        Decision d = take(s, s.holder == Holder::Completion ? "the scan goes ahead: the completion due is cancelled"
                                                           : "the scan goes ahead");
        d.next.holder = Holder::Scan;
        d.actions = Start;
        if (s.buffered) {
            d.next.buffered = false;
            d.actions |= Drop;
        }
        return d;
    }
    }
    return refuse(s, "unknown change");
}

}  // namespace

Decision decide(const State& s, const Event& e)
{
    const Holder h = s.holder;
    switch (e.step) {
    case Step::Asked:
        return asked(s, e.change);
    case Step::Waits: {
        if (e.change != Change::Tune)
            return refuse(s, "only a tune waits behind a search");
        Decision d = take(s, "the tune waits for the search that would not be cancelled");
        if (h == Holder::None)
            d.next.holder = Holder::Search;
        d.next.buffered = true;
        d.actions = Buffer;
        return d;
    }
    case Step::Returned:
        if (e.change == Change::Tune && h == Holder::Tune) {
            // Tuning opens; the change's end is its AV start.
            Decision d = take(s, "the tune is taken: its AV start ends the change");
            d.next.holder = Holder::None;
            return d;
        }
        return refuse(s, "nothing ends with this return");
    case Step::Refused:
        switch (e.change) {
        case Change::Tune:
            if (h != Holder::Tune)
                return refuse(s, "not the tune that holds the tuner");
            return ended(s, EndChange, true, "the tune failed: the change has ended");
        case Change::Search:
            if (h != Holder::Search)
                return refuse(s, "no search holds the tuner");
            return ended(s, EndChange, true, "the search was refused: the change has ended");
        case Change::Scan:
            if (h != Holder::Scan)
                return refuse(s, "not the scan that holds the tuner");
            return ended(s, EndScan, false, "the scan was refused: it has ended");
        }
        break;
    case Step::Cancelled:
        if (e.change != Change::Search || (h != Holder::Search && h != Holder::None))
            return refuse(s, "no search to cancel");
        {
            // Whoever cancelled it tunes, if anyone: the request kept stays.
            Decision d = take(s, "the search is cancelled: the change has ended");
            d.next.holder = Holder::None;
            d.actions = EndChange;
            return d;
        }
    case Step::CancelRefused:
        if (e.change != Change::Search)
            return refuse(s, "only a search's cancel is refused");
        {
            Decision d = take(s, "the search runs on: supervised again");
            if (h == Holder::None)
                d.next.holder = Holder::Search;
            d.actions = Supervise;
            return d;
        }
    case Step::Ended:
        if (e.change == Change::Tune) {
            if (h != Holder::None && h != Holder::Tune)
                return refuse(s, "the report of the tune before what holds the tuner");
            return ended(s, EndChange, true, "the tune's change has ended");
        }
        if (e.change == Change::Search) {
            if (h != Holder::None && h != Holder::Search)
                return refuse(s, "a later change holds the tuner");
            return ended(s, EndChange, true, "the search has ended");
        }
        return refuse(s, "a scan ends by its completion");
    case Step::Moved:
        if (e.change != Change::Search || (h != Holder::None && h != Holder::Search))
            return refuse(s, "no search holds the tuner");
        // The station found is tuned: a request kept behind the search is
        // not the viewer's last word on it.
        return ended(s, EndChange, false, "the search has handed over");
    case Step::CompletionDue:
        if (h != Holder::Scan && h != Holder::Completion)
            return refuse(s, "no scan holds the tuner");
        {
            Decision d = take(s, "the scan has ended: its completion is due");
            d.next.holder = Holder::Completion;
            return d;
        }
    case Step::CompletionRuns: {
        // The completion stores what the scan found and tunes, whatever
        // came between; a tune or a search since keeps the tuner.
        Decision d = take(s, "the scan's completion runs");
        if (h == Holder::Tune || h == Holder::Search) {
            d.actions = Completion;
            return d;
        }
        return ended(s, Completion, false, "the scan's completion runs");
    }
    case Step::Dropped:
        if (e.change == Change::Search) {
            if (h != Holder::None && h != Holder::Search)
                return refuse(s, "no search holds the tuner");
            return ended(s, EndChange, false, "the search ends with the service");
        }
        if (e.change == Change::Scan) {
            if (h != Holder::Completion)
                return refuse(s, "no completion is due");
            return ended(s, 0, false, "the completion due is cancelled");
        }
        return refuse(s, "a tune is not dropped");
    case Step::PowerOff: {
        Decision d = take(s, "the power-off frees the tuner");
        d.next = State();
        return d;
    }
    }
    return refuse(s, "unknown event");
}

const char* name(Holder holder)
{
    static const char* const names[] = {"nothing", "a tune", "a station search", "a scan", "a scan's completion"};
    return names[static_cast<int>(holder)];
}

const char* name(Change change)
{
    static const char* const names[] = {"tune", "station search", "scan"};
    return names[static_cast<int>(change)];
}

const char* name(Step step)
{
    static const char* const names[] = {"asked",     "waits",   "returned",       "refused",
                                        "cancelled", "cancel refused", "ended", "handed over",
                                        "completion due", "completion runs", "dropped", "power-off"};
    return names[static_cast<int>(step)];
}

}  // namespace tunerdecision
