// The player wrapper's life: its creation, the door every engine call
// passes (and the lanes that post them), and the engine's lifecycle:
// creation, prepare, scan, tune, stop and release.
#include "KvrOzbFSegPlayer_p.h"

#include "ISDBtDataManager.h"
#include "ImageMakeThread.h"
#include "KelpAppLog.h"
#include "SubtitleItem.h"

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace {

// A cancel (of a scan's search or of a station search) is its own ticket on
// the cancels' lane; a call made off the lanes is never one.
bool isCancel(const EngineCall* ticket)
{
    return ticket != nullptr && ticket->kind() == EngineCall::Kind::Cancel;
}

}  // namespace

KvrOzbFSegPlayer* KvrOzbFSegPlayer::getInstance()
{
    static QMutex mutex;
    static KvrOzbFSegPlayer* instance = nullptr;
    static std::atomic<KvrOzbFSegPlayer*> published{nullptr};
    KvrOzbFSegPlayer* p = published.load(std::memory_order_acquire);
    if (!p) {
        QMutexLocker lock(&mutex);
        if (!instance) {
            instance = new KvrOzbFSegPlayer(nullptr);
            published.store(instance, std::memory_order_release);
        }
        p = instance;
    }
    return p;
}

KvrOzbFSegPlayer::KvrOzbFSegPlayer(QObject* parent) : QObject(parent)
{
    LOG_I("[%s]==================== Start ====================", "KvrOzbFSegPlayer");
    m_pDataManager = ISDBtDataManager::getInstance();
    m_pSubtitleItem = SubtitleItem::getInstance();
    m_pImageMakeThread = new ImageMakeThread(parent);
    m_pBilingualInfo = new BilingualInfo();
    m_pPmap = new tagPmap();
    connect(m_pImageMakeThread, SIGNAL(sendSaveLogoComplete(int, int, QString)), this,
            SLOT(onSendSaveLogoComplete(int, int, QString)));
    // The results reach whoever waits for them through the tickets.
    m_pCallLane = new EngineCallLane("engine calls", nullptr);
    m_pCancelLane = new EngineCallLane("engine cancels", nullptr);
}

KvrOzbFSegPlayer::~KvrOzbFSegPlayer()
{
    delete m_pCancelLane;
    delete m_pCallLane;
    delete m_pPmap;
    delete m_pBilingualInfo;
    delete m_pImageMakeThread;
    delete m_pPlayer;
    m_logoMap.clear();
}

void KvrOzbFSegPlayer::onOwnThread(std::function<void()> change)
{
    if (QThread::currentThread() == thread())
        change();
    else
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void KvrOzbFSegPlayer::setPlayerState(int state)
{
    if (m_nPlayerState.exchange(state) != state)
        LOG_I("[%s] state(%d)", "setPlayerState", state);
}

bool KvrOzbFSegPlayer::mayEnter(const EngineCall* ticket) const
{
    if (!isCancel(ticket))
        return m_pInside == nullptr && m_pCancelInside == nullptr;
    if (m_pCancelInside != nullptr)
        return false;
    if (m_pInside == nullptr)
        return true;
    // Beside the call inside only when this cancel was posted for that very
    // ticket and the ticket is in the engine call the cancel ends (its
    // search, its station search's start), not in one before or after it.
    const EngineCall* inside = m_pInsideCall;
    if (inside == nullptr || inside->cancel().get() != ticket)
        return false;
    const EngineCall::Phase phase = inside->phase();
    return phase == EngineCall::Phase::Searching || phase == EngineCall::Phase::StartingHandover;
}

dtv::ISDBTPlayer* KvrOzbFSegPlayer::enterCall(const char* name, bool mayWait, Refusal* why, EngineCall::Phase phase)
{
    // The ticket whose call this is, when it runs on a lane.
    EngineCall* ticket = EngineCall::current();
    QMutexLocker lock(&m_lifeLock);
    for (;;) {
        if (ticket != nullptr && ticket->state() == EngineCall::State::Dropped) {
            LOG_W("=======> m_pPlayer->%s refused: its call (%s) was dropped", name, ticket->name());
            if (why != nullptr)
                *why = Refusal::Released;
            return nullptr;
        }
        if (m_pPlayer == nullptr || m_bReleasing) {
            LOG_H_ERROR("=======> m_pPlayer->%s refused: the player is released", name);
            if (why != nullptr)
                *why = Refusal::Released;
            return nullptr;
        }
        if (mayEnter(ticket))
            break;
        if (!mayWait) {
            LOG_W("=======> m_pPlayer->%s refused: the player is inside %s", name,
                  m_pInside != nullptr ? m_pInside : m_pCancelInside);
            if (why != nullptr)
                *why = Refusal::Busy;
            return nullptr;
        }
        m_callsDone.wait(&m_lifeLock);
    }
    if (isCancel(ticket)) {
        m_pCancelInside = name;
    } else {
        m_pInside = name;
        m_pInsideCall = ticket;
    }
    ++m_nCalls;
    // Asked under the same lock as cancelCall() looks: a scan is either
    // dropped before its search or cancelled beside it.
    if (ticket != nullptr)
        ticket->noteAsked(name, phase);
    return m_pPlayer;
}

bool KvrOzbFSegPlayer::isReleasing()
{
    QMutexLocker lock(&m_lifeLock);
    return m_bReleasing;
}

void KvrOzbFSegPlayer::leaveCall()
{
    const bool cancel = isCancel(EngineCall::current());
    QMutexLocker lock(&m_lifeLock);
    if (cancel) {
        m_pCancelInside = nullptr;
    } else {
        m_pInside = nullptr;
        m_pInsideCall = nullptr;
    }
    --m_nCalls;
    // Both the release and the calls waiting at the door wait for this.
    m_callsDone.wakeAll();
}

bool KvrOzbFSegPlayer::onCallLanes() const
{
    return m_pCallLane->isCurrentThread() || m_pCancelLane->isCurrentThread();
}

EngineTicket KvrOzbFSegPlayer::applySetting(const char* name, std::function<int(dtv::ISDBTPlayer*)> call,
                                            bool mustReach)
{
    if (onCallLanes()) {
        callEngine(name, 0, call);
        return nullptr;
    }
    {
        QMutexLocker lock(&m_lifeLock);
        if (m_pPlayer == nullptr || m_bReleasing) {
            LOG_H_ERROR("=======> m_pPlayer->%s refused: the player is released", name);
            return nullptr;
        }
    }
    // Always behind the lane's calls, even when it is idle: a board's engine
    // may take seconds over a setting, and the screen thread does not wait.
    return post(EngineCall::Kind::Setting, name, [this, name, call] { return callEngine(name, 0, call); },
                mustReach);
}

EngineTicket KvrOzbFSegPlayer::post(EngineCall::Kind kind, const char* name, std::function<int()> call,
                                    bool mustReach)
{
    return m_pCallLane->post(kind, name, std::move(call), mustReach);
}

EngineTicket KvrOzbFSegPlayer::cancelCall(const EngineTicket& call)
{
    if (!call)
        return nullptr;
    // Under the door's lock: the search either has not entered (and never
    // will) or is inside, where its cancel goes in beside it.
    QMutexLocker lock(&m_lifeLock);
    if (call->state() == EngineCall::State::Dropped)
        return nullptr;
    // A search that has returned may still run in the engine (a board's
    // engine returns at once or only at the scan's end): it is cancelled too.
    const bool searching = call->kind() == EngineCall::Kind::Scan && call->phase() == EngineCall::Phase::Searching;
    if (!searching) {
        if (call->hasResult())
            return nullptr;
        if (call->kind() == EngineCall::Kind::Scan)
            LOG_I("[%s] the scan posted has not asked the engine to search: it is dropped", __func__);
        if (call->kind() == EngineCall::Kind::Scan || call->state() == EngineCall::State::Posted)
            m_pCallLane->drop(call);
        return nullptr;
    }
    if (EngineTicket cancel = call->cancel())
        return cancel;
    EngineTicket cancel =
        m_pCancelLane->post(EngineCall::Kind::Cancel, "searchCancel", [this] { return searchCancel(); });
    call->setCancel(cancel);
    return cancel;
}

int KvrOzbFSegPlayer::dropCallsForPowerOff()
{
    // With the door's lock: a call either entered before the power-off or
    // enters nothing after it.
    QMutexLocker lock(&m_lifeLock);
    return m_pCallLane->dropAllButMustReach();
}

bool KvrOzbFSegPlayer::engineBusy()
{
    return m_pCallLane->busy() || m_pCancelLane->busy();
}

EngineTicket KvrOzbFSegPlayer::runningCall()
{
    return m_pCallLane->running();
}

bool KvrOzbFSegPlayer::waitEngineIdle(int timeoutMs)
{
    // Both lanes within the one bound.
    const QDeadlineTimer deadline(timeoutMs);
    return m_pCallLane->waitIdle(timeoutMs) &&
           m_pCancelLane->waitIdle(static_cast<int>(deadline.remainingTime()));
}

void KvrOzbFSegPlayer::leavePlayerState(int from, int state)
{
    if (from != state && m_nPlayerState.compare_exchange_strong(from, state))
        LOG_I("[%s] state(%d)", "setPlayerState", state);
}

void KvrOzbFSegPlayer::initialize()
{
    {
        // The construction counts as a call: a release meanwhile waits for
        // it, and then releases the engine it made.
        QMutexLocker lock(&m_lifeLock);
        if (m_pPlayer != nullptr || m_nCalls > 0 || m_bReleasing) {
            LOG_H_ERROR("=======> m_pPlayer->initialize refused: a player exists already");
            return;
        }
        m_pInside = "initialize";
        m_pInsideCall = EngineCall::current();
        ++m_nCalls;
    }
    m_bReportedPrepared = false;
    setPlayerState(StateCreating);
    auto* engine = new dtv::ISDBTPlayer();
    const int r = engine->setListener(eventListener);
    if (r != 0)
        LOG_H_ERROR("=======> m_pPlayer->setListener fail(%d).", r);
    else
        LOG_I("=======> m_pPlayer->setListener success(%d).", r);
    {
        QMutexLocker lock(&m_lifeLock);
        m_pPlayer = engine;
        ++m_nEngineGeneration;
    }
    onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
    m_pImageMakeThread->init();
    setPlayerState(StateCreated);
    leaveCall();
}

void KvrOzbFSegPlayer::prepare(unsigned int value)
{
    callEngine("prepare", 0, [&](dtv::ISDBTPlayer* engine) {
        m_bPrepared = true;
        setPlayerState(StatePreparing);
        const int r = engine->prepare(value);
        logResult("prepare", r);
        return r;
    });
}

int KvrOzbFSegPlayer::scan(int type)
{
    stop();
    m_nFoundChannels = 0;
    // A scan whose ticket was dropped meanwhile is refused at the door: its
    // search never enters the engine.
    const int r = callEngine("search", -1, [&](dtv::ISDBTPlayer* engine) {
        // Scanning before the engine is asked: its thread may report the
        // whole search, up to its end, before search() returns, and a late
        // "scanning" would then stay and hold back every key but the scan
        // keys.
        const int before = getPlayerState();
        setPlayerState(StateScanning);
        const int r = engine->search(type, 0, 0, 0, 0);
        if (r < 0)
            leavePlayerState(StateScanning, before);
        logResult("search", r);
        return r;
    }, EngineCall::Phase::Searching);
    if (type == 0)
        onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
    return r;
}

void KvrOzbFSegPlayer::scanCancel()
{
    searchCancel();
}

int KvrOzbFSegPlayer::searchCancel()
{
    return callEngine("searchCancel", -1, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->searchCancel();
        if (r >= 0)
            setPlayerState(StateIdle);
        logResult("searchCancel", r);
        return r;
    });
}

int KvrOzbFSegPlayer::setChannel(int fullSegID, int oneSegID, int audioMode, int segType)
{
    const int r = callEngine("setChannel", -1, [&](dtv::ISDBTPlayer* engine) {
        LOG_I("=======> m_pPlayer->setChannel (fullSegID : %d, oneSegID : %d, audioMode : %d, ch_index(segType) : "
              "%d)",
              fullSegID, oneSegID, audioMode, segType);
        setPlayerState(StateTuning);
        {
            // Its AV start is due from now on (an engine may report it from
            // within the call), and a tune before the running search is no
            // longer the one an AV start may belong to: the next one ends
            // the search this tune interrupts.
            QMutexLocker lock(&m_handoverLock);
            m_bTuneAvDue = true;
            m_bLateTuneAv = false;
        }
        const int r = engine->setChannel(fullSegID, oneSegID, 0, 0, audioMode, 0, 0, 0, 0, segType);
        if (r < 0) {
            QMutexLocker lock(&m_handoverLock);
            m_bTuneAvDue = false;
        }
        // The AV start of the tune may already have come on the listener thread.
        leavePlayerState(StateTuning, StateIdle);
        return r;
    });
    if (r < 0) {
        LOG_H_ERROR("=======> m_pPlayer->setChannel fail(%d).", r);
        return r;
    }
    LOG_I("=======> m_pPlayer->setChannel success.");
    m_bChannelSet = true;
    onOwnThread([this] { *m_pBilingualInfo = BilingualInfo(); });
    return r;
}

void KvrOzbFSegPlayer::stopEngine(dtv::ISDBTPlayer* engine)
{
    const int r = engine->stop();
    logResult("stop", r);
    if (r < 0)
        return;
    setPlayerState(StateStopped);
    m_bChannelSet = false;
    // The tune's events end with it: no AV start is due from it any more
    // (one the engine had on its way is a search's concern, which took the
    // mark when it was posted).
    QMutexLocker lock(&m_handoverLock);
    m_bTuneAvDue = false;
}

void KvrOzbFSegPlayer::stop()
{
    callEngine("stop", 0, [&](dtv::ISDBTPlayer* engine) { return stopEngine(engine), 0; });
}

void KvrOzbFSegPlayer::setMode(int mode)
{
    stop();
    callEngine("setPresetMode", 0, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->setPresetMode(mode);
        logResult("setPresetMode", r);
        return r;
    });
    onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
}

void KvrOzbFSegPlayer::release()
{
    dtv::ISDBTPlayer* engine;
    {
        // No call enters from now on, and the calls inside (a prepare on
        // the job thread, a creation) are waited for, however long the
        // engine takes: the engine is never freed under a running call.
        QMutexLocker lock(&m_lifeLock);
        m_bReleasing = true;
        while (m_nCalls > 0)
            m_callsDone.wait(&m_lifeLock);
        engine = m_pPlayer;
    }
    // After the wait: a creation that was running has started the writer.
    m_pImageMakeThread->stop();
    if (engine != nullptr) {
        if (m_bPrepared) {
            stopEngine(engine);
            m_bPrepared = false;
        }
        const int r = engine->release();
        if (r >= 0)
            setPlayerState(StateNone);
        logResult("release", r);
        delete engine;
    }
    m_bReportedPrepared = false;
    {
        QMutexLocker lock(&m_lifeLock);
        m_pPlayer = nullptr;
        m_bReleasing = false;
    }
    // The engine took any running handover with it (its thread is gone, so
    // no event can end it any more), and the AV start of its last tune.
    setHandover(false, false);
    QMutexLocker lock(&m_handoverLock);
    m_bTuneAvDue = false;
    m_bLateTuneAv = false;
}
