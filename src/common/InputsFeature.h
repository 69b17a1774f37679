#pragma once
// What the engine keeps of the viewer's inputs: the launcher key whose press
// passed the key gate and the Qt key whose press reached the view (their
// releases follow them there), the touch whose press reached the view and
// the release still to be posted, and the hidden sequences of keys and
// touches that open the engineering overlay and the factory mode, and
// whether the factory mode is on. Written
// by its own methods only. Whether the box's power lets an input act is not
// asked here: the engine's key path asks the power before it hands a key on.

class QTimer;

// What the inputs need of the engine.
class InputsHost
{
public:
    virtual ~InputsHost() = default;
    // The engineering overlay opened (true) or closed (false): by a hidden
    // sequence, its exit key or a power-off.
    virtual void engModeChanged(bool on) = 0;
    // The factory sequence is complete (the factory mode is on).
    virtual void factoryModeEntered() = 0;
    // A power-off ends the key the viewer holds (the view's repeats stop
    // with it) and the touch whose press reached the view.
    virtual void cancelHeldKey() = 0;
    virtual void cancelTouch() = 0;
};

// The timers of the inputs (the engine's, whose expiries it forwards).
struct InputsTimers {
    QTimer* touchRelease = nullptr;  // a touch's release, 100 ms after its press
    QTimer* engTouch = nullptr;      // a step of the engineering touches
    QTimer* engKey = nullptr;        // a step of the engineering keys
    QTimer* factoryKey = nullptr;    // a step of the factory keys
};

class InputsFeature
{
public:
    InputsFeature(InputsHost* host, const InputsTimers& timers);

    // --- keys ---
    // The launcher key `key` with `status` passed the gate: a press is held
    // until its release.
    void keyPassed(int key, int status);
    // A release of the launcher key whose press passed the gate: it passes
    // with it.
    bool releaseOfPassedPress(int key, int status) const;
    // The view got the press of Qt key `qtKey`.
    void keyPressDelivered(int qtKey) { m_qtKeyDelivered = qtKey; }
    // A release of `qtKey` reaches the view: true when its press did (which
    // is then no longer held).
    bool takeKeyRelease(int qtKey);

    // --- touches ---
    // The launcher's touch coordinates in the view's.
    double touchScaleX() const { return m_touchScaleX; }
    double touchScaleY() const { return m_touchScaleY; }
    // A touch's press was posted at (x, y): its release follows.
    void touchPosted(double x, double y);
    // The release's turn: its position, and none is pending any more.
    void takeTouchRelease(double* x, double* y);
    double pendingTouchX() const { return m_touchX; }
    double pendingTouchY() const { return m_touchY; }
    // No release is posted for the pending touch.
    void dropPendingTouch();
    // The press reached the view (or was dropped).
    void setTouchPressDelivered(bool delivered) { m_touchPressDelivered = delivered; }
    bool touchPressDelivered() const { return m_touchPressDelivered; }

    // --- hidden sequences ---
    // A key offered to the engineering sequence (or, with the overlay open,
    // to its exit): true when it made a step.
    bool engKey(int key, int status, bool onLiveScreen);
    // A touch offered to the engineering touch sequence.
    bool engTouch(int x, int y, bool onLiveScreen);
    // A key offered to the factory sequence; its last key turns the
    // factory mode on.
    bool factoryKey(int key, int status);
    // A key breaks the touch sequence, and a touch the key sequence.
    void breakTouchSequence();
    void breakKeySequence();
    // A screen other than the live-TV one: touches of a step split by it
    // are not one repeat.
    void screenChanged(bool onLiveScreen);
    // A step's time ran out: the sequence starts over.
    void engTouchExpired();
    void engKeyExpired();
    void factoryKeyExpired();

    bool engMode() const { return m_engMode; }
    // The overlay as the screens set it.
    void setEngMode(bool on) { m_engMode = on; }
    int engKeyLevel() const { return m_engKeyLevel; }
    int engKeyCount() const { return m_engKeyCount; }
    int engTouchLevel() const { return m_engTouchLevel; }
    int engTouchCount() const { return m_engTouchCount; }
    int factoryKeyLevel() const { return m_factoryKeyLevel; }
    // The factory screens are shown: keys and touches reach them, and an
    // antenna short stops no service. On from the factory sequence until
    // the factory test completes; a power-off does not end it.
    bool factoryMode() const { return m_factoryMode; }
    void factoryTestCompleted() { m_factoryMode = false; }

    // The power-off's step, as it begins: the held key and the touch end,
    // the hidden sequences start over, and the engineering overlay, which
    // stands above the power-off cover and takes no POWER, closes.
    void powerOff();

    // The remote key statuses the sequences look at.
    static constexpr int kPressed = 1;
    static constexpr int kReleased = 2;

private:
    InputsHost* m_host;
    InputsTimers m_timers;
    // The launcher key whose press passed the gate last, until its release:
    // a power-off runs on after the key's press returns, and the release
    // that comes meanwhile still reaches the view with its press.
    int m_keyPassedDown = -1;
    // The Qt key of the press delivered last, until its release (0: none).
    int m_qtKeyDelivered = 0;
    // The touch whose press reached the view and whose release has not.
    bool m_touchPressDelivered = false;
    double m_touchScaleX = 1.0;
    double m_touchScaleY = 1.0;
    // Position of the pending touch release; -1 when none.
    double m_touchX = -1.0;
    double m_touchY = -1.0;
    // Hidden-mode entry: level reached and presses (touches) of the current step.
    int m_engKeyLevel = 0;
    int m_engKeyCount = 0;
    int m_engTouchLevel = 0;
    int m_engTouchCount = 0;
    int m_factoryKeyLevel = 0;
    bool m_engMode = false;
    bool m_factoryMode = false;
    void openEngMode();
};
