// The power table, whole: each row a state, an event and the decision it
// must get, without an engine, a player or a launcher.

#include "PowerDecisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace powerdecision;

// Compares all five fields, so two power-offs differing only in `reboot` or `answers` count as
// different states.
bool operator==(const PowerOff& a, const PowerOff& b)
{
    return a.active == b.active && a.awaits == b.awaits && a.save == b.save && a.answers == b.answers &&
           a.reboot == b.reboot;
}

// The state is compared whole, including the nested power-off, so any field a decision wrongly
// changes fails the row.
bool operator==(const State& a, const State& b)
{
    return a.power == b.power && a.target == b.target && a.off == b.off && a.antennaShorted == b.antennaShorted &&
           a.waitingForEngine == b.waitingForEngine && a.scanHoldsPowerKey == b.scanHoldsPowerKey &&
           a.tuner == b.tuner && a.unplugPending == b.unplugPending;
}

std::string describe(const State& s)
{
    // Used in failure messages only. The engine-wait, scan, tuner and unplug fields are not
    // printed, so two states differing only there read the same.
    std::string d = std::string(name(s.power)) + ", going to " + name(s.target);
    if (s.off.active) {
        d += std::string(", going off waiting for ") + name(s.off.awaits) + (s.off.save ? ", stored" : "") +
             (s.off.reboot ? ", reboot" : "") + ", answers " + std::to_string(s.off.answers);
    }
    return d;
}

// The states the rows start from.
State box(Power power, Target target)
{
    // Only power and target are set; every other field keeps whatever State's default construction
    // gives.
    State s;
    s.power = power;
    s.target = target;
    return s;
}
State on()
{
    // A box on and meant to stay on.
    return box(Power::On, Target::On);
}
State off()
{
    // A box off and meant to stay off.
    return box(Power::Off, Target::Off);
}
// A box going off from `power` (which it keeps until its end), waiting for
// `awaits`.
State goingFrom(Power power, Awaits awaits, bool save, int answers, Target target = Target::Off)
{
    State s = box(power, target);
    s.off.active = true;
    s.off.awaits = awaits;
    s.off.save = save;
    s.off.answers = answers;
    // `reboot` is derived from the target, so it is never set by hand. For example,
    // `going(Awaits::Release, false, 0, Target::Reset)` gets `reboot` true; with `Target::On` it
    // stays false.
    s.off.reboot = target == Target::Reset || target == Target::Reboot;
    return s;
}
State going(Awaits awaits, bool save = false, int answers = 0, Target target = Target::Off)
{
    // The common case: going off from On.
    return goingFrom(Power::On, awaits, save, answers, target);
}
State with(State s, bool State::*fact)
{
    // Sets one boolean member through a pointer to member, e.g. `with(on(),
    // &State::antennaShorted)` gives a box on with a shorted antenna.
    s.*fact = true;
    return s;
}
// `s` with `holder` holding the tuner.
State holding(State s, tunerdecision::Holder holder)
{
    // The tuner holder matters for POWER: it decides which end the power-off waits for.
    s.tuner = holder;
    return s;
}
using tunerdecision::Holder;

struct Row {
    const char* name;
    State state;
    Event event;
    bool taken;
    // When taken: the state after it, and what the engine carries out.
    State next;
    // A bit set of the action flags the engine must carry out; 0 means nothing.
    unsigned actions;
    // The number of power-down answers owed. It is checked only when the actions include
    // AnswerPowerDown.
    int answers;
};

// A row refused: the state stays as it was, nothing is carried out.
Row refused(const char* name, const State& s, const Event& e)
{
    // A refused row expects the state back unchanged and no action, which is also what the sweep
    // at the end demands of every refusal.
    return {name, s, e, false, s, 0u, 0};
}
Row taken(const char* name, const State& s, const Event& e, const State& next, unsigned actions = 0, int answers = 0)
{
    // Actions and answers default to 0, so a taken row that only moves the state needs neither.
    return {name, s, e, true, next, actions, answers};
}

void check(const Row& r)
{
    // The trace carries the row's name and starting state into every failure below it.
    SCOPED_TRACE(std::string(r.name) + " [" + describe(r.state) + "]");
    const Decision d = decide(r.state, r.event);
    EXPECT_EQ(d.taken, r.taken);
    EXPECT_TRUE(d.next == r.next) << "next: " << describe(d.next) << "\nwanted: " << describe(r.next);
    EXPECT_EQ(d.actions, r.actions);
    // Rows without AnswerPowerDown leave `answers` at 0 without it being compared against the
    // decision.
    if (d.actions & AnswerPowerDown) {
        EXPECT_EQ(d.answers, r.answers);
    }
}

// A request-kind event, as the engine sends once the key gate has passed POWER; `Input::PowerKey`
// in the gate table is the input kind.
const Event kPowerKey = Event::of(Request::Key);

// What may act in each state: the keys' gate, the touches, the launcher's
// requests, the player's work and the ends a power-off waits for.
TEST(PowerDecisions, WhatMayActInEachState)
{
    const State shorted = with(on(), &State::antennaShorted);
    const State starting = box(Power::Starting, Target::On);
    const State behindEngine = with(starting, &State::waitingForEngine);
    // For inputs, a decision only says whether the input may act: the loop expects no action and
    // an unchanged state for every row, whether allowed or not.
    const struct {
        const char* name;
        State state;
        Input input;
        bool may;
    } rows[] = {
        {"on: POWER", on(), Input::PowerKey, true},
        {"on: a key", on(), Input::Key, true},
        {"on: a touch", on(), Input::Touch, true},
        {"on: the launcher", on(), Input::Launcher, true},
        {"on: work", on(), Input::Work, true},
        {"on: a change's end", on(), Input::ChangeEnd, true},
        {"on: a scan's end", on(), Input::ScanEnd, true},
        {"antenna shorted: a key", shorted, Input::Key, false},
        // Pressed before the short, its release asks again: no click.
        {"antenna shorted: a touch", shorted, Input::Touch, false},
        {"antenna shorted: POWER", shorted, Input::PowerKey, false},
        {"antenna shorted: work", shorted, Input::Work, true},
        {"starting: POWER", starting, Input::PowerKey, false},
        {"starting: a touch", starting, Input::Touch, false},
        {"starting: a key", starting, Input::Key, false},
        {"starting: work", starting, Input::Work, false},
        {"starting behind the engine: POWER", behindEngine, Input::PowerKey, true},
        {"starting behind the engine: a key", behindEngine, Input::Key, false},
        // A touch in POWER's read, a held key's repeats, a launcher request,
        // the engineering overlay's keys: none acts on a box going off.
        {"going off: a touch", going(Awaits::ChangeEnd, true), Input::Touch, false},
        {"going off: a held key", going(Awaits::Release), Input::Key, false},
        {"going off: POWER", going(Awaits::Release), Input::PowerKey, false},
        {"going off: the launcher", going(Awaits::ChangeEnd, true), Input::Launcher, false},
        {"going off: work", going(Awaits::ChangeEnd, true), Input::Work, false},
        {"waiting for a change: its end", going(Awaits::ChangeEnd, true), Input::ChangeEnd, true},
        {"waiting for a change: a scan's end", going(Awaits::ChangeEnd, true), Input::ScanEnd, false},
        {"waiting for a stopped scan: its end", going(Awaits::ScanEnd, true), Input::ScanEnd, true},
        {"waiting for a completion: the scan's end", going(Awaits::Completion, true), Input::ScanEnd, true},
        {"waiting for a completion: a change's end", going(Awaits::Completion, true), Input::ChangeEnd, false},
        {"waiting for the release: a change's end", going(Awaits::Release), Input::ChangeEnd, false},
        {"off: POWER", off(), Input::PowerKey, true},
        {"off: a key", off(), Input::Key, false},
        {"off: a touch", off(), Input::Touch, false},
        {"off: the launcher", off(), Input::Launcher, false},
        {"unpowered: POWER", box(Power::Unpowered, Target::Off), Input::PowerKey, true},
        {"before the start: POWER", box(Power::Boot, Target::On), Input::PowerKey, false},
        {"off, a reset's reboot posted: POWER", box(Power::Off, Target::Reset), Input::PowerKey, false},
        {"off, a reboot posted: POWER", box(Power::Off, Target::Reboot), Input::PowerKey, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Decision d = decide(r.state, Event::of(r.input));
        // Examples: starting refuses POWER but starting behind the engine allows it, and an off
        // box allows only POWER.
        EXPECT_EQ(d.taken, r.may);
        EXPECT_EQ(d.actions, 0u);
        EXPECT_TRUE(d.next == r.state);
    }
}

// What the power state lets the remote keys do, as the key gate reads it.
TEST(PowerDecisions, TheKeyGatesViewOfThePower)
{
    // Only a box starting, on, off or unpowered with no other fact set gets a view other than
    // Busy.
    const State starting = box(Power::Starting, Target::On);
    const struct {
        const char* name;
        State state;
        KeyPower power;
    } rows[] = {
        {"on", on(), KeyPower::On},
        {"on, antenna shorted", with(on(), &State::antennaShorted), KeyPower::Busy},
        {"off", off(), KeyPower::Off},
        {"unpowered", box(Power::Unpowered, Target::Off), KeyPower::Off},
        {"starting", starting, KeyPower::Starting},
        {"starting behind the engine", with(starting, &State::waitingForEngine), KeyPower::StartingBehindEngine},
        {"going off", going(Awaits::ChangeEnd, true), KeyPower::Busy},
        {"going off while starting", goingFrom(Power::Starting, Awaits::Release, false, 1), KeyPower::Busy},
        {"off, the reset's reboot posted", box(Power::Off, Target::Reset), KeyPower::Busy},
        {"before the start", box(Power::Boot, Target::On), KeyPower::Busy},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(static_cast<int>(keyPower(r.state)), static_cast<int>(r.power));
    }
}

// What each request does in each state.
TEST(PowerDecisions, EachRequestDecidesAsWritten)
{
    // Every taken POWER on a box on carries these three bits. StartRelease is added only when
    // nothing holding the tuner has to end first.
    const unsigned keyOff = BeginOff | StopSearch | StopJobThread;
    const State starting = box(Power::Starting, Target::On);
    // A box starting with its target already off: the state an unplug during start leaves behind.
    const State unplugStarting = box(Power::Starting, Target::Off);
    const State behindEngine = with(starting, &State::waitingForEngine);
    // Each row is one state and one event. For example, POWER on a box on with a tune holding the
    // tuner waits for the change's end, storing, with no release yet. The same POWER with nothing
    // holding goes straight to the release. A second power-down while going off only raises the
    // answers owed from 1 to 2.
    const Row rows[] = {
        // POWER.
        // POWER waits for the end of what holds the tuner, its own end.
        taken("POWER during a tune: off after its end", holding(on(), Holder::Tune), kPowerKey,
              holding(going(Awaits::ChangeEnd, true), Holder::Tune), keyOff),
        taken("POWER during a station search: off after its end", holding(on(), Holder::Search), kPowerKey,
              holding(going(Awaits::ChangeEnd, true), Holder::Search), keyOff),
        taken("POWER on a box on, no change: the release at once", on(), kPowerKey, going(Awaits::Release, true),
              keyOff | StartRelease),
        // A scan whose quit key's cancel has returned (POWER is taken)
        // ends by its own completion, which no tune or search sends.
        taken("POWER after a scan's quit key: off after its completion", holding(on(), Holder::Scan), kPowerKey,
              holding(going(Awaits::Completion, true), Holder::Scan), keyOff),
        // The scan ended in the engine, its completion is due: it runs,
        // stores, and the box goes off.
        taken("POWER between a scan's end and its completion", holding(on(), Holder::Completion), kPowerKey,
              holding(going(Awaits::Completion, true), Holder::Completion), keyOff),
        refused("POWER while a scan runs", holding(with(on(), &State::scanHoldsPowerKey), Holder::Scan), kPowerKey),
        taken("POWER on an off box", off(), kPowerKey, box(Power::Starting, Target::On), PowerOnByKey),
        taken("POWER on an unpowered box", box(Power::Unpowered, Target::Off), kPowerKey,
              box(Power::Starting, Target::On), PowerOnByKey),
        // Unplugged while starting, then a POWER refused: the target stays
        // off, so the box goes off once prepared.
        refused("POWER on a starting box unplugged", unplugStarting, kPowerKey),
        refused("POWER on a starting box", starting, kPowerKey),
        taken("POWER on a box starting behind the engine", behindEngine, kPowerKey,
              with(goingFrom(Power::Starting, Awaits::Release, true, 0), &State::waitingForEngine),
              keyOff | StartRelease),
        // POWER during another's power-off is not taken: it does not store
        // the power off.
        refused("POWER during the cable's power-off", going(Awaits::Release), kPowerKey),
        refused("POWER during a power-down's power-off", going(Awaits::Release, false, 1), kPowerKey),
        refused("POWER during a plug's pending power-on", going(Awaits::Release, false, 0, Target::On), kPowerKey),
        refused("POWER during a reset's power-off", going(Awaits::Release, false, 0, Target::Reset), kPowerKey),
        refused("POWER while the reset's reboot is posted", box(Power::Off, Target::Reset), kPowerKey),
        // The launcher's power-down.
        taken("a power-down on a box on", on(), Event::of(Request::PowerDown), going(Awaits::Release, false, 1),
              BeginOff | StartRelease),
        taken("a power-down during POWER's wait for a change: the release starts", going(Awaits::ChangeEnd, true),
              Event::of(Request::PowerDown), going(Awaits::Release, false, 1), StartRelease),
        taken("a second power-down while going off: its own answer", going(Awaits::Release, false, 1),
              Event::of(Request::PowerDown), going(Awaits::Release, false, 2)),
        taken("a power-down on an off box: answered", off(), Event::of(Request::PowerDown), off(), AnswerPowerDown,
              1),
        taken("a power-down ends a plug's pending power-on", going(Awaits::Release, false, 0, Target::On),
              Event::of(Request::PowerDown), going(Awaits::Release, false, 1)),
        taken("a power-down during a reset's power-off", going(Awaits::Release, false, 0, Target::Reset),
              Event::of(Request::PowerDown), going(Awaits::Release, false, 1, Target::Reset)),
        taken("a power-down once the reset's reboot is posted", box(Power::Off, Target::Reset),
              Event::of(Request::PowerDown), box(Power::Off, Target::Reset), AnswerPowerDown, 1),
        taken("a power-down on a starting box: off at once", starting, Event::of(Request::PowerDown),
              goingFrom(Power::Starting, Awaits::Release, false, 1), BeginOff | StartRelease),
        taken("ACC off on a box on", on(), Event::of(Request::AccOff), going(Awaits::Release), BeginOff | StartRelease),
        refused("ACC off on an off box", off(), Event::of(Request::AccOff)),
        // The hot-plug.
        taken("plugged in on an off box", off(), Event::plug(true), box(Power::Starting, Target::On), PowerOnByPlug),
        taken("plugged in again on an off box", off(), Event::plug(false), box(Power::Starting, Target::On),
              PowerOnByPlug),
        taken("plugged in while going off: on again once off", going(Awaits::Release), Event::plug(true),
              going(Awaits::Release, false, 0, Target::On)),
        // The cable never left: a repeated plug-in changes nothing.
        refused("plugged in again while POWER waits for a change", going(Awaits::ChangeEnd, true), Event::plug(false)),
        refused("plugged in again while going off", going(Awaits::Release), Event::plug(false)),
        taken("plugged in while starting unplugged: stays on", unplugStarting, Event::plug(true), starting),
        refused("plugged in on a box on", on(), Event::plug(true)),
        refused("plugged in on an unpowered box", box(Power::Unpowered, Target::Off), Event::plug(true)),
        taken("unplugged after a plug while going off: stays off", going(Awaits::Release, false, 0, Target::On),
              Event::of(Request::Unplug), going(Awaits::Release)),
        taken("unplugged during POWER's wait for a change: the release starts", going(Awaits::ChangeEnd, true),
              Event::of(Request::Unplug), going(Awaits::Release), StartRelease),
        taken("unplugged on a box on", on(), Event::of(Request::Unplug), going(Awaits::Release),
              BeginOff | StartRelease),
        taken("unplugged while starting: off once prepared", starting, Event::of(Request::Unplug), unplugStarting),
        refused("unplugged on an off box", off(), Event::of(Request::Unplug)),
        // The reset and the reboots.
        taken("a reset on a box on", on(), Event::of(Request::FactoryReset),
              going(Awaits::Release, false, 0, Target::Reset), BeginOff | StartRelease),
        taken("a reset during POWER's wait for a change: the release starts", going(Awaits::ChangeEnd, true),
              Event::of(Request::FactoryReset), going(Awaits::Release, false, 0, Target::Reset), StartRelease),
        taken("a reset on an off box: the work at once", off(), Event::of(Request::FactoryReset),
              box(Power::Off, Target::Reset), RunReboot),
        taken("a reboot on a box on", on(), Event::of(Request::Reboot),
              going(Awaits::Release, false, 0, Target::Reboot), BeginOff | StartRelease),
        refused("a reboot during a reset", going(Awaits::Release, false, 0, Target::Reset),
                Event::of(Request::Reboot)),
        refused("plugged in during a reboot's power-off", going(Awaits::Release, false, 0, Target::Reboot),
                Event::plug(true)),
        // A power-on asked by the engine itself.
        taken("a power-on of an off box", off(), Event::of(Request::PowerOn), box(Power::Starting, Target::On),
              PowerOnByPlug),
        taken("a power-on of an off box by the remote", off(), Event::of(Request::PowerOn, true),
              box(Power::Starting, Target::On), PowerOnByKey),
        refused("a power-on of a box going off", going(Awaits::Release), Event::of(Request::PowerOn)),
        refused("a power-on of a box on", on(), Event::of(Request::PowerOn)),
        refused("a power-on once the reset's reboot is posted", box(Power::Off, Target::Reset),
                Event::of(Request::PowerOn)),
        // The engine's own power-offs.
        taken("a power-off storing", on(), Event::of(Request::PowerOff, true), going(Awaits::Release, true),
              BeginOff | StartRelease),
        refused("a power-off on an off box", off(), Event::of(Request::PowerOff)),
        taken("a scan's stop and power-off", on(), Event::of(Request::ScanStop), going(Awaits::ScanEnd, true),
              BeginOff),
        taken("a search's stop and power-off", on(), Event::of(Request::SearchStop), going(Awaits::ChangeEnd, true),
              BeginOff),
    };
    // Each row is checked on its own, and the trace names the failing row.
    for (const Row& r : rows)
        check(r);
}

// What the ends do to the power-off under way: a change's or a scan's end,
// the scan's completion, the deadline, the release's return, the prepared
// event and a reboot that returns.
TEST(PowerDecisions, EachEndDecidesAsWritten)
{
    // The unplug noted while the box was off. The prepared row below keeps the flag in its next
    // state while asking for TakeUnplug.
    const State startingUnplugged = with(box(Power::Starting, Target::On), &State::unplugPending);
    // Examples: a completion stores the scan only when the power-off awaited a completion. A
    // deadline jumps straight to off, adding StartRelease only if the release had not begun. A
    // release returning with the target On starts the box again by plug.
    const Row rows[] = {
        taken("a change's end that POWER waited for", going(Awaits::ChangeEnd, true), Event::of(End::ChangeEnd),
              going(Awaits::Release, true), StartRelease),
        refused("a change's end no power-off waits for", on(), Event::of(End::ChangeEnd)),
        refused("a change's end while the completion is awaited", going(Awaits::Completion, true),
                Event::of(End::ChangeEnd)),
        // The scan's completion runs and stores, then the release.
        taken("the completion POWER waited for", going(Awaits::Completion, true), Event::of(End::Completion),
              going(Awaits::Release, true), StoreScan | StartRelease),
        taken("the completion of a stopped scan: nothing stored", going(Awaits::ScanEnd, true),
              Event::of(End::Completion), going(Awaits::Release, true), StartRelease),
        taken("a scan refused while its completion was awaited", going(Awaits::Completion, true),
              Event::of(End::ScanEnd), going(Awaits::Release, true), StartRelease),
        refused("a completion on a box on", on(), Event::of(End::Completion)),
        // The bound is the request's: the wait for a stuck change ends in
        // the release posted and the power-off's end, at once.
        taken("the deadline while waiting for a change", going(Awaits::ChangeEnd, true), Event::of(End::Deadline),
              off(), StartRelease | FinishUnreleased),
        taken("the deadline while waiting for the completion", going(Awaits::Completion, true),
              Event::of(End::Deadline), off(), StartRelease | FinishUnreleased),
        taken("the deadline while waiting for the release", going(Awaits::Release), Event::of(End::Deadline), off(),
              FinishUnreleased),
        refused("the deadline of no power-off", on(), Event::of(End::Deadline)),
        taken("the release returns", going(Awaits::Release, true), Event::of(End::Released), off(), FinishReleased),
        // Every power-down its own answer, after the power-off's flush.
        taken("the release returns, two power-downs owed", going(Awaits::Release, false, 2),
              Event::of(End::Released), off(), FinishReleased | AnswerPowerDown, 2),
        taken("the release returns, plugged in meanwhile", going(Awaits::Release, false, 0, Target::On),
              Event::of(End::Released), box(Power::Starting, Target::On), FinishReleased | PowerOnByPlug),
        taken("the release returns before a reset", going(Awaits::Release, false, 1, Target::Reset),
              Event::of(End::Released), box(Power::Off, Target::Reset), FinishReleased | AnswerPowerDown | RunReboot,
              1),
        refused("a release's return while waiting for a change", going(Awaits::ChangeEnd, true),
                Event::of(End::Released)),
        refused("a release's return on an off box", off(), Event::of(End::Released)),
        taken("prepared", box(Power::Starting, Target::On), Event::of(End::Prepared), on(), StartService),
        taken("prepared, unplugged meanwhile: off, not stored", box(Power::Starting, Target::Off),
              Event::of(End::Prepared), going(Awaits::Release), BeginOff | StartRelease | TakeUnplug),
        // The cable unplugged while the box was off: the next prepared
        // event takes it, and the box goes off, not stored.
        taken("prepared, unplugged while off: off, not stored", startingUnplugged, Event::of(End::Prepared),
              with(going(Awaits::Release), &State::unplugPending), BeginOff | StartRelease | TakeUnplug),
        refused("prepared while going off", going(Awaits::Release), Event::of(End::Prepared)),
        refused("prepared on an off box", off(), Event::of(End::Prepared)),
        // A reboot that returns: the process goes on powered off.
        taken("the reset's reboot returns", box(Power::Off, Target::Reset), Event::of(End::RebootReturned), off(),
              ForgetReboot),
        taken("a reboot returns", box(Power::Off, Target::Reboot), Event::of(End::RebootReturned), off(),
              ForgetReboot),
        refused("a reboot's return with none posted", off(), Event::of(End::RebootReturned)),
    };
    // Each row is checked on its own, with its name in the trace.
    for (const Row& r : rows)
        check(r);
    // POWER works again after the reboot returned.
    const Decision back = decide(box(Power::Off, Target::Reset), Event::of(End::RebootReturned));
    // After the reboot returns, the next state is a plain off box, and POWER on it yields exactly
    // PowerOnByKey.
    EXPECT_EQ(decide(back.next, kPowerKey).actions, static_cast<unsigned>(PowerOnByKey));
}

// Across every state, target, power-off and event: a refusal leaves the
// state as it was and asks nothing of the engine, an input only answers,
// and a box going to its reboot takes nothing but a power-down.
TEST(PowerDecisions, ARefusalChangesNothingInAnyState)
{
    // Every power and every target is crossed with each power-off variant and every fact
    // combination below.
    const Power powers[] = {Power::Boot, Power::Unpowered, Power::Off, Power::Starting, Power::On};
    const Target targets[] = {Target::On, Target::Off, Target::Reset, Target::Reboot};
    // The first entry is a default-constructed power-off. The loop adds 4 awaits × 2 save × 2
    // answers = 16 active ones, for 17 in all.
    std::vector<PowerOff> offs(1);
    for (Awaits a : {Awaits::ChangeEnd, Awaits::ScanEnd, Awaits::Completion, Awaits::Release})
        for (bool save : {false, true})
            for (int answers : {0, 1}) {
                PowerOff o;
                o.active = true;
                o.awaits = a;
                o.save = save;
                o.answers = answers;
                offs.push_back(o);
            }
    std::vector<Event> events;
    // Covers each Input from 0 up to ScanEnd by casting the index. The loops below do the same for
    // requests and ends.
    for (int i = 0; i <= static_cast<int>(Input::ScanEnd); ++i)
        events.push_back(Event::of(static_cast<Input>(i)));
    for (int i = 0; i <= static_cast<int>(Request::PowerOn); ++i)
        for (bool flag : {false, true}) {
            // Each request is sent twice, with the flag and `changed` both false, then both true.
            Event e = Event::of(static_cast<Request>(i), flag);
            e.changed = flag;
            events.push_back(e);
        }
    for (int i = 0; i <= static_cast<int>(End::RebootReturned); ++i)
        events.push_back(Event::of(static_cast<End>(i)));
    for (Power p : powers)
        for (Target t : targets)
            for (const PowerOff& o : offs)
                for (int facts = 0; facts < 16 * 5; ++facts) {
                    State s = box(p, t);
                    s.off = o;
                    // As in goingFrom, `reboot` is true only for an active power-off whose target
                    // is Reset or Reboot.
                    s.off.reboot = o.active && (t == Target::Reset || t == Target::Reboot);
                    s.antennaShorted = facts & 1;
                    s.waitingForEngine = facts & 2;
                    s.scanHoldsPowerKey = facts & 4;
                    s.unplugPending = facts & 8;
                    s.tuner = static_cast<Holder>(facts / 16);
                    for (const Event& e : events) {
                        const Decision d = decide(s, e);
                        const bool toReboot = t == Target::Reset || t == Target::Reboot;
                        // A refusal, or any input even when allowed, must return the state
                        // unchanged and ask no action of the engine.
                        if (!d.taken || e.kind == Event::Kind::Input) {
                            ASSERT_TRUE(d.next == s) << describe(s) << " kind " << static_cast<int>(e.kind);
                            ASSERT_EQ(d.actions, 0u) << describe(s);
                        }
                        // A box with a Reset or Reboot target refuses every request but a
                        // power-down, in any power state.
                        if (toReboot && e.kind == Event::Kind::Request && e.request != Request::PowerDown) {
                            ASSERT_FALSE(d.taken) << describe(s) << " request " << name(e.request);
                        }
                        // Nothing powers on a box going to its reboot.
                        if (toReboot) {
                            // This holds for ends too: a release returning before a reset gives
                            // RunReboot, never a power-on bit.
                            ASSERT_EQ(d.actions & (PowerOnByKey | PowerOnByPlug), 0u) << describe(s);
                        }
                    }
                }
}

}  // namespace
