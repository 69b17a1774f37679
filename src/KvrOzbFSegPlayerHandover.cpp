// The player wrapper's station search (handover, 2-TS or not): its start,
// its post on the engine call lane and its cancel.
#include "KvrOzbFSegPlayer_p.h"

#include "KelpAppLog.h"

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
    const int r = twoStream ? callEngine("startHandover2TS", kNotAsked, start, EngineCall::Phase::StartingHandover)
                            : callEngine("startHandover", kNotAsked, start, EngineCall::Phase::StartingHandover);
    if (r == 0) {
        if (twoStream)
            LOG_I("=======> m_pPlayer->startHandover2TS(), m_bHandover : %s -> true", boolText(false));
        else
            LOG_I("=======> m_pPlayer->startHandover(%d) success!!", n);
        return true;
    }
    if (twoStream)
        LOG_H_ERROR("=======> m_pPlayer->startHandover2TS() fail!!");
    else
        LOG_H_ERROR("=======> m_pPlayer->startHandover(%d) fail!!", n);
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
    // The tune before it may still report its AV start (the engine had it
    // on its way when the search stopped playback), or never (the stop
    // ended it): told apart from the search's own by the order of events
    // (see onAvIndexUpdate), since both may name the same channel.
    m_bLateTuneAv = m_bTuneAvDue;
    m_nSearchFound = kNotFound;
    m_handoverCall = post(EngineCall::Kind::Handover, twoStream ? "startHandover2TS" : "startHandover",
                          [this, twoStream, n] {
                              stop();
                              return startHandoverCall(twoStream, n) ? 1 : 0;
                          });
    return m_handoverCall;
}

int KvrOzbFSegPlayer::cancelHandover(EngineTicket* stop)
{
    bool twoStream;
    bool dropped = false;
    {
        QMutexLocker lock(&m_handoverLock);
        if (!m_bHandover) {
            LOG_W("[%s] already stopHandover", __func__);
            return -2;
        }
        // One stop at a time: the one still out answers this cancel too.
        if (m_handoverStop && !m_handoverStop->hasResult()) {
            LOG_I("[%s] the handover's stop (%s) is on its way", __func__, m_handoverStop->name());
            if (stop != nullptr)
                *stop = m_handoverStop;
            return kStopPosted;
        }
        twoStream = m_b2TsHandover;
        if (m_handoverCall) {
            // Under the door's lock: the search has either asked the engine
            // to start (and is stopped below) or never will.
            QMutexLocker door(&m_lifeLock);
            const bool started = m_handoverCall->phase() == EngineCall::Phase::StartingHandover;
            if (!started && m_pCallLane->drop(m_handoverCall)) {
                LOG_I("[%s] cancelHandover before it started, m_bHandover : %s -> false", __func__, boolText(true));
                m_bHandover = false;
                m_b2TsHandover = false;
                dropped = true;
            }
        }
        if (!dropped) {
            // Beside the search's start on the cancels' lane: the caller's
            // thread does not wait for the engine, which may take seconds
            // to stop a search.
            // The stop is paired with the search it ends under the door's
            // lock, so that it finds the pair when it comes to the door.
            QMutexLocker door(&m_lifeLock);
            m_handoverStop = m_pCancelLane->post(EngineCall::Kind::Cancel,
                                                 twoStream ? "stopHandover2TS" : "stopHandover",
                                                 [this, twoStream] { return stopHandoverCall(twoStream); });
            if (m_handoverCall)
                m_handoverCall->setCancel(m_handoverStop);
            if (stop != nullptr)
                *stop = m_handoverStop;
        }
    }
    if (dropped) {
        emit notifyHandoverComplete(false, -1, -1, -1);
        return 0;
    }
    return kStopPosted;
}

int KvrOzbFSegPlayer::stopHandoverCall(bool twoStream)
{
    int r;
    if (twoStream) {
        r = callEngine("stopHandover2TS", -1, [](dtv::ISDBTPlayer* engine) { return engine->stopHandover2TS(); });
        LOG_I("=======> m_pPlayer->stopHandover2TS() returns %d (0: Success, -1: Fail, -2: State Error)", r);
    } else {
        r = callEngine("stopHandover", -1, [](dtv::ISDBTPlayer* engine) { return engine->stopHandover(); });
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
            LOG_I("[%s] cancelHandover, m_bHandover : %s -> false", "cancelHandover", boolText(true));
            m_bHandover = false;
        } else {
            LOG_W("[%s] the handover ended on its own meanwhile", "cancelHandover");
            r = -2;
        }
    } else if (r == -2) {
        QMutexLocker lock(&m_handoverLock);
        // The engine runs no search, though the search started (its start
        // returned) and no end of it has come here: the search is over and
        // its end was lost. It ends here, as a cancelled one, instead of
        // staying marked running with every tune buffered behind it. (A stop
        // beside a start still inside the engine says nothing of the search.)
        const EngineCall* search = m_handoverCall.get();
        if (m_bHandover && search != nullptr && search->state() == EngineCall::State::Returned &&
            search->result() == 1) {
            LOG_W("[%s] the engine's search is over and its end never came: it ends here, m_bHandover : %s -> "
                  "false",
                  "cancelHandover", boolText(true));
            m_bHandover = false;
            m_b2TsHandover = false;
            cancelled = true;
            r = 0;
        }
    }
    if (cancelled) {
        setPlayerState(StateIdle);
        // Queued to the screen thread ahead of the stop's own result.
        emit notifyHandoverComplete(false, -1, -1, -1);
    }
    m_bChannelSet = true;
    return r;
}
