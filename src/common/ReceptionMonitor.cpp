/*
 * Turns each 200 ms tick into a request for a signal reading, and each reading that comes back
 * into one sample. poll() runs a skip phase after every flush() and then asks for a reading.
 * takeReading() accepts only the reading whose number ask() marked as wanted, and hands it to
 * evaluate(). evaluate() pushes the CNR and the two error values into bounded queues and counts
 * runs of weak or good results so that each change is announced once. It also paces the host's
 * publications by m_tick and, in the automatic modes, may call changeSeg(), after which the host's
 * flush() starts a new run.
 */
#include "ReceptionMonitor.h"

#include "KelpAppLog.h"

#include <algorithm>

namespace {

constexpr int kSkipTicks = 5;  // the first evaluation comes 1000 ms after a flush

template <typename T>
void pushBounded(std::deque<T>& queue, T value, size_t max)
{
    // Drops the oldest entry before the push once the queue holds max entries: with max 25, the
    // 26th push leaves entries 2 to 26.
    if (queue.size() > max - 1)
        queue.pop_front();
    queue.push_back(value);
}

}  // namespace

const char* ReceptionMonitor::setName(int set)
{
    switch (set) {
    case OpFSeg_Fto1: return "OpFSeg_Fto1";
    case OpFSeg_1toF: return "OpFSeg_1toF";
    case Op1Seg_Fto1: return "Op1Seg_Fto1";
    case Op1Seg_1toF: return "Op1Seg_1toF";
    case OpAuto_Fto1: return "OpAuto_Fto1";
    case OpAuto_1toF: return "OpAuto_1toF";
    default: return "unknown";
    }
}

void ReceptionMonitor::flush()
{
    // Bumping the run number lets evaluate() notice that a changeSeg() inside it restarted the
    // poll. Clearing m_wanted makes any reading still out fail takeReading().
    // m_channelChangedState is left as it was set.
    ++m_flushes;
    m_wanted = 0;
    m_tick = 0;
    m_skipCount = 0;
    m_goodCount = 0;
    m_weakCount = 0;
    m_signalWeak = false;
    m_cnr.clear();
    m_perB.clear();
    m_perA.clear();
    m_cnr.shrink_to_fit();
    m_perB.shrink_to_fit();
    m_perA.shrink_to_fit();
    // No heap trim: the queues hold 55 numbers at most, and every channel
    // change flushes the poll on the screen thread just before the engine's
    // video output is taken there. A trim walks every arena, the renderer's
    // too, and hands back pages its next frame must fault in again: at
    // 1080P the screen thread then waited for that frame (the tune's end)
    // up to a second after the event.
}

double ReceptionMonitor::averageOfCnr() const
{
    // Samples 10, 0, 20, 10, 10 give 50 / 5 = 10.0; with fewer than five samples, the sum is
    // divided by their own count.
    const size_t n = std::min<size_t>(5, m_cnr.size());
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = m_cnr.size() - n; i < m_cnr.size(); ++i)
        if (m_cnr[i] > 0)
            sum += m_cnr[i];
    return sum == 0.0 ? 0.0 : sum / static_cast<double>(n);
}

int ReceptionMonitor::averageOfPerA() const
{
    // Fewer than five samples give 0, so in the non-fixed modes perA cannot mark a signal weak
    // until this queue is full.
    if (m_perA.size() != static_cast<size_t>(kPerAQueue))
        return 0;
    long long sum = 0;
    for (int v : m_perA)
        sum += v;
    return static_cast<int>(sum / kPerAQueue);
}

int ReceptionMonitor::perCountForFixedFSegWeakSignal() const
{
    const size_t n = std::min<size_t>(10, m_perB.size());
    int count = 0;
    for (size_t i = m_perB.size() - n; i < m_perB.size(); ++i)
        count += m_perB[i] != 0 ? 1 : 0;
    return count;
}

int ReceptionMonitor::signalLevel(int segType, double cnrAvg)
{
    // On the one-segment scale, 5 dB or less is level 0, below 9 is 1 and below 12 is 2. The
    // full-segment scale uses 15, 20 and 25, so 18.0 dB there is level 1.
    if (segType == 1) {
        if (cnrAvg <= 5.0)
            return 0;
        return cnrAvg < 9.0 ? 1 : cnrAvg < 12.0 ? 2 : 3;
    }
    if (cnrAvg <= 15.0)
        return 0;
    return cnrAvg < 20.0 ? 1 : cnrAvg < 25.0 ? 2 : 3;
}

bool ReceptionMonitor::cnrThresholdExceeded(int set)
{
    // Ten samples are needed before any set can trigger. The window is period x 5, clipped to the
    // queue: period 3 looks at the last 15 samples, and with count 10 the set triggers once 10 of
    // them reach cnrLevel.
    if (m_cnr.size() < 10)
        return false;
    const ReceptionThreshold t = m_host->threshold(set);
    const size_t window = static_cast<size_t>(std::max(0, t.period * 5));
    const size_t n = std::min(window, m_cnr.size());
    int count = 0;
    for (size_t i = m_cnr.size() - n; i < m_cnr.size(); ++i)
        count += m_cnr[i] >= t.cnrLevel ? 1 : 0;
    if (m_host->engScreen())
        m_host->publishExceeded(count, 0);
    if (t.count <= count) {
        LOG_I("[%s]+++++> [%s] thresholdCount(%d) <= exceedCount(%d) !!", "checkCnrThresholdExceeded",
              setName(set), t.count, count);
        return true;
    }
    return false;
}

bool ReceptionMonitor::perThresholdExceeded(int set)
{
    if (m_perB.size() < 10)
        return false;
    const ReceptionThreshold t = m_host->threshold(set);
    const size_t window = static_cast<size_t>(std::max(0, t.period * 5));
    const size_t n = std::min(window, m_perB.size());
    int count = 0;
    for (size_t i = m_perB.size() - n; i < m_perB.size(); ++i) {
        const bool error = m_perB[i] != 0;
        // perSign 0 counts the error-free samples; any other sign counts the erroneous ones.
        count += (t.perSign == 0) == error ? 1 : 0;
    }
    if (m_host->engScreen()) {
        // The count goes to the 1toF slot for the two 1toF sets and to the Fto1 slot for the
        // others.
        if (set == OpFSeg_1toF || set == Op1Seg_1toF)
            m_host->publishExceeded(count, 0);
        else
            m_host->publishExceeded(0, count);
    }
    if (t.count <= count) {
        LOG_I("[%s]+++++> [%s] thresholdCount(%d) <= exceededCount(%d) !!", "checkPerThresholdExceeded",
              setName(set), t.count, count);
        return true;
    }
    return false;
}

void ReceptionMonitor::checkThresholdForChangeSeg()
{
    const int mode = m_host->segMode();
    const int seg = m_host->currSegType();
    const int avail = m_host->availSegType();
    // On the full segment with another type available, only the PER test of the mode's Fto1 set
    // can switch down. A mode with no set here (set stays 0) does nothing.
    if (seg == 0 && avail != 0) {
        int set = 0;
        const char* name = nullptr;
        if (mode == kAutoOneSegPriority) {
            set = Op1Seg_Fto1;
            name = "AUTO_ONE_SEG";
        } else if (mode == kAutoFullSegPriority) {
            set = OpFSeg_Fto1;
            name = "AUTO_FULL_SEG";
        } else if (mode == kAutoSegMode) {
            set = OpAuto_Fto1;
            name = "AUTO_SEG";
        }
        if (set != 0 && perThresholdExceeded(set)) {
            LOG_I("[%s] (%s) threshold exceeded ( FSeg -> 1Seg ) !!!", __func__, name);
            m_host->changeSeg(1);
        }
    } else if (seg == 1 && avail != 1) {
        bool exceeded = false;
        // For the switch back up to the full segment, the priority modes test PER and the plain
        // automatic mode tests CNR.
        if (mode == kAutoOneSegPriority || mode == kAutoFullSegPriority) {
            exceeded = perThresholdExceeded(mode == kAutoOneSegPriority ? Op1Seg_1toF : OpFSeg_1toF);
            if (exceeded)
                LOG_I("[%s] (AUTO_FULL_SEG) threshold exceeded ( 1Seg -> FSeg ) !!! / PER", __func__);
        } else if (mode == kAutoSegMode) {
            exceeded = cnrThresholdExceeded(OpAuto_1toF);
            if (exceeded)
                LOG_I("[%s] (AUTO_SEG) threshold exceeded ( 1Seg -> FSeg ) !!!", __func__);
        }
        if (exceeded)
            m_host->changeSeg(0);
    }
}

bool ReceptionMonitor::ask(bool sample)
{
    // The number advances even when the host refuses. A refused ask leaves m_wanted as it was, so
    // a sample reading still out is evaluated when it arrives.
    const unsigned id = ++m_asked;
    // A reading not asked for (the player is busy, or the last one is still
    // out) is no sample of a weak signal.
    if (!m_host->requestSignal(id))
        return false;
    // With sample false, m_wanted becomes 0, so the reading that comes back fails takeReading()
    // and is dropped.
    m_wanted = sample ? id : 0;
    return true;
}

void ReceptionMonitor::poll()
{
    // With no stations, nothing is asked and the skip phase does not advance.
    if (m_host->stationCount() < 1)
        return;

    if (m_skipCount < kSkipTicks) {
        // The first three ticks after a flush only count. At 200 ms a tick, the first sample is
        // asked for on the fifth tick, provided the drop read on the fourth tick was accepted at
        // once.
        if (m_skipCount < 3) {
            ++m_skipCount;
            return;
        }
        if (m_skipCount == 3) {
            // The first figures after a tune are stale: read once and drop
            // them. The phase waits here until that reading is asked for (a
            // reading from before the flush may still be out), so that the
            // first figures read after a tune are always the ones dropped.
            if (ask(false))
                ++m_skipCount;
            return;
        }
        LOG_I("[%s] m_nSignalCheckSkipCount : %d, %dms skipped~~~", "signalCheckTimerHandler", m_skipCount, 1000);
        ++m_skipCount;
    }
    ask(true);
}

bool ReceptionMonitor::takeReading(unsigned id, float cnr, const int* values)
{
    // Clearing m_wanted means a second return of the same id is not evaluated twice.
    if (id == 0 || id != m_wanted)
        return false;
    m_wanted = 0;
    evaluate(cnr, values);
    return true;
}

void ReceptionMonitor::evaluate(float cnr, const int* values)
{
    pushBounded(m_cnr, cnr, kCnrQueue);
    pushBounded(m_perB, values[9], kPerBQueue);
    pushBounded(m_perA, values[7], kPerAQueue);

    const double cnrAvg = averageOfCnr();
    const int perA = averageOfPerA();
    const int mode = m_host->segMode();
    const int seg = m_host->currSegType();
    bool weak;
    // In fixed full-segment mode, the signal is weak when more than 7 of the last ten layer-B
    // samples are erroneous or the average is below 15.5 dB. In the other modes, it is weak below
    // 5 dB or when the layer-A average is 1 or more.
    if (mode == kFixedFullSegMode)
        weak = perCountForFixedFSegWeakSignal() > 7 || cnrAvg < 15.5;
    else
        weak = cnrAvg < 5.0 || perA >= 1;

    if (weak) {
        m_goodCount = 0;
        // The weak count stops at kWeakMax, so it never passes kWeakAnnounce again and a weak run
        // is announced once. One good evaluation resets it.
        if (m_weakCount < kWeakMax) {
            ++m_weakCount;
            if (m_weakCount == kWeakAnnounce) {
                LOG_I("[%s] SIGNAL WEAK [%s](%d)(%f)(%d)(%d)", "signalCheckTimerHandler", segName(seg), mode, cnrAvg,
                      perA, perCountForFixedFSegWeakSignal());
                m_signalWeak = true;
                m_host->announceSignal(true, cnrAvg, perA);
            }
        }
    } else {
        m_weakCount = 0;
        // The good count stops at kGoodAnnounce, so five good evaluations in a row announce once.
        if (m_goodCount <= kGoodAnnounce - 1) {
            ++m_goodCount;
            if (m_goodCount == kGoodAnnounce) {
                LOG_I("[%s] SIGNAL GOOD [%s](%d)(%f)(%d)", "signalCheckTimerHandler", segName(seg), mode, cnrAvg,
                      perA);
                m_signalWeak = false;
                m_host->announceSignal(false, cnrAvg, perA);
            }
        }
    }

    const int t = m_tick;
    // Odd ticks publish QoS. Ticks ending in 1 or 6 publish the antenna strength. Ticks ending in
    // 4 or 9 publish the level and run the zero-CNR fallback.
    if (t % 2 == 1)
        m_host->publishQos(values, cnrAvg);
    if (t % 5 == 1)
        m_host->publishAntStrength(cnrAvg);
    // Taken before the level block, which may call changeSeg() and so flush().
    const unsigned run = m_flushes;
    if (t % 5 == 4) {
        m_host->publishLevel(cnrAvg);
        if (mode >= kAutoSegMode && m_host->currSegType() == 0 && m_host->availSegType() != 0 && cnrAvg == 0.0) {
            // After setChannelChangedState(1), the state moves 1, 2, then 0 on these ticks, so the
            // fallback to one segment is allowed on two level ticks.
            if (m_channelChangedState >= 1)
                m_host->changeSeg(1);
            else
                LOG_I("[%s] m_nChannelChangedState(%d) is over", "signalCheckTimerHandler", m_channelChangedState);
        }
        if (m_channelChangedState > 0) {
            ++m_channelChangedState;
            if (m_channelChangedState > 2)
                m_channelChangedState = 0;
        }
    }

    // A switch restarted the poll: this tick belongs to the run that ended.
    if (run != m_flushes)
        return;
    // Counts from 0 up to 50, then loops from 25 to 50, so a tick of 50 is followed by 25.
    m_tick = m_tick > 49 ? 25 : m_tick + 1;

    // Reached only when no switch restarted the poll during this evaluation.
    if (m_host->segMode() >= kAutoSegMode)
        checkThresholdForChangeSeg();
}
