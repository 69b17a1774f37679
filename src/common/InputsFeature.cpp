// The viewer's inputs as the engine keeps them: held keys and touches, and
// the hidden sequences into the engineering overlay and the factory mode.

#include "InputsFeature.h"

#include "KelpAppLog.h"
#include "KeyGate.h"

#include <QTimer>

namespace {

// Hidden-mode sequences: a key (or a touch region) repeated `count` times per
// step.
struct KeyStep {
    int key;
    int count;
};
// Up 3 times, down 3, left 2, right 2, OK 3; each matching press restarts the engKey timer, whose
// expiry resets the sequence through engKeyExpired().
const KeyStep kEngKeySteps[] = {
    {keygate::KeyUp, 3}, {keygate::KeyDn, 3}, {keygate::KeyLeft, 2}, {keygate::KeyRight, 2}, {keygate::KeyOk, 3},
};
constexpr int kEngLevels = 5;
static_assert(sizeof kEngKeySteps / sizeof kEngKeySteps[0] == kEngLevels, "five engineering steps");
// Leaves engineering mode while it is on.
constexpr int kEngExitKey = keygate::KeyBack;

// Regions in the launcher's touch coordinates (a 1280 x 720 panel).
struct TouchStep {
    int x, y, w, h;
    int count;
};
// The four corners and then the centre, each a 160 x 160 square; a touch counts only inside the
// current step's square.
const TouchStep kEngTouchSteps[] = {
    {0, 0, 160, 160, 2},       // top left
    {1120, 0, 160, 160, 2},    // top right
    {1120, 560, 160, 160, 2},  // bottom right
    {0, 560, 160, 160, 2},     // bottom left
    {560, 280, 160, 160, 3},   // centre
};
static_assert(sizeof kEngTouchSteps / sizeof kEngTouchSteps[0] == kEngLevels, "five touch steps");

const int kFactoryKeys[] = {keygate::KeyUp, keygate::KeyUp, keygate::KeyDn, keygate::KeyDn, keygate::KeyLeft,
                            keygate::KeyRight};
constexpr int kFactoryLevels = sizeof kFactoryKeys / sizeof kFactoryKeys[0];

}  // namespace

InputsFeature::InputsFeature(InputsHost* host, const InputsTimers& timers)
    : m_host(host)
    , m_timers(timers)
{
}

void InputsFeature::keyPassed(int key, int status)
{
    // Holds the key whose press went through, or -1 once it is released, so that
    // releaseOfPassedPress() recognises only the matching release.
    m_keyPassedDown = status == kReleased ? -1 : key;
}

bool InputsFeature::releaseOfPassedPress(int key, int status) const
{
    return status == kReleased && key == m_keyPassedDown;
}

bool InputsFeature::takeKeyRelease(int qtKey)
{
    // Only the one delivered key matches; clearing it to 0 makes a second release of the same key
    // return false.
    if (qtKey != m_qtKeyDelivered)
        return false;
    m_qtKeyDelivered = 0;
    return true;
}

void InputsFeature::touchPosted(double x, double y)
{
    m_touchX = x;
    m_touchY = y;
    // The release timer restarts with each touch; takeTouchRelease() then hands back the stored
    // point and leaves -1, -1 behind.
    m_timers.touchRelease->start();
}

void InputsFeature::takeTouchRelease(double* x, double* y)
{
    *x = m_touchX;
    *y = m_touchY;
    m_touchX = -1.0;
    m_touchY = -1.0;
}

void InputsFeature::dropPendingTouch()
{
    m_timers.touchRelease->stop();
    m_touchX = -1.0;
    m_touchY = -1.0;
}

void InputsFeature::openEngMode()
{
    m_engMode = true;
    m_host->engModeChanged(true);
}

bool InputsFeature::engKey(int key, int status, bool onLiveScreen)
{
    // While engineering mode is on, keys never advance the sequence; only a press of the exit key
    // closes it.
    if (m_engMode) {
        if (key == kEngExitKey && status == kPressed) {
            m_engMode = false;
            m_host->engModeChanged(false);
        }
        return false;
    }
    // A level left at kEngLevels starts over here, and this key is not counted.
    if (m_engKeyLevel >= kEngLevels) {
        m_engKeyLevel = 0;
        m_engKeyCount = 0;
        return false;
    }
    const KeyStep& step = kEngKeySteps[m_engKeyLevel];
    // Any release, another key, or a screen other than live resets only the count: after up three
    // times (level 1), a stray key leaves level 1 with count 0.
    if (status != kPressed || key != step.key || !onLiveScreen) {
        // The step starts over; the steps already made stay.
        m_engKeyCount = 0;
        m_timers.engKey->stop();
        return false;
    }
    m_timers.engKey->start();
    // e.g. the third up press completes step 0: the count returns to 0 and the level becomes 1.
    if (++m_engKeyCount < step.count)
        return true;
    m_engKeyCount = 0;
    LOG_I("[%s] level(%d)", "checkEngModeByKey", m_engKeyLevel + 1);
    if (++m_engKeyLevel < kEngLevels)
        return true;
    m_engKeyLevel = 0;
    m_timers.engKey->stop();
    openEngMode();
    return true;
}

bool InputsFeature::engTouch(int x, int y, bool onLiveScreen)
{
    if (m_engTouchLevel >= kEngLevels) {
        m_engTouchLevel = 0;
        m_engTouchCount = 0;
        return false;
    }
    const TouchStep& step = kEngTouchSteps[m_engTouchLevel];
    const bool inside = x >= step.x && x < step.x + step.w && y >= step.y && y < step.y + step.h;
    // A miss stops the timer but keeps both level and count, unlike a wrong key in engKey().
    if (!inside || !onLiveScreen) {
        m_timers.engTouch->stop();
        return false;
    }
    m_timers.engTouch->start();
    if (++m_engTouchCount < step.count)
        return true;
    m_engTouchCount = 0;
    LOG_I("[%s] level(%d)", "checkEngMode", m_engTouchLevel + 1);
    ++m_engTouchLevel;
    // Level 5 opens the mode and stays 5; the next touch resets it to 0 without being counted.
    if (m_engTouchLevel >= kEngLevels) {
        m_timers.engTouch->stop();
        openEngMode();
    }
    return true;
}

bool InputsFeature::factoryKey(int key, int status)
{
    // Only presses count; releases neither advance nor break the sequence.
    if (status != kPressed)
        return false;
    // A wrong key resets to level 0 without counting itself, so up, up, up fails at the third
    // press although up begins the sequence.
    if (key != kFactoryKeys[m_factoryKeyLevel]) {
        m_factoryKeyLevel = 0;
        m_timers.factoryKey->stop();
        return false;
    }
    ++m_factoryKeyLevel;
    LOG_I("[%s] level(%d)", "checkFactoryModeByKey", m_factoryKeyLevel);
    if (m_factoryKeyLevel < kFactoryLevels) {
        m_timers.factoryKey->start();
        return true;
    }
    // All six keys matched: factory mode is entered and the level goes back to 0 for the next
    // time.
    m_timers.factoryKey->stop();
    m_factoryMode = true;
    m_host->factoryModeEntered();
    m_factoryKeyLevel = 0;
    return true;
}

void InputsFeature::breakTouchSequence()
{
    m_engTouchLevel = 0;
    m_engTouchCount = 0;
    m_timers.engTouch->stop();
}

void InputsFeature::breakKeySequence()
{
    m_engKeyLevel = 0;
    m_engKeyCount = 0;
    m_timers.engKey->stop();
}

void InputsFeature::screenChanged(bool onLiveScreen)
{
    // Leaving the live screen drops the partial count of the current touch step; steps already
    // completed stay.
    if (!onLiveScreen)
        m_engTouchCount = 0;
}

void InputsFeature::engTouchExpired()
{
    LOG_I("[%s] level(%d) count(%d)", "engChenckTimerHandler", m_engTouchLevel, m_engTouchCount);
    // The timer expired between touches: the whole sequence, steps and count, starts over.
    m_engTouchLevel = 0;
    m_engTouchCount = 0;
}

void InputsFeature::engKeyExpired()
{
    LOG_I("[%s] level(%d) count(%d)", "engKeyCheckTimerHandler", m_engKeyLevel, m_engKeyCount);
    // Same reset for the key sequence after its timer expires.
    m_engKeyLevel = 0;
    m_engKeyCount = 0;
}

void InputsFeature::factoryKeyExpired()
{
    LOG_I("[%s] level(%d)", "factoryKeyCheckTimerHandler", m_factoryKeyLevel);
    m_factoryKeyLevel = 0;
}

void InputsFeature::powerOff()
{
    // A held key ends here: the view's repeats (a volume key's steps) stop
    // with it, and its release, when it comes, acts no more.
    m_host->cancelHeldKey();
    m_host->cancelTouch();
    breakKeySequence();
    breakTouchSequence();
    // The host is told so that the overlay it shows matches m_engMode after the power-off.
    if (m_engMode) {
        LOG_I("[%s] the engineering overlay closes with the power", "power");
        m_engMode = false;
        m_host->engModeChanged(false);
    }
}
