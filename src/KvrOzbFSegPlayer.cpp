#include "KvrOzbFSegPlayer.h"

#include "ISDBTPlayer.h"
#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "ImageMakeThread.h"
#include "KelpAppLog.h"
#include "PixelOrder.h"
#include "SubtitleItem.h"

#include <QImage>
#include <QThread>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {
constexpr int kLogoBufferBytes = 32768;
constexpr int kTextUnits = 256;
constexpr int kAudioTextUnits = 33;
}  // namespace

// The 47 outputs of the engine's channel information, zeroed before a call.
struct ChannelInfoOut {
    int networkID, o2, o3, o4;
    unsigned short o5[kTextUnits];
    int o6, totalAudioPID, o8, o9, audioMode, o11;
    struct Audio {
        int main, sub;
        unsigned short mainText[kAudioTextUnits];
        unsigned int mainLen;
        unsigned short subText[kAudioTextUnits];
        unsigned int subLen;
    } audio[3];
    int o30, o31, o32;
    int startDate, startHour, startMinute, startSecond;
    int o37, o38, o39;
    unsigned short programName[kTextUnits];
    int programNameLen;
    int logoWidth, logoHeight;
    unsigned char logo[kLogoBufferBytes];
    unsigned short o45[kTextUnits];
    int o46, o47;
};

namespace {


int callChannelInfo(dtv::ISDBTPlayer* p, int channelNumber, int serviceID, ChannelInfoOut* o)
{
    memset(o, 0, sizeof *o);
    ChannelInfoOut::Audio* a = o->audio;
    return p->getChannelInfo(channelNumber, serviceID, &o->networkID, &o->o2, &o->o3, &o->o4, o->o5,
                             &o->o6, &o->totalAudioPID, &o->o8, &o->o9, &o->audioMode, &o->o11,
                             &a[0].main, &a[0].sub, a[0].mainText, &a[0].mainLen, a[0].subText,
                             &a[0].subLen, &a[1].main, &a[1].sub, a[1].mainText, &a[1].mainLen,
                             a[1].subText, &a[1].subLen, &a[2].main, &a[2].sub, a[2].mainText,
                             &a[2].mainLen, a[2].subText, &a[2].subLen, &o->o30, &o->o31, &o->o32,
                             &o->startDate, &o->startHour, &o->startMinute, &o->startSecond,
                             &o->o37, &o->o38, &o->o39, o->programName, &o->programNameLen,
                             &o->logoWidth, &o->logoHeight, o->logo, o->o45, &o->o46, &o->o47);
}

// A text of `lengthBytes` bytes from a buffer of `units` UTF-16 units. The
// engine's length is not trusted: it is clamped to the buffer.
QString takeText(const unsigned short* buffer, long long lengthBytes, int units)
{
    long long n = lengthBytes / 2;
    if (n <= 0)
        return QString();
    if (n > units)
        n = units;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), static_cast<int>(n));
}

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

// Logs the result of the engine call `name`: a negative one is a failure.
void logResult(const char* name, int r)
{
    if (r < 0)
        LOG_H("=======> m_pPlayer->%s fail(%d).", name, r);
    else
        LOG_I("=======> m_pPlayer->%s success(%d).", name, r);
}

// Sets a caption or superimpose selection and starts or ends its playing: a
// selection is made before playing starts, and dropped after it ends.
void selectAndPlay(int n, const std::function<int(int)>& select, const char* selectName,
                   const std::function<int(int)>& play, const char* playName)
{
    auto call = [](const std::function<int(int)>& f, const char* name, int v) {
        const int r = f(v);
        if (r < 0)
            LOG_H("=======> m_pPlayer->%s(%d) fail(%d).", name, v, r);
    };
    if (n != 0) {
        call(select, selectName, n);
        call(play, playName, 1);
    } else {
        call(play, playName, 0);
        call(select, selectName, 0);
    }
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
    m_pCallLane = new EngineCallLane("engine calls", [this](const EngineTicket& t) { callEnded(t); });
    m_pCancelLane = new EngineCallLane("engine cancels", [this](const EngineTicket& t) { callEnded(t); });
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

namespace {
// The call a cancel ends, beside which it may enter the engine; null for
// every other call.
const char* cancelledBy(const char* name)
{
    static const char* const pairs[][2] = {
        {"searchCancel", "search"},
        {"stopHandover", "startHandover"},
        {"stopHandover2TS", "startHandover2TS"},
    };
    for (const auto& p : pairs)
        if (strcmp(name, p[0]) == 0)
            return p[1];
    return nullptr;
}
}  // namespace

bool KvrOzbFSegPlayer::mayEnter(const char* name) const
{
    if (const char* ends = cancelledBy(name))
        return m_pCancelInside == nullptr && (m_pInside == nullptr || strcmp(m_pInside, ends) == 0);
    return m_pInside == nullptr && m_pCancelInside == nullptr;
}

dtv::ISDBTPlayer* KvrOzbFSegPlayer::enterCall(const char* name, bool mayWait, Refusal* why)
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
            LOG_H("=======> m_pPlayer->%s refused: the player is released", name);
            if (why != nullptr)
                *why = Refusal::Released;
            return nullptr;
        }
        if (mayEnter(name))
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
    if (cancelledBy(name) != nullptr)
        m_pCancelInside = name;
    else
        m_pInside = name;
    ++m_nCalls;
    // Asked under the same lock as cancelCall() looks: a scan is either
    // dropped before its search or cancelled beside it.
    if (ticket != nullptr)
        ticket->noteAsked(name);
    return m_pPlayer;
}

bool KvrOzbFSegPlayer::isReleasing()
{
    QMutexLocker lock(&m_lifeLock);
    return m_bReleasing;
}

void KvrOzbFSegPlayer::leaveCall(const char* name)
{
    QMutexLocker lock(&m_lifeLock);
    if (m_pCancelInside == name)
        m_pCancelInside = nullptr;
    else
        m_pInside = nullptr;
    --m_nCalls;
    // Both the release and the calls waiting at the door wait for this.
    m_callsDone.wakeAll();
}

template <typename R, typename F>
R KvrOzbFSegPlayer::callEngine(const char* name, R refused, F&& call)
{
    dtv::ISDBTPlayer* engine = enterCall(name, true);
    if (engine == nullptr)
        return refused;
    // No lock is held here: the engine may take its time and report from
    // within the call.
    const R r = call(engine);
    leaveCall(name);
    return r;
}

template <typename R, typename F>
R KvrOzbFSegPlayer::callEngineNow(const char* name, R refused, R busy, F&& call)
{
    Refusal why = Refusal::None;
    dtv::ISDBTPlayer* engine = enterCall(name, onCallLanes(), &why);
    if (engine == nullptr)
        return why == Refusal::Busy ? busy : refused;
    const R r = call(engine);
    leaveCall(name);
    return r;
}

bool KvrOzbFSegPlayer::onCallLanes() const
{
    return m_pCallLane->isCurrentThread() || m_pCancelLane->isCurrentThread();
}

template <typename R, typename F>
R KvrOzbFSegPlayer::query(const char* name, R refused, R busy, F&& call)
{
    // A cancel inside the engine on its own lane keeps the door shut as well.
    if (!onCallLanes() && engineBusy()) {
        LOG_W("=======> m_pPlayer->%s refused: the player is busy", name);
        return busy;
    }
    // Checked and entered in one step at the door: a call that enters
    // between (a creation the job thread posted) refuses this one instead
    // of keeping it waiting.
    return callEngineNow(name, refused, busy, std::forward<F>(call));
}

int KvrOzbFSegPlayer::applySetting(const char* name, std::function<int(dtv::ISDBTPlayer*)> call, bool mustReach)
{
    if (!onCallLanes()) {
        Refusal why = Refusal::None;
        dtv::ISDBTPlayer* engine = engineBusy() ? nullptr : enterCall(name, false, &why);
        if (engine != nullptr) {
            const int r = call(engine);
            leaveCall(name);
            return r;
        }
        if (why == Refusal::Released)
            return 0;
        // Behind the lane's calls: the screen thread does not wait.
        post(EngineCall::Kind::Setting, name, [this, name, call] { return callEngine(name, 0, call); }, mustReach);
        return kQueued;
    }
    return callEngine(name, 0, call);
}

EngineTicket KvrOzbFSegPlayer::post(EngineCall::Kind kind, const char* name, std::function<int()> call,
                                    bool mustReach)
{
    return m_pCallLane->post(kind, name, std::move(call), mustReach);
}

void KvrOzbFSegPlayer::callEnded(const EngineTicket& ticket)
{
    emit notifyCallDone(ticket->id(), ticket->result());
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
    const char* asked = call->asked();
    const bool searching = call->kind() == EngineCall::Kind::Scan && asked != nullptr && strcmp(asked, "search") == 0;
    if (!searching) {
        if (call->finished())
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
        m_pCancelLane->post(EngineCall::Kind::Cancel, "searchCancel", [this] { return cancelSearch(); });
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
    return m_pCallLane->waitIdle(timeoutMs) && m_pCancelLane->waitIdle(timeoutMs);
}

void KvrOzbFSegPlayer::leavePlayerState(int from, int state)
{
    if (from != state && m_nPlayerState.compare_exchange_strong(from, state))
        LOG_I("[%s] state(%d)", "setPlayerState", state);
}

void KvrOzbFSegPlayer::setHandover(bool running, bool twoStream)
{
    QMutexLocker lock(&m_handoverLock);
    m_bHandover = running;
    m_b2TsHandover = twoStream;
}

bool KvrOzbFSegPlayer::handoverRunning()
{
    QMutexLocker lock(&m_handoverLock);
    return m_bHandover;
}

void KvrOzbFSegPlayer::initialize()
{
    {
        // The construction counts as a call: a release meanwhile waits for
        // it, and then releases the engine it made.
        QMutexLocker lock(&m_lifeLock);
        if (m_pPlayer != nullptr || m_nCalls > 0 || m_bReleasing) {
            LOG_H("=======> m_pPlayer->initialize refused: a player exists already");
            return;
        }
        m_pInside = "initialize";
        ++m_nCalls;
    }
    m_bReportedPrepared = false;
    setPlayerState(StateCreating);
    auto* engine = new dtv::ISDBTPlayer();
    const int r = engine->setListener(eventListener);
    if (r != 0)
        LOG_H("=======> m_pPlayer->setListener fail(%d).", r);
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
    leaveCall("initialize");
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
    });
    if (type == 0)
        onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
    return r;
}

void KvrOzbFSegPlayer::scanCancel()
{
    cancelSearch();
}

int KvrOzbFSegPlayer::cancelSearch()
{
    return callEngine("searchCancel", -1, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->searchCancel();
        if (r >= 0)
            setPlayerState(StateIdle);
        logResult("searchCancel", r);
        return r;
    });
}

void KvrOzbFSegPlayer::searchCancel()
{
    scanCancel();
}

int KvrOzbFSegPlayer::setChannel(int fullSegID, int oneSegID, int audioMode, int segType)
{
    const int r = callEngine("setChannel", -1, [&](dtv::ISDBTPlayer* engine) {
        LOG_I("=======> m_pPlayer->setChannel (fullSegID : %d, oneSegID : %d, audioMode : %d, ch_index(segType) : "
              "%d)",
              fullSegID, oneSegID, audioMode, segType);
        setPlayerState(StateTuning);
        const int r = engine->setChannel(fullSegID, oneSegID, 0, 0, audioMode, 0, 0, 0, 0, segType);
        // The AV start of the tune may already have come on the listener thread.
        leavePlayerState(StateTuning, StateIdle);
        return r;
    });
    if (r < 0) {
        LOG_H("=======> m_pPlayer->setChannel fail(%d).", r);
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
    // no event can end it any more).
    setHandover(false, false);
}

bool KvrOzbFSegPlayer::requestHandover(int n)
{
    if (handoverRunning()) {
        LOG_W("[%s] already startHandover", __func__);
        return false;
    }
    stop();
    return startHandoverCall(false, n);
}

bool KvrOzbFSegPlayer::requestHandover2TS()
{
    if (handoverRunning()) {
        LOG_W("[%s] already requestHandover", __func__);
        return false;
    }
    stop();
    return startHandoverCall(true, 0);
}

bool KvrOzbFSegPlayer::startHandoverCall(bool twoStream, int n)
{
    // As for a scan: the handover may end on the engine's listener thread
    // before startHandover() returns. Its state and flags are set before the
    // call (once the door let it in), so that the AV start that ends it finds
    // them and clears them, instead of a late "handover" that nothing would
    // end.
    const int state = twoStream ? StateHandover2TS : StateHandover;
    constexpr int kNotAsked = -0x7002;
    int before = StateNone;
    auto start = [&](dtv::ISDBTPlayer* engine) {
        before = getPlayerState();
        setPlayerState(state);
        setHandover(true, twoStream);
        return twoStream ? engine->startHandover2TS() : engine->startHandover(0, n);
    };
    const int r = twoStream ? callEngine("startHandover2TS", kNotAsked, start)
                            : callEngine("startHandover", kNotAsked, start);
    if (r == 0) {
        if (twoStream)
            LOG_I("=======> m_pPlayer->startHandover2TS(), m_bHandover : %s -> true", boolText(false));
        else
            LOG_I("=======> m_pPlayer->startHandover(%d) success!!", n);
        return true;
    }
    if (twoStream)
        LOG_H("=======> m_pPlayer->startHandover2TS() fail!!");
    else
        LOG_H("=======> m_pPlayer->startHandover(%d) fail!!", n);
    if (r == kNotAsked) {
        // Refused at the door: the flags set at its post are this search's
        // only while it was not dropped (a drop cleared them, and a search
        // posted since may have set them again).
        endUnaskedHandover();
        return false;
    }
    leavePlayerState(state, before);
    setHandover(false, false);
    return false;
}

void KvrOzbFSegPlayer::endUnaskedHandover()
{
    EngineCall* ticket = EngineCall::current();
    QMutexLocker lock(&m_handoverLock);
    if (ticket == nullptr || m_handoverCall.get() != ticket || ticket->state() == EngineCall::State::Dropped)
        return;
    m_bHandover = false;
    m_b2TsHandover = false;
}

EngineTicket KvrOzbFSegPlayer::postHandover(bool twoStream, int n)
{
    // Running from now on for the screen thread: a key that cancels it
    // before it has asked the engine drops this search's ticket
    // (cancelHandover), and only it.
    QMutexLocker lock(&m_handoverLock);
    m_bHandover = true;
    m_b2TsHandover = twoStream;
    m_handoverCall = post(EngineCall::Kind::Handover, twoStream ? "startHandover2TS" : "startHandover",
                          [this, twoStream, n] {
                              stop();
                              return startHandoverCall(twoStream, n) ? 1 : 0;
                          });
    return m_handoverCall;
}

int KvrOzbFSegPlayer::cancelHandover()
{
    bool twoStream;
    bool dropped = false;
    {
        QMutexLocker lock(&m_handoverLock);
        if (!m_bHandover) {
            LOG_W("[%s] already stopHandover", __func__);
            return -2;
        }
        twoStream = m_b2TsHandover;
        if (m_handoverCall) {
            // Under the door's lock: the search has either asked the engine
            // to start (and is stopped below) or never will.
            QMutexLocker door(&m_lifeLock);
            const char* asked = m_handoverCall->asked();
            const bool started = asked != nullptr && strncmp(asked, "startHandover", 13) == 0;
            if (!started && m_pCallLane->drop(m_handoverCall)) {
                LOG_I("[%s] cancelHandover before it started, m_bHandover : %s -> false", __func__, boolText(true));
                m_bHandover = false;
                m_b2TsHandover = false;
                dropped = true;
            }
        }
    }
    if (dropped) {
        emit notifyHandoverComplete(false, -1, -1, -1);
        return 0;
    }
    int r;
    if (twoStream) {
        r = callEngineNow("stopHandover2TS", -1, -1,
                          [](dtv::ISDBTPlayer* engine) { return engine->stopHandover2TS(); });
        LOG_I("=======> m_pPlayer->stopHandover2TS() returns %d (0: Success, -1: Fail, -2: State Error)", r);
    } else {
        r = callEngineNow("stopHandover", -1, -1, [](dtv::ISDBTPlayer* engine) { return engine->stopHandover(); });
        LOG_I("=======> m_pPlayer->stopHandover() returns %d (0: Success, -1: Fail, -2: State Error)", r);
    }
    bool cancelled = false;
    if (r == 0) {
        QMutexLocker lock(&m_handoverLock);
        // The handover may have ended on the engine's listener thread while
        // it was asked to stop: its own end has been reported then, and is
        // the one that counts.
        cancelled = m_bHandover;
        if (cancelled) {
            LOG_I("[%s] cancelHandover, m_bHandover : %s -> false", __func__, boolText(true));
            m_bHandover = false;
        } else {
            LOG_W("[%s] the handover ended on its own meanwhile", __func__);
            r = -2;
        }
    }
    if (cancelled) {
        setPlayerState(StateIdle);
        emit notifyHandoverComplete(false, -1, -1, -1);
    }
    m_bChannelSet = true;
    return r;
}

void KvrOzbFSegPlayer::setAudioIndex(int index)
{
    applySetting("setAudio", [index](dtv::ISDBTPlayer* engine) {
        const int r = engine->setAudio(index);
        if (r < 0)
            LOG_H("=======> m_pPlayer->setAudioIndex(%d) fail(%d).", index, r);
        else
            LOG_I("=======> m_pPlayer->setAudioIndex(%d) success(%d).", index, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setAudioDualMono(int n)
{
    applySetting("setAudioDualMono", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setAudioDualMono(n);
        logResult("setAudioDualMono", r);
        return r;
    });
}

void KvrOzbFSegPlayer::setDualChannel(int n)
{
    applySetting("setDualChannel", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setDualChannel(n);
        if (r < 0)
            LOG_H("=======> m_pPlayer->setDualChannel(%d) fail(%d).", n, r);
        else
            LOG_I("=======> m_pPlayer->setDualChannel(%d) success(%d).", n, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setSubtitle(int n)
{
    applySetting("setSubtitle", [n](dtv::ISDBTPlayer* engine) {
        selectAndPlay(
            n, [engine](int v) { return engine->setSubtitle(v); }, "setSubtitle",
            [engine](int v) { return engine->playSubtitle(v); }, "playSubtitle");
        return 0;
    });
}

void KvrOzbFSegPlayer::setSuperImpose(int n)
{
    applySetting("setSuperImpose", [n](dtv::ISDBTPlayer* engine) {
        selectAndPlay(
            n, [engine](int v) { return engine->setSuperImpose(v); }, "setSuperImpose",
            [engine](int v) { return engine->playSuperimpose(v); }, "playSuperimpose");
        return 0;
    });
}

bool KvrOzbFSegPlayer::setAvRender(int on, const char* name)
{
    const int r = applySetting("setAudioMuteOnOff", [this, on, name](dtv::ISDBTPlayer* engine) {
        const int mute = engine->setAudioMuteOnOff(on);
        if (mute != 0)
            LOG_H("=======> m_pPlayer->setAudioMuteOnOff(%d) fail(%d)", on, mute);
        const int pause = engine->setVideoPauseOnOff(on);
        if (pause != 0)
            LOG_H("=======> m_pPlayer->setVideoPauseOnOff(%d) fail(%d)", on, pause);
        // The caller learns whether the engine really changed the rendering.
        const bool ok = mute == 0 && pause == 0;
        if (ok)
            m_bAvRenderOn = on != 0;
        LOG_I("=======> m_pPlayer->%s() returns %s", name, ok ? "success" : "fail");
        return ok ? 1 : 0;
    });
    // Queued, the change is taken as made: the engine reports its failure in
    // the log when it comes to it.
    return r == kQueued || r == 1;
}

bool KvrOzbFSegPlayer::startAvRender()
{
    return setAvRender(1, "startAvRender");
}

bool KvrOzbFSegPlayer::stopAvRender()
{
    return setAvRender(0, "stopAvRender");
}

void KvrOzbFSegPlayer::changeZoomOnOff()
{
    applySetting("changeZoomOnOff", [](dtv::ISDBTPlayer* engine) {
        const int r = engine->changeZoomOnOff();
        LOG_I("=======> m_pPlayer->changeZoomOnOff returns %d ", r);
        return r;
    });
}

void KvrOzbFSegPlayer::setScreenMode(int n)
{
    applySetting("setScreenMode", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setScreenMode(n);
        LOG_I("=======> m_pPlayer->setScreenMode(%d) returns %d ", n, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setScreenScale(int percent)
{
    applySetting("setScreenScale", [percent](dtv::ISDBTPlayer* engine) {
        const int r = engine->setScreenScale(percent);
        LOG_I("=======> m_pPlayer->setScreenScale(%d) returns %d ", percent, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setVideoDelay(int ms)
{
    applySetting("setVideoDelay", [ms](dtv::ISDBTPlayer* engine) {
        const int r = engine->setVideoDelay(ms);
        LOG_I("=======> m_pPlayer->setVideoDelay(%dms) returns %d ", ms, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setHDMIMode(int mode)
{
    // The box restarts in the new mode: the engine must have it before its
    // release, so a power-off does not drop it.
    applySetting(
        "setHDMIMode",
        [mode](dtv::ISDBTPlayer* engine) {
            const int r = engine->setHDMIMode(mode);
            LOG_I("=======> m_pPlayer->setHDMIMode(%d) returns %d ", mode, r);
            return r;
        },
        true);
}

void KvrOzbFSegPlayer::setBackSearchInfo2TS(unsigned int mode, unsigned int kind)
{
    applySetting("setBackSearchInfo2TS", [this, mode, kind](dtv::ISDBTPlayer* engine) {
        const int r = engine->setBackSearchInfo2TS(mode, kind);
        if (r == 0)
            m_bBackSearchOn = mode != 0;
        LOG_I("=======> m_pPlayer->setBackSearchInfo2TS(%s, %s) returns %s",
              mode == 0 ? "off" : mode == 1 ? "current" : "all", kind != 0 ? "Relay" : "Relay/Affiliation",
              r == 0 ? "success" : "error");
        return r;
    });
}

void KvrOzbFSegPlayer::clear2TsSearchResult()
{
    m_nRelayCount = 0;
    m_nAffiliationCount = 0;
}

int KvrOzbFSegPlayer::getSignalStrength(float* cnr, int* values)
{
    return query("getSignalStrength", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->getSignalStrength(cnr, values);
        if (r != 0)
            LOG_H("=======> m_pPlayer->getSignalStrength fail(%d).", r);
        return r;
    });
}

int KvrOzbFSegPlayer::getCurrentDateTime(int* date, int* hour, int* minute, int* second)
{
    return query("getCurrentDateTime", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        int unused[3] = {0, 0, 0};
        const int r = engine->getCurrentDateTime(date, hour, minute, second, &unused[0], &unused[1], &unused[2]);
        if (r != 0)
            LOG_H("=======> m_pPlayer->getCurrentDateTime fail(%d).", r);
        return r;
    });
}

int KvrOzbFSegPlayer::getApTemperature()
{
    const int v = query("getApTemperature", 0, 0, [](dtv::ISDBTPlayer* engine) { return engine->getApTemperature(); });
    if (v >= 10 && v <= 125)
        return v;
    LOG_H("=======> m_pPlayer->getApTemperature() value(%d) is invalid", v);
    return 0;
}

int KvrOzbFSegPlayer::getAntenaOpenCheckPinState()
{
    return query("getAntenaOpenCheckPinState", 0, 0, [](dtv::ISDBTPlayer* engine) {
        const int v = engine->getAntenaOpenCheckPinState();
        LOG_I("=======> m_pPlayer->getAntenaOpenCheckPinState() returns %s", v ? "HIGH" : "LOW");
        return v;
    });
}

int KvrOzbFSegPlayer::setChLogEpgDb_OpenClose(unsigned int n)
{
    return query("setChLogEpgDb_OpenClose", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->setChLogEpgDb_OpenClose(n);
        if (r < 0)
            LOG_H("=======> m_pPlayer->setChLogEpgDb_OpenClose(%d) fail(%d).", n, r);
        return r;
    });
}

int KvrOzbFSegPlayer::copyLogFilesToUsb()
{
    return query("copyLogFilesToUsb", -1, kRefusedBusy, [](dtv::ISDBTPlayer* engine) {
        const int r = engine->copyLogFilesToUsb();
        if (r != 0)
            LOG_H("=======> m_pPlayer->copyLogFilesToUsb() fail!!(%d)", r);
        else
            LOG_I("=======> m_pPlayer->copyLogFilesToUsb() success!!");
        return r;
    });
}

int KvrOzbFSegPlayer::setChannelFor2TS(int fullSegID, int oneSegID, int segType)
{
    const int r = query("setChannel_ForMassProductionTestOf2Ts", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        LOG_I("=======> m_pPlayer->setChannel2TS (fullSegID : %d, oneSegID : %d, ch_index(segType) : %d)",
              fullSegID, oneSegID, segType);
        const int r = engine->setChannel_ForMassProductionTestOf2Ts(fullSegID, oneSegID, 0, 0, 0, 0, 0, 0, 0, segType);
        if (r < 0)
            LOG_H("=======> m_pPlayer->setChannel_ForMassProductionTestOf2Ts fail(%d).", r);
        return r;
    });
    // A refused call changed nothing on air.
    if (r != kRefusedBusy)
        onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
    return r;
}

int KvrOzbFSegPlayer::getSignalStrengthFor2TS(float* cnr, int* values)
{
    return query("getSignalStrength_ForMassProductionTestOf2Ts", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->getSignalStrength_ForMassProductionTestOf2Ts(cnr, values);
        if (r < 0)
            LOG_H("=======> m_pPlayer->getSignalStrength_ForMassProductionTestOf2Ts fail(%d).", r);
        return r;
    });
}

void KvrOzbFSegPlayer::stationSearch() {}

bool KvrOzbFSegPlayer::logoFits(int channelNumber, int networkID, int width, int height) const
{
    if (logoFitsRecord(width, height))
        return true;
    LOG_H("[%s] LogoImage(c:%d)(n:%d) W(%d) H(%d) is larger than the logo buffer", "logoFits",
          channelNumber, networkID, width, height);
    return false;
}

void KvrOzbFSegPlayer::queueLogo(int channelNumber, int serviceID, int networkID, int width,
                                 int height, const unsigned char* bgra)
{
    auto item = std::make_shared<tagDbIconItem>();
    memset(item.get(), 0, sizeof(tagDbIconItem));
    pixelorder::bgraToRgba(item->pixels, bgra, static_cast<size_t>(width) * height * 4);
    item->width = width;
    item->height = height;
    item->channelNumber = channelNumber;
    item->serviceID = serviceID;
    item->networkID = networkID;
    m_pImageMakeThread->pushData(item);
}

std::shared_ptr<ChannelInfoOut> KvrOzbFSegPlayer::channelInfoWithLogo(const char* who, int channelNumber,
                                                                       int serviceID, LogoAgain again)
{
    auto out = std::make_shared<ChannelInfoOut>();
    const int r = query("getChannelInfo", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        return callChannelInfo(engine, channelNumber, serviceID, out.get());
    });
    if (r == kRefusedBusy)
        return nullptr;
    if (r != 0) {
        LOG_H("[%s]=======> m_pPlayer->getChannelInfo fail(%d).", who, r);
        return nullptr;
    }
    // The service on air names its network (0 is none); a station's fetch
    // takes the network the engine gives.
    const int networkID = out->networkID, width = out->logoWidth, height = out->logoHeight;
    const int firstNetworkID = again == LogoAgain::IfFileMissing ? 1 : 0;
    if (networkID < firstNetworkID || width <= 0 || height <= 0)
        return out;
    if (!logoFits(channelNumber, networkID, width, height))
        return out;
    QMutexLocker logoLock(&m_logoLock);
    auto it = m_logoMap.find(networkID);
    if (it != m_logoMap.end()) {
        const bool same = it->second == std::make_pair(width, height);
        if (!same)
            LOG_I("[%s] LogoImage(c:%d)(n:%d) is changed - W(%d->%d) H(%d->%d)", who, channelNumber, networkID,
                  it->second.first, width, it->second.second, height);
        else if (again == LogoAgain::Never || (again == LogoAgain::IfFileMissing && checkLogoImage(networkID)))
            return out;
    }
    LOG_I("[%s] LogoImage(c:%d)(n:%d) Width : %d / Height : %d", who, channelNumber, networkID, width, height);
    m_logoMap[networkID] = std::make_pair(width, height);
    queueLogo(channelNumber, serviceID, networkID, width, height, out->logo);
    int pos = 0;
    for (const auto& e : m_logoMap)
        LOG_I("[%s] [%d] (%d)[(%d), (%d)]", who, pos++, e.first, e.second.first, e.second.second);
    return out;
}

void KvrOzbFSegPlayer::getChannelInfo(int modeType, int channelNumber, int serviceID)
{
    (void)modeType;
    const std::shared_ptr<ChannelInfoOut> out =
        channelInfoWithLogo(__func__, channelNumber, serviceID, LogoAgain::IfFileMissing);
    if (out)
        onOwnThread([this, out] { takeChannelInfo(*out); });
}

// The programme and audio of the service on air, on the wrapper's own
// thread, where the screen reads them.
void KvrOzbFSegPlayer::takeChannelInfo(const ChannelInfoOut& out)
{
    if (out.programNameLen > 0) {
        const QString name = takeText(out.programName, out.programNameLen, kTextUnits);
        if (name != m_pDataManager->getCurrProgramName()) {
            LOG_I("[%s] program (%d/%d:%d:%d) %s", "getChannelInfo", out.startDate, out.startHour, out.startMinute,
                  out.startSecond, name.toUtf8().constData());
            m_pDataManager->setCurrProgramName(name);
        }
    }

    BilingualInfo* b = m_pBilingualInfo;
    const int32_t fresh[8] = {out.totalAudioPID, out.audioMode, out.audio[0].main, out.audio[1].main,
                              out.audio[2].main, out.audio[0].sub, out.audio[1].sub, out.audio[2].sub};
    const int32_t old[8] = {b->totalAudioPID, b->audioMode, b->audioMain[0], b->audioMain[1],
                            b->audioMain[2], b->audioSub[0], b->audioSub[1], b->audioSub[2]};
    const bool changed = memcmp(fresh, old, sizeof fresh) != 0;
    b->totalAudioPID = out.totalAudioPID;
    b->audioMode = out.audioMode;
    for (int i = 0; i < 3; ++i) {
        b->audioMain[i] = out.audio[i].main;
        b->audioSub[i] = out.audio[i].sub;
    }
    const int components = qBound(0, out.totalAudioPID, 3);
    for (int i = 0; i < components; ++i) {
        b->audioMainText[i] = takeText(out.audio[i].mainText, out.audio[i].mainLen, kAudioTextUnits);
        b->audioSubText[i] = takeText(out.audio[i].subText, out.audio[i].subLen, kAudioTextUnits);
    }
    if (changed) {
        LOG_I("[%s] bilingualInfo totalAudioPID[%d] audioMode[%d]", "getChannelInfo", b->totalAudioPID,
              b->audioMode);
        for (int i = 0; i < 3; ++i) {
            if (b->audioMain[i] >= 1)
                LOG_I("[%s] bilingualInfo.audioMain[%d] : (0x%x(%s))(%s)", "getChannelInfo", i, b->audioMain[i],
                      sutil::makeLanguageText(b->audioMain[i]).toUtf8().constData(),
                      b->audioMainText[i].toUtf8().constData());
            if (b->audioSub[i] >= 1)
                LOG_I("[%s] bilingualInfo.audioSub[%d] : (0x%x(%s))(%s)", "getChannelInfo", i, b->audioSub[i],
                      sutil::makeLanguageText(b->audioSub[i]).toUtf8().constData(),
                      b->audioSubText[i].toUtf8().constData());
        }
        emit notifyBilingualInfoUpdate();
    }
}

void KvrOzbFSegPlayer::getStationlLogo(int modeType, int channelNumber, int serviceID, bool force)
{
    (void)modeType;
    channelInfoWithLogo(__func__, channelNumber, serviceID, force ? LogoAgain::Always : LogoAgain::Never);
}

bool KvrOzbFSegPlayer::checkLogoImage(int networkID)
{
    const QString name = sutil::makeLogoName(ImageMakeThread::logoDirectory(), networkID);
    return !name.isEmpty() && sutil::FileExists(name.toLocal8Bit().constData());
}

void KvrOzbFSegPlayer::makeLogoImage(int channelNumber, int networkID, int width, int height,
                                     unsigned char* bgra)
{
    if (width < 1 || height < 1 || networkID < 0 || !bgra)
        return;
    if (!logoFits(channelNumber, networkID, width, height))
        return;
    std::vector<unsigned char> rgba(kLogoBufferBytes, 0);
    pixelorder::bgraToRgba(rgba.data(), bgra, static_cast<size_t>(width) * height * 4);
    const QString path = sutil::makeLogoName(ImageMakeThread::logoDirectory(), networkID);
    QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    if (image.save(path, "PNG"))
        LOG_I("[%s] save the image(%s)", __func__, path.toLocal8Bit().constData());
    else
        LOG_I("[%s] Could not save the image(%s)", __func__, path.toLocal8Bit().constData());
    emit notifyLogoImageCreated(channelNumber, networkID);
}

void KvrOzbFSegPlayer::onSendSaveLogoComplete(int channelNumber, int networkID, QString name)
{
    LOG_I("[%s] channelNumber(%d) networkID(%d) name(%s)", __func__, channelNumber, networkID,
          name.toLocal8Bit().constData());
    if (networkID > 0)
        emit notifyLogoImageCreated(channelNumber, networkID);
}
