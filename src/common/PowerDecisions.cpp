// The power decisions, one event at a time: a refusal leaves the state as
// it was, whatever the request would have asked.

#include "PowerDecisions.h"

#include "DecisionVerdicts.h"

namespace powerdecision {

namespace {

bool onOrStarting(const State& s)
{
    return s.power == Power::On || s.power == Power::Starting;
}

bool toReboot(const State& s)
{
    return s.target == Target::Reset || s.target == Target::Reboot;
}

constexpr auto refuse = &decisiontable::refuse<Decision>;
constexpr auto take = &decisiontable::take<Decision>;

bool mayAct(const State& s, Input input)
{
    // On: prepared, and no power-off decided.
    const bool on = s.power == Power::On && !s.off.active;
    switch (input) {
    case Input::Work:
    case Input::Launcher:
        return on;
    case Input::ChangeEnd:
        // A power-off that waits for this end is what the end does.
        return on || (s.off.active && s.off.awaits == Awaits::ChangeEnd);
    case Input::ScanEnd:
        return on || (s.off.active && (s.off.awaits == Awaits::ScanEnd || s.off.awaits == Awaits::Completion));
    case Input::Key:
    case Input::Touch:
        return on && !s.antennaShorted;
    case Input::PowerKey:
        if (s.off.active || toReboot(s))
            return false;
        switch (s.power) {
        case Power::Boot:
            return false;
        case Power::Unpowered:
        case Power::Off:
            return true;
        case Power::Starting:
            // A power-on behind a call the last power-off gave up on has not
            // begun to prepare the player: POWER switches it off.
            return s.waitingForEngine;
        case Power::On:
            return !s.antennaShorted;
        }
        return false;
    }
    return false;
}

// A power-off that waits for `awaits` is decided (the box is going off from
// here on: no key, tune, scan or timer acts). One under way takes on the
// later request's storing, and one that waits for nothing ends its wait.
void goOff(Decision& d, bool save, Awaits awaits)
{
    State& n = d.next;
    if (n.off.active) {
        n.off.save = save;
        if (n.off.awaits != Awaits::Release && awaits == Awaits::Release) {
            n.off.awaits = Awaits::Release;
            d.actions |= StartRelease;
        }
        return;
    }
    n.off = PowerOff();
    n.off.active = true;
    n.off.save = save;
    n.off.awaits = awaits;
    // Off, unless a reset or a reboot follows.
    if (n.target == Target::On)
        n.target = Target::Off;
    d.actions |= BeginOff;
    if (awaits == Awaits::Release)
        d.actions |= StartRelease;
}

void powerOn(Decision& d, unsigned by);

// The power-off's end, the player released or given up on.
void finish(Decision& d, bool released)
{
    State& n = d.next;
    const PowerOff off = n.off;
    n.off = PowerOff();
    n.power = Power::Off;
    d.actions |= released ? FinishReleased : FinishUnreleased;
    if (off.answers > 0) {
        // Before a reboot, behind its flushes; else behind the power-off's.
        d.actions |= AnswerPowerDown;
        d.answers = off.answers;
    }
    if (off.reboot) {
        // A reboot follows, and nothing else.
        d.actions |= RunReboot;
        return;
    }
    // Plugged in while powering off: on again.
    if (n.target == Target::On)
        powerOn(d, PowerOnByPlug);
}

// A power-on of an off box: it starts, and goes on.
void powerOn(Decision& d, unsigned by)
{
    d.next.power = Power::Starting;
    d.next.target = Target::On;
    d.actions |= by;
}

Decision decideRequest(const State& s, Request request, bool save, bool changed)
{
    if (toReboot(s) && request != Request::PowerDown)
        return refuse(s, "the box goes to its reboot: nothing follows but the reboot");
    Decision d = take(s, "");
    switch (request) {
    case Request::Key:
        if (!mayAct(s, Input::PowerKey))
            return refuse(s, "the power key is not taken now");
        if (s.power == Power::Off || s.power == Power::Unpowered) {
            powerOn(d, PowerOnByKey);
            d.why = "POWER powers on";
            return d;
        }
        if (s.power == Power::On && s.scanHoldsPowerKey)
            return refuse(s, "a scan runs: the power key is not taken now");
        // Going off from the key on, within the bound from the key: after
        // the end of what holds the tuner (a scan's completion that is due
        // stores what the scan found first).
        d.why = "POWER powers off";
        goOff(d, true, awaitsFor(s.tuner));
        d.actions |= StopSearch | StopJobThread;
        return d;
    case Request::PowerDown:
    case Request::AccOff:
        if (toReboot(s)) {
            // Answered behind the reboot's flushes.
            d.why = "answered before the reboot";
            if (s.off.active) {
                ++d.next.off.answers;
            } else {
                d.actions = AnswerPowerDown;
                d.answers = 1;
            }
            return d;
        }
        if (request == Request::AccOff && !onOrStarting(s))
            return refuse(s, "already power off");
        d.why = "off, not stored";
        // A power-on the hot-plug left pending ends here.
        d.next.target = Target::Off;
        if (onOrStarting(s))
            goOff(d, false, Awaits::Release);
        if (request == Request::PowerDown) {
            if (d.next.off.active) {
                ++d.next.off.answers;
            } else {
                d.actions |= AnswerPowerDown;
                d.answers = 1;
            }
        }
        return d;
    case Request::Plug:
        if (s.off.active || s.power == Power::Starting) {
            // Only a change of the cable's state changes where the box
            // goes: a repeated plug-in leaves the power-off as it was.
            if (!changed)
                return refuse(s, "plugged in already: nothing changes");
            // Powers on once off, or stays on.
            d.why = s.off.active ? "plugged in while going off: on again once off" : "stays on";
            d.next.target = Target::On;
            return d;
        }
        if (s.power == Power::Off) {
            d.why = "plugged in: on";
            powerOn(d, PowerOnByPlug);
            return d;
        }
        return refuse(s, "nothing to power on");
    case Request::Unplug:
        if (s.off.active || s.power == Power::On) {
            // The cable's power-off does not wait for a change or a scan.
            d.why = "unplugged: off, not stored";
            d.next.target = Target::Off;
            goOff(d, false, Awaits::Release);
            return d;
        }
        if (s.power == Power::Starting) {
            d.why = "unplugged while starting: off once prepared";
            d.next.target = Target::Off;
            return d;
        }
        // Off: the next power-on's prepared event takes it (unplugPending).
        return refuse(s, "already power off: the next prepared event takes it");
    case Request::FactoryReset:
    case Request::Reboot:
        d.next.target = request == Request::FactoryReset ? Target::Reset : Target::Reboot;
        if (!onOrStarting(s)) {
            // Off already: the work follows at once.
            d.why = "off already: the work follows";
            d.actions = RunReboot;
            return d;
        }
        d.why = "off, then the work";
        goOff(d, false, Awaits::Release);
        d.next.off.reboot = true;
        return d;
    case Request::PowerOn:
        if (s.power != Power::Off && s.power != Power::Unpowered)
            return refuse(s, "not off: no power-on");
        d.why = "powers on";
        powerOn(d, save ? PowerOnByKey : PowerOnByPlug);
        return d;
    case Request::PowerOff:
    case Request::ScanStop:
    case Request::SearchStop:
        if (!onOrStarting(s))
            return refuse(s, "already power off");
        d.why = "off";
        d.next.target = Target::Off;
        goOff(d, request == Request::PowerOff ? save : true,
              request == Request::ScanStop     ? Awaits::ScanEnd
              : request == Request::SearchStop ? Awaits::ChangeEnd
                                               : Awaits::Release);
        return d;
    }
    return refuse(s, "unknown request");
}

Decision decideEnd(const State& s, End end)
{
    const bool active = s.off.active;
    Decision d = take(s, "");
    switch (end) {
    case End::ChangeEnd:
    case End::ScanEnd:
    case End::Completion: {
        const bool awaited =
            active && (end == End::ChangeEnd ? s.off.awaits == Awaits::ChangeEnd
                                             : s.off.awaits == Awaits::ScanEnd || s.off.awaits == Awaits::Completion);
        if (!awaited)
            return refuse(s, "no power-off waits for it");
        d.why = "the release follows";
        d.next.off.awaits = Awaits::Release;
        // A scan that ended (and was not stopped) stores what it found.
        if (end == End::Completion && s.off.awaits == Awaits::Completion)
            d.actions |= StoreScan;
        d.actions |= StartRelease;
        return d;
    }
    case End::Deadline:
        if (!active)
            return refuse(s, "no power-off");
        if (s.off.awaits != Awaits::Release) {
            // A stuck tuner: the bound is the request's, and the release
            // gets none of its own; it is posted and the power-off ends.
            d.why = "the end waited for has not come: off without the player";
            d.next.off.awaits = Awaits::Release;
            d.actions |= StartRelease;
        } else {
            d.why = "the player has not been released in time: off without it";
        }
        finish(d, false);
        return d;
    case End::Released:
        if (!active || s.off.awaits != Awaits::Release)
            return refuse(s, "no release awaited");
        d.why = "released";
        finish(d, true);
        return d;
    case End::Prepared:
        if (s.power != Power::Starting || active)
            return refuse(s, "the prepared event of a released player");
        d.next.power = Power::On;
        if (s.target == Target::Off || s.unplugPending) {
            // The cable unplugged while starting, or while the box was off.
            d.why = s.target == Target::Off ? "unplugged while starting: off, not stored"
                                            : "unplugged while off: off, not stored";
            d.next.target = Target::Off;
            goOff(d, false, Awaits::Release);
            d.actions |= TakeUnplug;
            return d;
        }
        d.why = "prepared";
        d.actions = StartService;
        return d;
    case End::RebootReturned:
        if (!toReboot(s) || active)
            return refuse(s, "no reboot posted");
        // The process goes on powered off, and POWER works again.
        d.why = "the reboot returned: the box stays off";
        d.next.target = Target::Off;
        d.actions = ForgetReboot;
        return d;
    }
    return refuse(s, "unknown end");
}

}  // namespace

Decision decide(const State& state, const Event& event)
{
    switch (event.kind) {
    case Event::Kind::Input: {
        Decision d = mayAct(state, event.input) ? take(state, "") : refuse(state, "");
        return d;
    }
    case Event::Kind::Request:
        return decideRequest(state, event.request, event.save, event.changed);
    case Event::Kind::End:
        return decideEnd(state, event.end);
    }
    return refuse(state, "unknown event");
}

Awaits awaitsFor(tunerdecision::Holder tuner)
{
    switch (tuner) {
    case tunerdecision::Holder::None:
        return Awaits::Release;
    case tunerdecision::Holder::Tune:
    case tunerdecision::Holder::Search:
        return Awaits::ChangeEnd;
    case tunerdecision::Holder::Scan:
        // Its quit key's cancel has returned (else POWER is not taken): the
        // stop leads through the scan's end to its completion, which keeps
        // what the scan found, as a stop without POWER does; a scan refused
        // ends with nothing kept.
    case tunerdecision::Holder::Completion:
        return Awaits::Completion;
    }
    return Awaits::Release;
}

KeyPower keyPower(const State& s)
{
    if (mayAct(s, Input::Key))
        return KeyPower::On;
    if (mayAct(s, Input::PowerKey))
        return s.power == Power::Off || s.power == Power::Unpowered ? KeyPower::Off : KeyPower::StartingBehindEngine;
    if (s.power == Power::Starting && !s.off.active)
        return KeyPower::Starting;
    return KeyPower::Busy;
}

const char* name(Power power)
{
    static const char* const names[] = {"boot", "unpowered", "off", "starting", "on"};
    return names[static_cast<int>(power)];
}

const char* name(Target target)
{
    static const char* const names[] = {"on", "off", "reset", "reboot"};
    return names[static_cast<int>(target)];
}

const char* name(Awaits awaits)
{
    static const char* const names[] = {"the channel change's end", "the scan's end", "the scan's completion",
                                        "the release"};
    return names[static_cast<int>(awaits)];
}

const char* name(Input input)
{
    static const char* const names[] = {"POWER", "a key", "a touch", "a launcher request", "the player's work",
                                        "a channel change's end", "a scan's end"};
    return names[static_cast<int>(input)];
}

const char* name(Request request)
{
    static const char* const names[] = {"POWER",         "power-down", "ACC off",    "plugged in",
                                        "unplugged",     "factory reset", "reboot", "power-off",
                                        "a scan's stop", "a station search's stop", "power-on"};
    return names[static_cast<int>(request)];
}

const char* name(End end)
{
    static const char* const names[] = {"the channel change's end", "the scan's end", "the scan's completion",
                                        "the deadline", "the release's return", "the prepared event",
                                        "the reboot's return"};
    return names[static_cast<int>(end)];
}

}  // namespace powerdecision
