/*
 * Pumps the calling thread's events against a deadline and sleeps between rounds; runEventsFor
 * reuses runEventsUntil with its own deadline as the condition.
 */
#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace holvik_test {

namespace {
constexpr int kTickMs = 5;
}

bool runEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait below when nothing else does.
    QTimer tick;
    tick.start(kTickMs);
    while (!done()) {
        // Asks done() once more on expiry, so a condition met in the last round still counts.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void runEventsFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    runEventsUntil([&deadline] { return deadline.hasExpired(); }, ms + kTickMs);
}

}  // namespace holvik_test
