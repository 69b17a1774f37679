// The key gate's decision, in the order the engine's states take precedence.

#include "KeyGate.h"

namespace keygate {

namespace {

// Player wrapper states that narrow the keys; any other state falls through to the factory and
// first-scan checks.
constexpr int kPlayerScanning = 3;
constexpr int kPlayerHandover = 5;

Verdict refuse(const char* line)
{
    Verdict v;
    v.lines[0] = line;
    return v;
}

Verdict pass(const char* line, const char* second = nullptr)
{
    Verdict v;
    v.pass = true;
    v.lines[0] = line;
    v.lines[1] = second;
    return v;
}

// Linear search; n must be the count of entries in keys, which each caller writes out by hand.
bool oneOf(int key, const int* keys, int n)
{
    for (int i = 0; i < n; ++i)
        if (keys[i] == key)
            return true;
    return false;
}

}  // namespace

// The first rule that applies decides, and only the last branch sets offerFactoryEntry. So a Busy
// box refuses even POWER, and a scanning player in factory mode gets the scan's keys, not the
// factory ones.
Verdict decide(const State& s, int key)
{
    if (s.power == Power::Busy || s.copyingLog)
        return refuse("[%s] - In processing power off or ant short or factory reset or copying logs. return!!");
    if (s.power == Power::Starting || s.power == Power::StartingBehindEngine) {
        // Only StartingBehindEngine lets POWER through while starting; plain Starting refuses
        // every key.
        if (s.power == Power::StartingBehindEngine && key == KeyPower)
            return pass("[%s] - the player waits for the engine. send only Power keyEvent");
        return refuse("[%s] - OzbState::None or OzbState::Preparing.. return!!");
    }
    if (s.power == Power::Off) {
        if (key != KeyPower)
            return refuse("[%s] - OzbState::Released. return!!");
        return pass("[%s] - OzbState::Released. send only Power keyEvent",
                    "[%s] - need to Power. send only Power keyEvent");
    }
    if (s.playerState == kPlayerScanning) {
        static const int allowed[] = {KeyBack, KeyAllScan, KeyScan, KeyPower};
        if (!oneOf(key, allowed, 4))
            return refuse("[%s] - player is scanning. return!!");
        return pass("[%s] - player is scanning. allow key for scan and power");
    }
    if (s.playerState == kPlayerHandover) {
        static const int allowed[] = {KeyChUp, KeyChDn, KeySearch, KeyPower};
        // The number keys are the codes 0 to 11, so KeyNum1..KeyNum12 is one range check; for
        // example, code 4 passes during handover.
        if (!(key >= KeyNum1 && key <= KeyNum12) && !oneOf(key, allowed, 4))
            return refuse("[%s] - player is inHandover. return!!");
        return pass("[%s] - player is inHandover. allow key for stationSearch and power and changing ch");
    }
    if (s.factoryMode) {
        static const int allowed[] = {KeyVolUp, KeyVolDn, KeyBack, KeyOk, KeyUp, KeyDn, KeyLeft, KeyRight, KeyPower};
        if (!oneOf(key, allowed, 9))
            return refuse("[%s] - FACTORY MODE(only some key). return!!");
        return pass("[%s] - FACTORY MODE(send some key)");
    }
    Verdict v;
    if (!s.initialized) {
        if (key != KeyOk && key != KeyPower)
            v = refuse("[%s] - InitScan is not complete. return!!");
        else
            v = pass("[%s] - need to initScan. send only OK/POWER keyEvent");
    } else {
        // A plain pass carries no log line.
        v = pass(nullptr);
    }
    // Set on refusals too: with initialized false, a refused key such as KeyBack is still offered
    // to the factory entry. Once initialized, only factoryResult 1 on the live screen offers it.
    v.offerFactoryEntry = !s.initialized || (s.factoryResult == 1 && s.onLiveScreen);
    return v;
}

}  // namespace keygate
