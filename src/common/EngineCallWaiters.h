#pragma once
// What the engine waits for of its engine calls: each continuation is bound
// to its call's ticket and runs on the owner's thread with the call's
// result (EngineCall::kDropped for a call dropped before it ran). A
// power-off cancels every continuation bound so far: the results of the
// calls of a player being released are nobody's. The list is written only
// here.

#include "EngineCallLane.h"

#include <functional>
#include <vector>

class QObject;

class EngineCallWaiters
{
public:
    explicit EngineCallWaiters(QObject* owner) : m_owner(owner) {}

    // Binds `done` to `ticket`. `holder`, when given, holds the ticket
    // until its result is taken (it is cleared then, if it still holds this
    // ticket), so that the owner can tell a call still out.
    void bind(const EngineTicket& ticket, std::function<void(int)> done, EngineTicket* holder);

    // The power-off's step: every continuation bound so far is cancelled.
    void powerOff();

private:
    QObject* m_owner;
    // The tickets whose continuations have still to run.
    std::vector<EngineTicket> m_awaited;
};
