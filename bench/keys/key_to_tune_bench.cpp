// Key-to-tune latency: from the launcher stand-in sending the CH_UP press to
// the broadcast engine stand-in's setChannel call, over 100 presses, through
// the private bus, the launcher link's thread, key pairing, the key gate and
// the view's event queue. The view's part is played as the live-TV screen
// does it: the channel key starts its 100 ms wait, whose end tunes. The
// latency can therefore never be below 100 ms; what counts is the excess.
//
// The press is stamped by the stand-in just before it hands the signal to the
// bus; the tune when the broadcast engine's setChannel is entered.
// Prints, on the original standard output, the minimum, median, 90th
// percentile and maximum in milliseconds and the median excess over 100 ms.
// The program's console lines go to a file in the development root.

#include "BroadcastSim.h"
#include "EngineRig.h"
#include "ISDBTPlayer.h"
#include "ISDBtAppEngine.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace launcher_test;

namespace {

constexpr int kPresses = 100;
constexpr int kScreenStepMs = 100;  // the live-TV screen's wait before it tunes

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// When the broadcast engine's setChannel was last entered (on the player's
// engine thread).
std::atomic<double> g_setChannelAt{0};

}  // namespace

// The bench's own definition of the broadcast engine's setChannel comes first
// for the program's calls: it notes the time and hands over to the engine
// stand-in's.
int dtv::ISDBTPlayer::setChannel(int fullSegID, int oneSegID, int arg3, int arg4, int audioMode, int arg6, int arg7,
                                 int arg8, int arg9, int segType)
{
    g_setChannelAt = monotonicSeconds();
    using Real = int (*)(ISDBTPlayer*, int, int, int, int, int, int, int, int, int, int);
    static const Real real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN3dtv11ISDBTPlayer10setChannelEiiiiiiiiii"));
    if (real == nullptr)
        return -1;
    return real(this, fullSegID, oneSegID, arg3, arg4, audioMode, arg6, arg7, arg8, arg9, segType);
}

namespace {

// The live-TV screen's channel keys: CH_UP waits 100 ms and tunes the next
// station (here: the two remote-control ids of the rig's database in turn).
class ChannelScreen : public QObject
{
public:
    explicit ChannelScreen(ISDBtAppEngine* engine) : m_engine(engine)
    {
        m_step.setSingleShot(true);
        m_step.setInterval(kScreenStepMs);
        // A coarse timer may end up to 5 % early; the step is a lower bound.
        m_step.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_step, &QTimer::timeout, [this] {
            m_remocon = m_remocon == 4 ? 1 : 4;
            g_setChannelAt = 0;
            // The tune is handed to the player's engine thread; its call is
            // the moment that counts.
            ok = m_engine->selectChannelByRemoconID(m_remocon, 1, -1) == 0;
            failed = !ok;
        });
    }
    bool ok = false;
    bool failed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_PageUp) {
            m_step.start();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ISDBtAppEngine* m_engine;
    QTimer m_step;
    int m_remocon = 4;
};

}  // namespace

int main()
{
    guiApp();
    // Results to the original standard output, console lines to a file.
    const int results = dup(STDOUT_FILENO);
    FILE* out = fdopen(results, "w");
    QTemporaryDir consoleDir;
    const int consoleFd = open((consoleDir.path() + "/console.txt").toLocal8Bit().constData(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(consoleFd, STDOUT_FILENO);
    close(consoleFd);
    std::vector<double> ms;
    {
        EngineRig rig;
        if (!rig.bus.ok() || !rig.launcher->ok() || !rig.waitForState(ISDBtAppEngine::Prepared)) {
            fprintf(out, "key-to-tune: the engine did not come up\n");
            return 1;
        }
        ChannelScreen screen(rig.engine.get());
        rig.engine->view()->installEventFilter(&screen);
        const QString sent = QStringLiteral("sent signal_launcher_isdbt_remocon_press(14)");
        int from = 0;
        for (int i = 0; i < kPresses; ++i) {
            screen.ok = false;
            screen.failed = false;
            g_setChannelAt = 0;
            rig.launcher->send(QStringLiteral("key 14"));
            const int at = rig.launcher->waitForLine(sent, from);
            // The next press waits until this tune's call has returned: a
            // key during a tune is buffered, not tuned.
            if (at < 0 || !waitUntil([&] { return g_setChannelAt > 0 || screen.failed; }) || !screen.ok ||
                !engineSettled()) {
                fprintf(out, "key-to-tune: press %d was not tuned\n", i);
                return 1;
            }
            from = at + 1;
            ms.push_back((g_setChannelAt - rig.launcher->stampedLines()[at].first) * 1000.0);
        }
        std::sort(ms.begin(), ms.end());
        const double median = (ms[kPresses / 2 - 1] + ms[kPresses / 2]) / 2;
        fprintf(out, "key-to-tune over %d presses (ms): min %.1f  median %.1f  p90 %.1f  max %.1f\n", kPresses,
                ms.front(), median, ms[kPresses * 9 / 10], ms.back());
        fprintf(out, "median excess over the %d ms screen step: %.1f ms%s\n", kScreenStepMs, median - kScreenStepMs,
                ms.front() < kScreenStepMs ? "  (BELOW THE STEP: the wait was skipped)" : "");
        fflush(out);
    }
    return 0;
}
