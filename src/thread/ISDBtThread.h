#ifndef HOLVIK_ISDBTTHREAD_H
#define HOLVIK_ISDBTTHREAD_H

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class KvrOzbFSegDBManager;

// One queued job. Posters put -1 into the fields a job does not use.
struct THREAD_MESSAGE_t {
    int mode;
    int seg;
    int arg1;
    int arg2;
    int arg3;
    int size;
    void* data;

    bool operator==(const THREAD_MESSAGE_t& o) const
    {
        return mode == o.mode && seg == o.seg && arg1 == o.arg1 && arg2 == o.arg2 && arg3 == o.arg3
            && size == o.size && data == o.data;
    }
};

// The engine's worker thread: runs small jobs one at a time, oldest first,
// and returns their results as queued signals.
//
// Nothing that asks it something waits for it: a job may take long (a guide
// read waits for the guide databases while the home list's restore replaces
// them), so a cancel and a stop only flag the running job and return, and
// the thread says when that job has returned (sendJobsCancelled(),
// sendJobThreadStopped()). The thread runs from its first use to
// endJobThread(); a stop ends a session of jobs, not the thread, and the
// jobs posted after a stop run once the job it flagged has returned.
class ISDBtThread : public QThread
{
    Q_OBJECT
public:
    enum JobMode {
        EPGUpdateMode = 1,
        EPGGetMode = 2,
        CurrentEPGGetMode = 4,
        OtherChannelCheckMode = 8,
        SubChannelCheckMode = 16,
        ChannelUpdateMode = 32,
        CurrentChannelEPGStartIndexMode = 64,
        AccOnAndPrepareMode = 128,
        OtherChannelUpdate2Ts = 256
    };

    explicit ISDBtThread(QObject* parent = nullptr);
    ~ISDBtThread() override;

    void startJobThread();
    void request(int mode, int seg, int arg1, int arg2, int arg3, void* data, int size);
    // Drop the queued jobs of the kinds named and flag the running one if it
    // is of them; sendJobsCancelled() follows once no flagged job runs.
    void cancelAllJobs();
    void cancelJobs(int mask);
    void cancelJobsExcept(int mask);
    void cancelJobsForEpg();
    // Ends the session: the queued jobs are dropped and the running one is
    // flagged; sendJobThreadStopped() follows once it has returned.
    void stopJobThread();
    // Ends the thread after its running job: the queued jobs are dropped,
    // the running one is flagged, and the thread is waited for until
    // `deadline`; true once it has ended. For its owner's end, never for the
    // screen thread while it serves. A thread that has not ended by then ends
    // by itself when its job returns.
    bool endJobThread(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Read by the engine: a session of jobs is under way.
    bool isThreadStarted();
    int queuedJobCount();
    int currentJob();

signals:
    // A stop has taken effect: the job that ran when it was asked (if any)
    // has returned. One per stopJobThread().
    void sendJobThreadStopped();
    // A cancel has taken effect: no job it flagged runs. One per cancel.
    void sendJobsCancelled();
    void sendPowerOn();
    void sendCompleteThreadAndPowerOff();
    void sendEPGGetModeComplete();
    void sendCurrentEPGGetModeComplete();
    void sendEPGUpdateModeComplete(bool updated, int nForced);
    void sendChannelUpdateMode(int modeType, int remoconID);
    void sendEPGModeCanceled();
    void sendOtherChannelUpdate2TsComplete(int modeType, int channelNumber);

protected:
    void run() override;

private:
    // Starts the thread unless it runs, and wakes it; with the mutex held.
    void wakeLoopLocked();
    // Flags the running job if `flag`, and counts the cancel to report.
    void cancelRunningLocked(bool flag);
    void runJob(const THREAD_MESSAGE_t& msg);
    void procJobEPGUpdateMode(const THREAD_MESSAGE_t& msg);
    void procJobEPGGetMode(const THREAD_MESSAGE_t& msg);
    void procJobCurrentEPGGetMode(const THREAD_MESSAGE_t& msg);
    void procJobOtherChannelCheckMode(const THREAD_MESSAGE_t& msg);
    void procJobSubChannelCheckMode(const THREAD_MESSAGE_t& msg);
    void procJobChannelUpdateMode(const THREAD_MESSAGE_t& msg);
    void procJobCurrentChannelEPGStartIndexMode(const THREAD_MESSAGE_t& msg);
    void procJobAccOnAndPrepareMode(const THREAD_MESSAGE_t& msg);
    void procJobOtherChannelUpdate2Ts(const THREAD_MESSAGE_t& msg);

    KvrOzbFSegDBManager* dbManager = nullptr;
    int currentJobMode = 0;
    int currentJobSeg = 0;
    bool threadStarted = false;
    std::atomic<bool> cancelCurrentJob{false};
    bool jobRunning = false;
    bool endThread = false;
    // Stops and cancels asked and not yet reported, and since when.
    int stopsToReport = 0;
    int cancelsToReport = 0;
    QElapsedTimer stopClock;
    QElapsedTimer cancelClock;
    QMutex mutex;
    QWaitCondition condition;
    QList<THREAD_MESSAGE_t> reservedMessage;
};

#endif
