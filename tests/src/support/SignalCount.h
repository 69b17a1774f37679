#pragma once

#include <QObject>

namespace holvik_test {

// Counts a signal on the test's thread, whichever thread emits it.
// QSignalSpy records an emission on the emitting thread: a signal of the
// player, sent from the engine's event thread, would then be written there
// while the test reads the count or ends the spy. Here each emission is
// queued to this object's thread, behind any queued slot connected before
// it, and counted when the test's thread runs its events.
class SignalCount : public QObject {
public:
    template <typename Sender, typename Signal>
    SignalCount(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }

    int count() const { return m_count; }

private:
    int m_count = 0;
};

}  // namespace holvik_test
