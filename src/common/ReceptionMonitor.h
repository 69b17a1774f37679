#pragma once
// The reception poll of the live channel: one call of poll() per 200 ms
// tick, which asks for a reading of the signal; the reading comes back later
// (takeReading()), made on the engine's own thread. It keeps the short sample
// queues, decides weak and good reception, paces the publications by the tick
// counter and, in the automatic segment modes, decides when to switch between
// the full-segment and the one-segment service. Everything it needs from the
// engine and the player goes through ReceptionHost, so the decisions can be
// driven sample by sample.

#include <cstddef>
#include <deque>

// The segment modes the settings keep, and a segment type's name in the log.
constexpr int kFixedFullSegMode = 0;
constexpr int kFixedOneSegMode = 1;
constexpr int kAutoSegMode = 2;  // this and above switch by themselves
constexpr int kAutoOneSegPriority = 3;
constexpr int kAutoFullSegPriority = 4;
inline const char* segName(int seg)
{
    return seg == 1 ? "1Seg" : "FSeg";
}

// One set of switching thresholds: a CNR level (dB) or a PER sign, the count
// of samples that must meet the condition, and the period in seconds (the
// window is period x 5 samples).
struct ReceptionThreshold {
    float cnrLevel = 0.0f;
    int perSign = 0;
    int count = 0;
    int period = 0;
};

class ReceptionHost
{
public:
    virtual ~ReceptionHost() = default;
    virtual int stationCount() = 0;
    // Asks for one reading of the signal (cnr and kSignalValues entries,
    // zeroed before the engine fills them). It comes back through
    // ReceptionMonitor::takeReading() with `id`, later and never from inside
    // this call. False when none was asked (the player is busy, or the
    // reading asked before is still out): no sample.
    virtual bool requestSignal(unsigned id) = 0;
    virtual int segMode() = 0;
    virtual int currSegType() = 0;
    virtual int availSegType() = 0;
    virtual bool engScreen() = 0;
    virtual ReceptionThreshold threshold(int set) = 0;
    // Weak announced (true) after 10 weak evaluations, good (false) after 5 good ones.
    virtual void announceSignal(bool weak, double cnrAvg, int perA) = 0;
    virtual void publishQos(const int* values, double cnrAvg) = 0;
    virtual void publishAntStrength(double cnrAvg) = 0;
    virtual void publishLevel(double cnrAvg) = 0;
    virtual void publishExceeded(int count1toF, int countFto1) = 0;
    // A switch to segType; the host restarts the poll (flush()).
    virtual void changeSeg(int segType) = 0;
};

class ReceptionMonitor
{
public:
    static constexpr int kSignalValues = 257;
    static constexpr int kCnrQueue = 25;
    static constexpr int kPerBQueue = 25;
    static constexpr int kPerAQueue = 5;
    static constexpr int kWeakAnnounce = 10;
    static constexpr int kWeakMax = 600;
    static constexpr int kGoodAnnounce = 5;

    // Threshold sets.
    enum {
        OpFSeg_Fto1 = 1,
        OpFSeg_1toF = 2,
        Op1Seg_Fto1 = 3,
        Op1Seg_1toF = 4,
        OpAuto_Fto1 = 5,
        OpAuto_1toF = 6,
    };

    explicit ReceptionMonitor(ReceptionHost* host) : m_host(host) {}

    // Every start and stop of the poll: counters and queues back to zero,
    // and a reading still out counts for nothing.
    void flush();
    // One tick: the skip phase, or the reading of a sample asked for.
    void poll();
    // The reading asked for as `id` has come back. True when it was
    // evaluated as a sample: it is the one the poll waits for (not one from
    // before the last flush, nor the first one after it, which is dropped).
    bool takeReading(unsigned id, float cnr, const int* values);

    // The average of the last five CNR samples (positive ones summed, divided
    // by the number looked at).
    double averageOfCnr() const;
    // Integer average of the layer-A error queue (0 until it is full).
    int averageOfPerA() const;
    // Erroneous samples among the last ten of layer B.
    int perCountForFixedFSegWeakSignal() const;
    bool cnrThresholdExceeded(int set);
    bool perThresholdExceeded(int set);
    void checkThresholdForChangeSeg();

    // Level 0..3 of a CNR average for the segment type.
    static int signalLevel(int segType, double cnrAvg);
    static const char* setName(int set);

    void resetWeakCount() { m_weakCount = 0; }
    void setChannelChangedState(int state) { m_channelChangedState = state; }
    int channelChangedState() const { return m_channelChangedState; }
    int tick() const { return m_tick; }
    int skipCount() const { return m_skipCount; }
    int weakCount() const { return m_weakCount; }
    int goodCount() const { return m_goodCount; }
    bool signalWeak() const { return m_signalWeak; }
    size_t cnrSamples() const { return m_cnr.size(); }

private:
    ReceptionHost* m_host;
    std::deque<float> m_cnr;
    std::deque<int> m_perB;
    std::deque<int> m_perA;
    int m_skipCount = 0;
    int m_tick = 0;
    int m_goodCount = 0;
    int m_weakCount = 0;
    bool m_signalWeak = false;
    int m_channelChangedState = 0;
    unsigned m_flushes = 0;
    // Readings asked for are numbered; the one to evaluate (0: none).
    unsigned m_asked = 0;
    unsigned m_wanted = 0;
    // Asks for a reading; `sample`: it is to be evaluated. False when none
    // was asked.
    bool ask(bool sample);
    void evaluate(float cnr, const int* values);
};
