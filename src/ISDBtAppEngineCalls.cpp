// Engine calls: every call the engine makes goes to the player's engine call
// lane through callPlayer(), and what follows it runs on this thread with its
// result, unless a power-off came between (EngineCallWaiters).

#include "ISDBtAppEngine.h"
#include "KvrOzbFSegPlayer.h"

EngineTicket ISDBtAppEngine::callPlayer(EngineCall::Kind kind, const char* name, std::function<int()> call,
                                        std::function<void(int)> done, CallOptions options)
{
    EngineTicket ticket = m_pPlayer->post(kind, name, std::move(call), options.mustReach);
    whenCallEnds(ticket, std::move(done), options);
    return ticket;
}

void ISDBtAppEngine::whenCallEnds(const EngineTicket& ticket, std::function<void(int)> done, CallOptions options)
{
    m_callWaiters.bind(ticket, std::move(done), options.holder);
}

void ISDBtAppEngine::postStop()
{
    KvrOzbFSegPlayer* player = m_pPlayer;
    callPlayer(EngineCall::Kind::Stop, "stop", [player] {
        player->stop();
        return 0;
    });
}

void ISDBtAppEngine::postScanCancel()
{
    // The scan's call holds the engine call lane until the scan ends: its
    // cancel goes in beside it, on a lane of its own; a scan that has not
    // asked the engine to search yet is dropped instead.
    m_pPlayer->cancelCall(m_lastScan);
    // A scan dropped now ends now, not when the call still inside (its own
    // opening stop, or another call before it) returns.
    takeDroppedCall(m_lastScan);
}

void ISDBtAppEngine::takeDroppedCall(const EngineTicket& ticket)
{
    if (!ticket || ticket->state() != EngineCall::State::Dropped)
        return;
    // Its queued delivery, when the lane sends it, finds nothing left to do.
    ticket->runThen();
}

void ISDBtAppEngine::cancelCallResults()
{
    m_callWaiters.powerOff();
    m_scanCall.reset();
    m_tuneCall.reset();
    // The handover's stop, if one is out, is answered to no one: the
    // player's report of it finds the power off.
    m_pSearch->callResultsCancelled();
}
