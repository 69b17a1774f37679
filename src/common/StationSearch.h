#pragma once
// The station search (handover) as the engine keeps it: the wait of weak
// reception before a search is due, the supervision of a running search
// and whether the player changed the channel under it, and the player's
// stops of a search with who waits for each one's answer. Written by its
// own methods only; the engine's handover face asks the player, the
// channel change and the power, and forwards here.

#include "EngineCallLane.h"

#include <functional>
#include <vector>

class QTimer;

// What the station search needs of the engine.
class StationSearchHost
{
public:
    virtual ~StationSearchHost() = default;
    // The player's cancel of the running search (see
    // KvrOzbFSegPlayer::cancelHandover): its answer now, or, with `stop`
    // set, the stop posted (or still out) whose answer comes later.
    virtual int cancelHandover(EngineTicket* stop) = 0;
    // `done` gets the answer of `stop` on this thread once it has come,
    // unless a power-off cancels the engine's continuations first.
    virtual void whenStopAnswered(const EngineTicket& stop, std::function<void(int)> done) = 0;
};

// The engine's timers of the search, whose expiries it forwards.
struct StationSearchTimers {
    QTimer* wait = nullptr;         // weak reception's wait before a search is due
    QTimer* supervision = nullptr;  // a running search's time limit
};

class StationSearch
{
public:
    StationSearch(StationSearchHost* host, const StationSearchTimers& timers);

    // --- the wait before a search ---
    // Weak reception was announced: with a stored time (`searchTime`
    // seconds; 0 is never) the wait starts, unless it runs already.
    void weakAnnounced(int searchTime);
    // The wait has run out: a search is due at the next evaluated poll.
    void waitExpired() { m_available = true; }
    bool available() const { return m_available; }
    bool waiting() const;
    // No search is due (good reception, the poll's stop, a change of the
    // search settings): the wait stops too.
    void withdraw();
    // The poll starts over: what was due is not any more; a wait running
    // runs on.
    void forgetAvailable() { m_available = false; }
    // The wait's length from now on: kWaitAfterKeyMs right after a channel
    // change by key, else the stored time. A stored time of 0 leaves it.
    void chooseWait(bool afterKeyChange, int searchTime);
    // After a change of the search settings: the wait of the new time,
    // started when reception is weak now.
    void rearmWait(int searchTime, bool weak);

    // --- the supervision of a running search ---
    // A search starts: its time limit runs, and it has changed no channel.
    void supervise();
    // The search runs on (its stop was refused) or the player names none
    // yet: the supervision looks again after kRetryMs.
    void superviseAgain();
    void endSupervision();
    bool supervising() const;
    int supervisionMs() const;
    // The player changed the channel: while a search is supervised that is
    // the search's success, which its time limit then lets be.
    void channelChanged();
    bool succeeded() const { return m_succeeded; }

    // --- the stops of a running search ---
    // Cancels the running search; `done` gets the player's answer (0:
    // cancelled) on this thread, at once or when its stop has returned. A
    // cancel while a stop is out posts none and waits for that stop's
    // answer. A stop of before a power-off, still out, answers no one.
    void cancelRunning(std::function<void(int)> done);
    // From the post of the engine's own stop until its answer is taken: the
    // player's report of that cancel is not a search result.
    bool cancelling() const { return m_cancelling; }
    // A stop's answer is awaited.
    bool stopOut() const { return static_cast<bool>(m_stop); }

    // The engine's continuations are cancelled (a power-off's start and
    // end): the stop out is answered to no one, and no one waits.
    void callResultsCancelled();
    // The power-off's step: nothing is due or waited for, nothing is
    // supervised, no stop is answered. The stop posted last is kept: while
    // it is out the player answers a later cancel with it, and that answer
    // is the power-off's.
    void powerOff();

    static constexpr int kSupervisionMs = 180000;
    static constexpr int kRetryMs = 60000;
    static constexpr int kWaitAfterKeyMs = 1500;
    // The wait in milliseconds for a stored time in seconds. The file may
    // hold a time whose milliseconds no int holds: the wait is then the
    // longest a timer has.
    static int waitMs(int seconds);

private:
    void takeStop(const EngineCall* stop, int result);

    StationSearchHost* m_host;
    StationSearchTimers m_timers;
    bool m_available = false;
    bool m_succeeded = false;
    bool m_cancelling = false;
    // The stop on its way (null once its answer is taken), and who waits
    // for the answer of which stop, oldest first.
    EngineTicket m_stop;
    struct StopWaiter {
        EngineTicket stop;
        std::function<void(int)> done;
    };
    std::vector<StopWaiter> m_waiters;
    // The stop posted last, kept after its answer and a power-off.
    EngineTicket m_lastStop;
};
