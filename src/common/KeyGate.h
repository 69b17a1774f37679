#pragma once
// The engine's key gate: which remote-control key may reach the QML in the
// application's present state. A plain function of that state, so that every
// state can be tried without a player, a view or a launcher.

namespace keygate {

// Launcher key codes the gate names.
enum Key {
    KeyNum1 = 0,
    KeyNum12 = 11,
    KeyVolUp = 12,
    KeyVolDn = 13,
    KeyChUp = 14,
    KeyChDn = 15,
    KeySearch = 19,
    KeyBack = 21,
    KeyOk = 22,
    KeyAllScan = 23,
    KeyScan = 25,
    KeyUp = 27,
    KeyDn = 28,
    KeyLeft = 29,
    KeyRight = 30,
    KeyPower = 35,
};

// What the box's power lets the remote keys do: the engine's one answer
// (ISDBtAppEngine::mayAct) for a key and for POWER, with the reason of a
// refusal.
enum class Power {
    On,        // keys act as the rules below say
    Busy,      // the start not done, going off (a reset, a reboot), the antenna shorted: none
    Starting,  // the player prepares: none
    // Preparing, but the player's preparation has not begun: a call the last
    // power-off gave up on still holds the engine. POWER switches off.
    StartingBehindEngine,
    Off,       // POWER alone
};

// What the gate looks at.
struct State {
    Power power = Power::On;
    bool copyingLog = false;
    int playerState = 0;        // player wrapper state: 3 scanning, 5 handover
    bool factoryMode = false;
    bool initialized = true;    // the first channel scan has been completed
    int factoryResult = 0;      // the factory record's test result
    bool onLiveScreen = false;  // the current screen is the live-TV one
};

struct Verdict {
    bool pass = false;
    // The log lines of the decision, in order (a "%s" for the caller's
    // name); the second may be null. Refusals are highlighted.
    const char* lines[2] = {nullptr, nullptr};
    // The key is offered to the factory-mode entry before the verdict is
    // applied: a box that has not been set up yet, or one whose factory test
    // asked for it, can be put into factory mode with keys the view refuses.
    bool offerFactoryEntry = false;
};

Verdict decide(const State& state, int key);

}  // namespace keygate
