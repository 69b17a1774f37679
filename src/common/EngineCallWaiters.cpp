// The continuations of the engine's calls, and their end with the power.

#include "EngineCallWaiters.h"

#include <algorithm>

void EngineCallWaiters::bind(const EngineTicket& ticket, std::function<void(int)> done, EngineTicket* holder)
{
    if (holder != nullptr)
        *holder = ticket;
    if (!done && holder == nullptr)
        return;
    const EngineCall* call = ticket.get();
    ticket->then(m_owner, [holder, call, done = std::move(done)](int result) {
        if (holder != nullptr && holder->get() == call)
            holder->reset();
        if (done)
            done(result);
    });
    // Those whose continuations have run or been cancelled leave the list.
    m_awaited.erase(std::remove_if(m_awaited.begin(), m_awaited.end(),
                                   [](const EngineTicket& t) { return !t->thenPending(); }),
                    m_awaited.end());
    m_awaited.push_back(ticket);
}

void EngineCallWaiters::powerOff()
{
    for (const EngineTicket& ticket : m_awaited)
        ticket->cancelThen();
    m_awaited.clear();
}
