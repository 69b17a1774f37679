// Engine keys and touch: the key gate in front of the QML view, the launcher's
// touch positions as 100 ms left-button taps, the steering key.

#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtFactoryDataManager.h"
#include "InputsFeature.h"
#include "KelpAppLog.h"
#include "KeyGate.h"
#include "KvrOzbFSegPlayer.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QTouchDevice>
#include <QTouchEvent>

#include <functional>
#include <memory>

#include <cmath>

namespace {
constexpr int kSteeringTrackUp = 178;

// The launcher's touch panel as Qt sees it; lives as long as the process.
QTouchDevice* launcherTouchScreen()
{
    static QTouchDevice* device = [] {
        auto* d = new QTouchDevice();
        d->setName(QStringLiteral("launcher"));
        d->setType(QTouchDevice::TouchScreen);
        d->setCapabilities(QTouchDevice::Position);
        return d;
    }();
    return device;
}

// Carries the launcher keys and touches that passed the gate to the view,
// through the event queue as a posted event would reach the view itself and
// in the order they came, and lets the engine look at each once more as it
// is delivered.
class KeyCourier : public QObject
{
public:
    KeyCourier(QObject* parent, std::function<void(QKeyEvent*)> deliverKey,
               std::function<void(QMouseEvent*)> deliverTouch)
        : QObject(parent)
        , m_deliverKey(std::move(deliverKey))
        , m_deliverTouch(std::move(deliverTouch))
    {
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            m_deliverKey(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            m_deliverTouch(static_cast<QMouseEvent*>(event));
            return true;
        default:
            return QObject::event(event);
        }
    }

private:
    std::function<void(QKeyEvent*)> m_deliverKey;
    std::function<void(QMouseEvent*)> m_deliverTouch;
};
}  // namespace

// The engine as the viewer's inputs see it.
class EngineInputsHost : public InputsHost
{
public:
    explicit EngineInputsHost(ISDBtAppEngine* engine) : e(engine) {}

    void engModeChanged(bool on) override
    {
        emit e->notifyEngModeChanged(on);
        if (on)
            emit e->sendEnterEngMode();
        else
            emit e->sendExitEngMode();
    }
    void factoryModeEntered() override
    {
        e->m_pDataManager->setSegMode(4);
        emit e->sendEnterFactoryMode();
        e->m_pFactoryDataManager->setStatus(1);
    }
    void cancelHeldKey() override { emit e->sendKeyCancel(); }
    void cancelTouch() override { e->cancelTouch(); }

private:
    ISDBtAppEngine* e;
};

InputsFeature* ISDBtAppEngine::makeInputs()
{
    m_pInputsHost = std::make_shared<EngineInputsHost>(this);
    InputsTimers timers;
    timers.touchRelease = makeTimer("mouseReleaseTimer", 100, false, &ISDBtAppEngine::mouseReleaseTimerHandler);
    timers.engTouch = makeTimer("engChenckTimer", 5000, false, &ISDBtAppEngine::engChenckTimerHandler);
    timers.engKey = makeTimer("engKeyCheckTimer", 5000, false, &ISDBtAppEngine::engKeyCheckTimerHandler);
    timers.factoryKey = makeTimer("factoryKeyCheckTimer", 2000, false, &ISDBtAppEngine::factoryKeyCheckTimerHandler);
    return new InputsFeature(m_pInputsHost.get(), timers);
}

QObject* ISDBtAppEngine::keyCourier()
{
    if (m_pKeyCourier == nullptr)
        m_pKeyCourier = new KeyCourier(
            this, [this](QKeyEvent* event) { deliverKey(event); }, [this](QMouseEvent* event) { deliverTouch(event); });
    return m_pKeyCourier;
}

void ISDBtAppEngine::deliverKey(QKeyEvent* event)
{
    if (m_pView == nullptr)
        return;
    // The gate passed the key on the state of its arrival; keys that came in
    // one read of the bus with POWER, or just before a hot-plug or a
    // power-down, are delivered after that request acted, and ask again.
    const bool power = event->key() == qtKeyOf(keygate::KeyPower);
    const Input input = power ? Input::PowerKey : Input::Key;
    if (event->type() == QEvent::KeyRelease) {
        // The release of a press the view got still reaches it: the view's
        // pressed state and its long-key timer hang on it.
        const bool pressDelivered = m_pInputs->takeKeyRelease(event->key());
        if (!pressDelivered && !mayAct(input, __func__)) {
            LOG_H("[%s] the release of key(0x%x) dropped: its press did not act", __func__, event->key());
            return;
        }
    } else if (!mayAct(input, __func__)) {
        LOG_H("[%s] key(0x%x) dropped", __func__, event->key());
        return;
    } else {
        m_pInputs->keyPressDelivered(event->key());
    }
    QCoreApplication::sendEvent(m_pView, event);
}

void ISDBtAppEngine::deliverTouch(QMouseEvent* event)
{
    if (m_pView == nullptr)
        return;
    if (event->type() == QEvent::MouseButtonPress) {
        // POWER, a hot-plug or a power-down that came in the same read acted
        // before it: asked again as it reaches the view.
        m_pInputs->setTouchPressDelivered(mayAct(Input::Touch, __func__));
        if (!m_pInputs->touchPressDelivered()) {
            LOG_H("[%s] touch dropped", __func__);
            return;
        }
        QCoreApplication::sendEvent(m_pView, event);
        return;
    }
    if (!m_pInputs->touchPressDelivered()) {
        LOG_H("[%s] the release of a touch dropped: its press did not act", __func__);
        return;
    }
    // The release clicks: on a box that may no longer act the press is
    // cancelled instead.
    if (!mayAct(Input::Touch, __func__)) {
        cancelTouch();
        return;
    }
    m_pInputs->setTouchPressDelivered(false);
    QCoreApplication::sendEvent(m_pView, event);
    // The end of the touch sequence. Qt Quick reads a touch-cancel event as a
    // touch event with its device, so a bare QEvent of that type would crash
    // the view: it gets a real one, from the launcher's touch screen.
    QTouchEvent end(QEvent::TouchCancel, launcherTouchScreen());
    QCoreApplication::sendEvent(m_pView, &end);
}

void ISDBtAppEngine::cancelTouch()
{
    m_pInputs->dropPendingTouch();
    if (!m_pInputs->touchPressDelivered() || m_pView == nullptr)
        return;
    m_pInputs->setTouchPressDelivered(false);
    LOG_I("[%s] the touch's press is cancelled", __func__);
    // The item that took the press lets it go without a click.
    if (QQuickItem* grabber = m_pView->mouseGrabberItem())
        grabber->ungrabMouse();
    QTouchEvent end(QEvent::TouchCancel, launcherTouchScreen());
    QCoreApplication::sendEvent(m_pView, &end);
}

keygate::Power ISDBtAppEngine::keyGatePower() const
{
    // The power table's view of the keys, with the reason of a refusal.
    switch (powerdecision::keyPower(powerFacts())) {
    case powerdecision::KeyPower::On:
        return keygate::Power::On;
    case powerdecision::KeyPower::Off:
        return keygate::Power::Off;
    case powerdecision::KeyPower::StartingBehindEngine:
        return keygate::Power::StartingBehindEngine;
    case powerdecision::KeyPower::Starting:
        return keygate::Power::Starting;
    case powerdecision::KeyPower::Busy:
        break;
    }
    return keygate::Power::Busy;
}

void ISDBtAppEngine::AppKeyEvent(int type, int key, int status, QKeyEvent* event)
{
    LOG_I("[%s] - type : [%d], key : [%d], status : [%d]", __func__, type, key, status);
    // Posted events belong to Qt; refused ones are ours to drop.
    std::unique_ptr<QKeyEvent> owned(event);
    if (m_pView == nullptr) {
        LOG_I("[%s] - m_pView is nullptr - return", __func__);
        return;
    }
    if (status == KeyNone) {
        LOG_I("[%s] - key status is None - return", __func__);
        return;
    }
    if (status == KeyCancel) {
        LOG_I("[%s] - key status is CANCEL", __func__);
        emit sendKeyCancel();
    }
    // Any key breaks a touch sequence towards engineering mode.
    m_pInputs->breakTouchSequence();
    if (type != KeyFromRemocon)
        return;

    keygate::State state;
    state.power = keyGatePower();
    state.copyingLog = getInCopyingLog();
    // A scan handed to the engine call lane is a scan for the keys from
    // the moment it is announced, before the player's state says so.
    state.playerState = m_scanCall ? static_cast<int>(KvrOzbFSegPlayer::StateScanning)
                                   : m_pPlayer->getPlayerState();
    state.factoryMode = m_pInputs->factoryMode();
    state.initialized = m_pDataManager->getInitialized();
    state.factoryResult = m_pFactoryDataManager->getResult();
    state.onLiveScreen = currentScreen() == QLatin1String(kPlayerMain);
    keygate::Verdict verdict = keygate::decide(state, key);
    if (!verdict.pass && m_pInputs->releaseOfPassedPress(key, status)) {
        verdict = keygate::Verdict();
        verdict.pass = true;
        LOG_I("[%s] key(%d) released: its press reached the view", __func__, key);
    }
    if (verdict.pass)
        m_pInputs->keyPassed(key, status);
    if (verdict.offerFactoryEntry)
        checkFactoryModeByKey(key, status);
    for (const char* line : verdict.lines) {
        if (line == nullptr)
            continue;
        if (verdict.pass)
            kelp_app_log(LOG_LEVEL_INFO, KELP_COLOR_CYAN, KELP_FILE_NAME, __LINE__, "[I]", line, __func__);
        else
            kelp_app_log(LOG_LEVEL_HIGHLIGHT, KELP_COLOR_BLUE_BG, KELP_FILE_NAME, __LINE__, "[H]", line, __func__);
    }
    if (!verdict.pass)
        return;
    // The hidden sequence's keys still reach the view, all but the press that
    // completes it: that one has opened the engineering overlay, and reaching
    // it as the overlay's own select it would switch it to its threshold
    // panels at once.
    const bool wasEngMode = m_pInputs->engMode();
    if (status == KeyPressed || status == KeyLongPressed) {
        // Keys handed to the view before this one are still queued when many
        // came in one read of the bus: they reach the view before the
        // overlay this key may open takes the focus, as the viewer sent them.
        QCoreApplication::sendPostedEvents(keyCourier(), 0);
        QCoreApplication::sendPostedEvents(m_pView, 0);
        checkEngModeByKey(key, status);
    }
    if (!wasEngMode && m_pInputs->engMode()) {
        LOG_I("[%s] key(%d) entered engineering mode", __func__, key);
        return;
    }
    if (owned) {
        // The launcher's keys do not come from the window system, so they
        // must not wait for it to activate the window.
        focusView();
        QCoreApplication::postEvent(keyCourier(), owned.release());
    }
}

void ISDBtAppEngine::AppTouchPosition(int x, int y)
{
    AppTouchReceive(x, y);
}

void ISDBtAppEngine::AppTouchReceive(int x, int y)
{
    LOG_I("[%s] x(%d), y(%d)", __func__, x, y);
    if (!mayAct(Input::Touch, __func__)) {
        LOG_H("[%s] - Power is off. return!!", __func__);
        return;
    }
    // A touch breaks a key sequence towards engineering mode and may be a
    // step of the touch sequence.
    m_pInputs->breakKeySequence();
    checkEngMode(x, y);
    // Touches act only on the live-TV screen and in the factory screens.
    if (currentScreen() != QLatin1String(kPlayerMain) && !m_pInputs->factoryMode())
        return;
    const double cx = std::floor(x * m_pInputs->touchScaleX());
    const double cy = std::floor(y * m_pInputs->touchScaleY());
    LOG_I("[%s] convertX(%lf), convertY(%lf)", __func__, cx, cy);
    postMouseEvent(1, makeMouseEvent(cx, cy, 1));
    m_pInputs->touchPosted(cx, cy);
}

void ISDBtAppEngine::mouseReleaseTimerHandler()
{
    double x = 0.0;
    double y = 0.0;
    m_pInputs->takeTouchRelease(&x, &y);
    LOG_I("[%s] m_nMouse(%lf, %lf)", __func__, x, y);
    // Through the courier, behind what came before it: it reaches the view
    // only with its press, and asks again there.
    postMouseEvent(2, makeMouseEvent(x, y, 2));
}

void ISDBtAppEngine::postMouseEvent(int status, QMouseEvent* event)
{
    std::unique_ptr<QMouseEvent> owned(event);
    if (status == 0) {
        LOG_I("[%s] - mouse status is None - return", __func__);
        return;
    }
    if (!owned || m_pView == nullptr)
        return;
    LOG_I("[%s] x(%d), y(%d), status(%d)", __func__, static_cast<int>(std::lround(owned->localPos().x())),
          static_cast<int>(std::lround(owned->localPos().y())), status);
    QCoreApplication::postEvent(keyCourier(), owned.release());
}

void ISDBtAppEngine::AppSteeringKeyEvent(int key)
{
    LOG_I("[%s] key(%d)", __func__, key);
    if (key == kSteeringTrackUp)
        emit sendSteeringTrackUp();
}

bool ISDBtAppEngine::checkPlayerScanState()
{
    // The scan's call may still be inside the engine after its end was
    // reported: until it returns the engine takes nothing else.
    return m_scanCall != nullptr || m_pPlayer->getPlayerState() == KvrOzbFSegPlayer::StateScanning;
}

bool ISDBtAppEngine::checkPlayerInHandoverState()
{
    return m_pPlayer->getPlayerState() == KvrOzbFSegPlayer::StateHandover;
}
