// The tuner's table, row by row: what holds the tuner, each step of a tune,
// a station search or a scan, and the ends it hands to the power decisions,
// without an engine or a player. The last test plays each change through
// both tables: POWER while it holds the tuner, then its end, and the box
// goes off by that end (not by the power-off's bound).

#include "PowerDecisions.h"
#include "TunerDecisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tunerdecision;

State holding(Holder h, bool buffered = false)
{
    State s;
    s.holder = h;
    s.buffered = buffered;
    return s;
}

struct Row {
    const char* name;
    State state;
    Step step;
    Change change;
    bool taken;
    State next;
    unsigned actions;
};

Row refused(const char* name, const State& s, Step step, Change change)
{
    return {name, s, step, change, false, s, 0u};
}
Row taken(const char* name, const State& s, Step step, Change change, const State& next, unsigned actions = 0)
{
    return {name, s, step, change, true, next, actions};
}

void check(const Row& r)
{
    SCOPED_TRACE(std::string(r.name) + " [" + name(r.state.holder) + (r.state.buffered ? ", kept" : "") + "]");
    const Decision d = decide(r.state, Event::of(r.step, r.change));
    EXPECT_EQ(d.taken, r.taken);
    EXPECT_EQ(d.next.holder, r.next.holder) << name(d.next.holder) << " wanted " << name(r.next.holder);
    EXPECT_EQ(d.next.buffered, r.next.buffered);
    EXPECT_EQ(d.actions, r.actions);
    if (!d.taken) {
        EXPECT_EQ(d.actions, 0u) << "a refusal asks nothing";
    }
}

const State kFree = holding(Holder::None);

// A change asked for: it holds the tuner, or a tune is kept for later.
TEST(TunerDecisions, WhatAChangeAskedForDoes)
{
    const Row rows[] = {
        taken("a tune on a free tuner", kFree, Step::Asked, Change::Tune, holding(Holder::Tune), Start),
        taken("a tune during a tune: kept", holding(Holder::Tune), Step::Asked, Change::Tune,
              holding(Holder::Tune, true), Buffer),
        taken("a tune during a search: kept", holding(Holder::Search), Step::Asked, Change::Tune,
              holding(Holder::Search, true), Buffer),
        taken("a tune during a scan: kept", holding(Holder::Scan), Step::Asked, Change::Tune,
              holding(Holder::Scan, true), Buffer),
        taken("a tune behind a search the player would not cancel", kFree, Step::Waits, Change::Tune,
              holding(Holder::Search, true), Buffer),
        taken("a search on a free tuner", kFree, Step::Asked, Change::Search, holding(Holder::Search), Start),
        refused("a search during a tune", holding(Holder::Tune), Step::Asked, Change::Search),
        refused("a search during a scan's completion", holding(Holder::Completion), Step::Asked, Change::Search),
        taken("a scan on a free tuner", kFree, Step::Asked, Change::Scan, holding(Holder::Scan), Start),
        // A scan asked during the completion due cancels it, and what was
        // kept goes with it.
        taken("a scan during the completion due", holding(Holder::Completion, true), Step::Asked, Change::Scan,
              holding(Holder::Scan), Start | Drop),
        // The tune's late return must not open tuning during the scan.
        taken("a scan while a tune's call is out", holding(Holder::Tune), Step::Asked, Change::Scan,
              holding(Holder::Scan), Start),
    };
    for (const Row& r : rows)
        check(r);
}

// Each end of each change: success, failure, refusal, cancel, its own
// report, and the completion. Only the end of what holds the tuner ends
// anything.
TEST(TunerDecisions, EachEndOfEachChange)
{
    const Row rows[] = {
        // A tune: its return opens tuning, its AV start ends the change.
        taken("a tune returns", holding(Holder::Tune), Step::Returned, Change::Tune, kFree),
        taken("a tune's AV start", kFree, Step::Ended, Change::Tune, kFree, EndChange),
        taken("a tune's AV start, a request kept", holding(Holder::None, true), Step::Ended, Change::Tune, kFree,
              EndChange | Replay),
        taken("a tune fails", holding(Holder::Tune), Step::Refused, Change::Tune, kFree, EndChange),
        taken("a tune fails, a request kept: tuned now", holding(Holder::Tune, true), Step::Refused, Change::Tune,
              kFree, EndChange | Replay),
        refused("a tune's late return during a scan", holding(Holder::Scan), Step::Returned, Change::Tune),
        refused("a tune's late failure during a scan", holding(Holder::Scan), Step::Refused, Change::Tune),
        refused("the AV start of the tune before a search", holding(Holder::Search), Step::Ended, Change::Tune),
        refused("the AV start of the tune before a scan", holding(Holder::Scan), Step::Ended, Change::Tune),
        // A station search.
        taken("a search refused", holding(Holder::Search), Step::Refused, Change::Search, kFree, EndChange),
        taken("a search ends", holding(Holder::Search), Step::Ended, Change::Search, kFree, EndChange),
        taken("a search ends, a request kept: tuned now", holding(Holder::Search, true), Step::Ended, Change::Search,
              kFree, EndChange | Replay),
        taken("a search hands over, a request kept: dropped", holding(Holder::Search, true), Step::Moved,
              Change::Search, kFree, EndChange | Drop),
        taken("a search cancelled: whoever cancelled it tunes", holding(Holder::Search, true), Step::Cancelled,
              Change::Search, holding(Holder::None, true), EndChange),
        taken("a search's cancel refused: supervised again", holding(Holder::Search), Step::CancelRefused,
              Change::Search, holding(Holder::Search), Supervise),
        taken("a search ends with the service", holding(Holder::Search, true), Step::Dropped, Change::Search, kFree,
              EndChange | Drop),
        refused("a search's end while a tune is on its way", holding(Holder::Tune), Step::Ended, Change::Search),
        refused("a search's refusal during a tune", holding(Holder::Tune), Step::Refused, Change::Search),
        // A scan.
        taken("a scan refused", holding(Holder::Scan, true), Step::Refused, Change::Scan, kFree, EndScan | Drop),
        taken("a scan's end reported: its completion is due", holding(Holder::Scan), Step::CompletionDue,
              Change::Scan, holding(Holder::Completion)),
        taken("the completion runs", holding(Holder::Completion), Step::CompletionRuns, Change::Scan, kFree,
              Completion),
        taken("the completion runs before the scan's call returned", holding(Holder::Scan), Step::CompletionRuns,
              Change::Scan, kFree, Completion),
        refused("a scan's refusal once its completion is due", holding(Holder::Completion), Step::Refused,
                Change::Scan),
        refused("a scan's end reported with no scan", holding(Holder::Tune), Step::CompletionDue, Change::Scan),
        taken("the completion due cancelled", holding(Holder::Completion, true), Step::Dropped, Change::Scan, kFree,
              Drop),
        taken("the power-off frees the tuner", holding(Holder::Search, true), Step::PowerOff, Change::Tune, kFree),
    };
    for (const Row& r : rows)
        check(r);
}

// Each change held in the engine, POWER taken while it holds the tuner,
// then its end (success, failure, refusal, or the scan's completion): the
// end the tuner decides on is the one the power-off waits for, and the
// release follows at once. An end that never reached the power decisions
// would leave the box on until the power-off's bound.
TEST(TunerDecisions, EveryEndOfAHeldChangeTakesABoxGoingOffToItsRelease)
{
    struct Stage {
        Step step;
        Change change;
    };
    const struct {
        const char* name;
        Change change;
        // Before POWER (after the change was asked for), and after it.
        std::vector<Stage> before;
        std::vector<Stage> after;
    } cases[] = {
        {"a tune that succeeds", Change::Tune, {}, {{Step::Returned, Change::Tune}, {Step::Ended, Change::Tune}}},
        {"a tune that fails", Change::Tune, {}, {{Step::Refused, Change::Tune}}},
        {"a search that ends", Change::Search, {}, {{Step::Ended, Change::Search}}},
        {"a search that hands over", Change::Search, {}, {{Step::Moved, Change::Search}}},
        {"a search that is refused", Change::Search, {}, {{Step::Refused, Change::Search}}},
        {"a search whose stop is answered", Change::Search, {}, {{Step::Cancelled, Change::Search}}},
        {"a search whose stop is refused, then ends", Change::Search, {},
         {{Step::CancelRefused, Change::Search}, {Step::Ended, Change::Search}}},
        {"a scan that is refused", Change::Scan, {}, {{Step::Refused, Change::Scan}}},
        {"a scan stopped by its quit key", Change::Scan, {},
         {{Step::CompletionDue, Change::Scan}, {Step::CompletionRuns, Change::Scan}}},
        {"a scan that completed", Change::Scan, {{Step::CompletionDue, Change::Scan}},
         {{Step::CompletionRuns, Change::Scan}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State tuner = decide(kFree, Event::of(Step::Asked, c.change)).next;
        for (const Stage& st : c.before)
            tuner = decide(tuner, Event::of(st.step, st.change)).next;
        powerdecision::State power;
        power.power = powerdecision::Power::On;
        power.target = powerdecision::Target::On;
        power.tuner = tuner.holder;
        const powerdecision::Decision key = powerdecision::decide(power, powerdecision::Event::of(powerdecision::Request::Key));
        ASSERT_TRUE(key.taken);
        power = key.next;
        ASSERT_NE(power.off.awaits, powerdecision::Awaits::Release) << "POWER did not wait for the change";
        bool released = false;
        for (const Stage& st : c.after) {
            const Decision d = decide(tuner, Event::of(st.step, st.change));
            tuner = d.next;
            power.tuner = tuner.holder;
            const struct {
                unsigned action;
                powerdecision::End end;
            } ends[] = {{EndChange, powerdecision::End::ChangeEnd},
                        {EndScan, powerdecision::End::ScanEnd},
                        {Completion, powerdecision::End::Completion}};
            for (const auto& e : ends) {
                if (!(d.actions & e.action))
                    continue;
                const powerdecision::Decision p = powerdecision::decide(power, powerdecision::Event::of(e.end));
                if (p.taken) {
                    power = p.next;
                    released = released || (p.actions & powerdecision::StartRelease) != 0;
                }
            }
        }
        EXPECT_TRUE(released) << "the change's end did not lead to the release";
        EXPECT_EQ(power.off.awaits, powerdecision::Awaits::Release);
        EXPECT_EQ(tuner.holder, Holder::None);
    }
}

}  // namespace
