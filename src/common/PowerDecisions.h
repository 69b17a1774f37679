#pragma once
// The box's power decisions: may an input act now, what a request does in
// this state, what an end does to the power-off under way, what the
// deadline, the release's return (or not) and a reboot that returns lead to.
// A plain function of the power state, so that every state can be tried
// without a player, a view or a launcher; the engine carries out the
// actions it returns.

#include "TunerDecisions.h"

namespace powerdecision {

// Where the box is.
enum class Power {
    Boot,       // constructed, the start has not run: nothing acts
    Unpowered,  // started with the stored power off and not powered on since
    Off,        // a power-off has ended: the player released (or given up on)
    Starting,   // powered on, the player not yet prepared
    On,         // the player prepared
};

// Where the box goes once what it does now has ended: a reset or a reboot
// ends in the reboot and in nothing else (unless the reboot returns).
enum class Target {
    On,
    Off,
    Reset,   // the factory reset's power-off, its removals, the reboot
    Reboot,  // the HDMI mode change's or the video error's reboot
};

// What the power-off under way waits for before the player's release.
enum class Awaits {
    ChangeEnd,   // the running channel change (a tune, or a station search)
    ScanEnd,     // a stopped scan's end: nothing of the scan is kept
    Completion,  // an ended scan's completion: it stores what the scan found
    Release,     // the player's release (the power-off proper)
};

// The power-off under way, from its decision to its end.
struct PowerOff {
    bool active = false;
    Awaits awaits = Awaits::Release;
    // The power key's: the stored power goes off.
    bool save = false;
    // The launcher's power-downs answered at its end, one each.
    int answers = 0;
    // A reset's or a reboot's work runs at its end instead of anything else.
    bool reboot = false;
};

// What asks whether it may act now.
enum class Input {
    PowerKey,   // the remote's POWER
    Key,        // any other remote key, its long press, a held key's repeats
    Touch,      // a touch of the launcher's panel
    Launcher,   // a launcher request: the guide, the service's start or stop
    Work,       // what uses the player: a tune, a scan, a search, its events, a timer, a job's result
    ChangeEnd,  // the end of a channel change (a tune, or the station search holding tuning)
    ScanEnd,    // the end of a scan (its completion, its call's return)
};

enum class Request {
    Key,          // the remote's POWER (the root window asks for it)
    PowerDown,    // the launcher's power-down
    AccOff,
    Plug,         // the HDMI cable plugged in (Event::changed: the state stored was unplugged)
    Unplug,
    FactoryReset,
    Reboot,       // the HDMI mode change, the video-error watchdog
    PowerOff,     // a power-off now, storing the power off or not (Event::save)
    ScanStop,     // a power-off once the running scan, stopped, has ended
    SearchStop,   // a power-off once the running station search, stopped, has ended
    PowerOn,      // a power-on of an off box (Event::save: by the remote)
};

enum class End {
    ChangeEnd,       // the running channel change has ended
    ScanEnd,         // the scan has ended without a completion (its call refused, or stopped)
    Completion,      // the scan's completion is due
    Deadline,        // the power-off's bound has passed
    Released,        // the player's release has returned
    Prepared,        // the player of this power-on is prepared
    RebootReturned,  // the reboot command returned: the box was not rebooted
};

// The state decided on, and what the engine reads besides.
struct State {
    Power power = Power::Boot;
    Target target = Target::Off;
    PowerOff off;
    // The stored antenna state is shorted (outside factory mode).
    bool antennaShorted = false;
    // A power-on whose player waits for a call the last power-off gave up on.
    bool waitingForEngine = false;
    // A scan runs and holds POWER off.
    bool scanHoldsPowerKey = false;
    // What holds the tuner: a power-off waits for that change's own end.
    tunerdecision::Holder tuner = tunerdecision::Holder::None;
    // The cable was unplugged while the box was not prepared, and no
    // prepared event has taken it yet: the next one powers off.
    bool unplugPending = false;
};

struct Event {
    enum class Kind { Input, Request, End };
    Kind kind = Kind::Input;
    Input input = Input::Work;
    Request request = Request::Key;
    End end = End::ChangeEnd;
    // Request::PowerOff: stores the power off. Request::PowerOn: by the remote.
    bool save = false;
    // Request::Plug: the cable's state changed (it was stored unplugged).
    bool changed = false;

    static Event of(Input i)
    {
        Event e;
        e.kind = Kind::Input;
        e.input = i;
        return e;
    }
    static Event of(Request r, bool save = false)
    {
        Event e;
        e.kind = Kind::Request;
        e.request = r;
        e.save = save;
        return e;
    }
    static Event plug(bool changed)
    {
        Event e = of(Request::Plug);
        e.changed = changed;
        return e;
    }
    static Event of(End end)
    {
        Event e;
        e.kind = Kind::End;
        e.end = end;
        return e;
    }
};

// What the engine carries out, in this order.
enum Action : unsigned {
    BeginOff = 1u << 0,          // a power-off begins: the viewer's inputs end, its bound runs
    StopSearch = 1u << 1,        // the station search is stopped (its end ends the wait)
    StopJobThread = 1u << 2,     // the job thread's session ends
    StoreScan = 1u << 3,         // the scan's completion stores what it found, and tunes nothing
    StartRelease = 1u << 4,      // the player's release is posted
    FinishReleased = 1u << 5,    // the power-off ends: the release returned
    FinishUnreleased = 1u << 6,  // the power-off ends without the player
    AnswerPowerDown = 1u << 7,   // `answers` power-downs are answered (behind the flushes, before a reboot)
    RunReboot = 1u << 8,         // the reset's or the reboot's work
    PowerOnByKey = 1u << 9,      // the power-on's steps (the state and target are the decision's)
    PowerOnByPlug = 1u << 10,
    StartService = 1u << 11,     // the prepared player's service starts
    ForgetReboot = 1u << 12,     // a reboot returned: none is under way
    TakeUnplug = 1u << 13,       // the cable's change left for the prepared event is taken
};

struct Decision {
    // The input may act; the request, or the end, is taken.
    bool taken = false;
    State next;
    unsigned actions = 0;
    // With AnswerPowerDown: how many answers.
    int answers = 0;
    // Why, for the log (a static text).
    const char* why = "";
};

Decision decide(const State& state, const Event& event);

// What a power-off decided now would wait for: the end of what holds the
// tuner (a scan's completion due stores what the scan found first).
Awaits awaitsFor(tunerdecision::Holder tuner);

// What the power state lets the remote keys do (the key gate's view).
enum class KeyPower {
    On,                    // keys act
    Busy,                  // the start not done, going off, the antenna shorted: none
    Starting,              // the player prepares: none
    StartingBehindEngine,  // starting behind a call a power-off gave up on: POWER switches off
    Off,                   // POWER alone
};
KeyPower keyPower(const State& state);

// Names for the log.
const char* name(Power power);
const char* name(Target target);
const char* name(Awaits awaits);
const char* name(Input input);
const char* name(Request request);
const char* name(End end);

}  // namespace powerdecision
