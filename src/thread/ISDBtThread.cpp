#include "ISDBtThread.h"

#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

// Value handed to the player's prepare() at power-on.
static const unsigned int kPrepareValue = 0x00000001u;

static const int kQueueWarnSize = 10;

ISDBtThread::ISDBtThread(QObject* parent) : QThread(parent)
{
    LOG_I("[%s]==================== ISDBtThread Start ====================", "ISDBtThread");
    dbManager = KvrOzbFSegDBManager::getInstance();
}

ISDBtThread::~ISDBtThread()
{
    endJobThread();
}

bool ISDBtThread::isThreadStarted()
{
    QMutexLocker lock(&mutex);
    return threadStarted;
}

int ISDBtThread::queuedJobCount()
{
    QMutexLocker lock(&mutex);
    return reservedMessage.size();
}

int ISDBtThread::currentJob()
{
    QMutexLocker lock(&mutex);
    return jobRunning ? currentJobMode : 0;
}

void ISDBtThread::wakeLoopLocked()
{
    if (!isRunning() && !endThread) {
        LOG_W("call job thread start()");
        start(QThread::InheritPriority);
        LOG_W("~call job thread start()");
    }
    condition.wakeAll();
}

void ISDBtThread::startJobThread()
{
    LOG_H("@@@@@@@@@@@@@@@@@======================> start job thread~");
    QMutexLocker lock(&mutex);
    threadStarted = true;
    wakeLoopLocked();
}

void ISDBtThread::request(int mode, int seg, int arg1, int arg2, int arg3, void* data, int size)
{
    QMutexLocker lock(&mutex);
    const THREAD_MESSAGE_t msg = {mode, seg, arg1, arg2, arg3, size, data};
    const int n = reservedMessage.size();
    const int dup = reservedMessage.indexOf(msg);
    if (dup >= 0) {
        LOG_I("======================> request((%d) 0x%x, seg %d, arg1 %d, arg2 %d, arg3 %d, size)", n, mode, seg,
              arg1, arg2, arg3);
        LOG_I("======================> But, duplicated job exists at index : %d. skip this request~~", dup);
    } else {
        reservedMessage.append(msg);
    }
    if (reservedMessage.size() > kQueueWarnSize) {
        LOG_W("@@@@@@@@@@@@@@@@@======================> request(0x%x, seg %d, arg1 %d, arg2 %d, arg3 %d) - "
              "reservedMessage.size() : %d -> %d WHY???",
              mode, seg, arg1, arg2, arg3, n, reservedMessage.size());
    }
    threadStarted = true;
    wakeLoopLocked();
}

// A job may be inside a long wait (a guide read behind the home list's
// restore): the canceller does not wait for it. The job checks its flag as
// it goes, and the power-on job posts nothing once flagged, so what the
// canceller does next (a power-off's drop of the engine calls) is not
// undone; the loop reports when the job has returned.
void ISDBtThread::cancelRunningLocked(bool flag)
{
    if (flag && jobRunning) {
        cancelCurrentJob = true;
        LOG_I("===================================================> set cancelCurrentJob(0x%x) as TRUE~~",
              currentJobMode);
    }
    if (cancelsToReport++ == 0)
        cancelClock.start();
    wakeLoopLocked();
}

void ISDBtThread::cancelAllJobs()
{
    LOG_I("cancelAllJobs");
    QMutexLocker lock(&mutex);
    reservedMessage.clear();
    cancelRunningLocked(true);
}

void ISDBtThread::cancelJobs(int mask)
{
    LOG_I("cancelJobs 0x%x", mask);
    QMutexLocker lock(&mutex);
    for (int i = reservedMessage.size() - 1; i >= 0; --i) {
        if (reservedMessage.at(i).mode & mask) {
            reservedMessage.removeAt(i);
            LOG_I("===================================================> removed at index : %d", i);
        }
    }
    cancelRunningLocked((currentJobMode & mask) != 0);
}

void ISDBtThread::cancelJobsExcept(int mask)
{
    LOG_I("cancelJobsExcept 0x%x", mask);
    QMutexLocker lock(&mutex);
    for (int i = reservedMessage.size() - 1; i >= 0; --i) {
        if (!(reservedMessage.at(i).mode & mask)) {
            reservedMessage.removeAt(i);
            LOG_I("===================================================> removed at index : %d", i);
        }
    }
    cancelRunningLocked((currentJobMode & mask) == 0);
}

void ISDBtThread::cancelJobsForEpg()
{
    cancelJobs(EPGUpdateMode | CurrentEPGGetMode);
}

void ISDBtThread::stopJobThread()
{
    LOG_H("@@@@@@@@@@@@@@@@@======================> stop job thread~");
    QMutexLocker lock(&mutex);
    threadStarted = false;
    // The jobs queued so far belong to the session being stopped; jobs
    // posted after this call start the next one.
    reservedMessage.clear();
    if (jobRunning)
        cancelCurrentJob = true;
    if (stopsToReport++ == 0)
        stopClock.start();
    wakeLoopLocked();
}

bool ISDBtThread::endJobThread(QDeadlineTimer deadline)
{
    {
        QMutexLocker lock(&mutex);
        endThread = true;
        reservedMessage.clear();
        if (jobRunning)
            cancelCurrentJob = true;
        condition.wakeAll();
    }
    return QThread::wait(deadline);
}

void ISDBtThread::run()
{
    LOG_I("[%s]==================== run ====================", "run");
    QMutexLocker lock(&mutex);
    for (;;) {
        // No job runs here: the stops and cancels asked so far have taken
        // effect.
        if (stopsToReport > 0 || cancelsToReport > 0) {
            const int stops = stopsToReport, cancels = cancelsToReport;
            const qint64 stopSpent = stops > 0 ? stopClock.elapsed() : 0;
            const qint64 cancelSpent = cancels > 0 ? cancelClock.elapsed() : 0;
            stopsToReport = cancelsToReport = 0;
            lock.unlock();
            if (cancels > 0)
                LOG_I("===================================================> job canceled. (spends %dms)",
                      static_cast<int>(cancelSpent));
            for (int i = 0; i < cancels; ++i)
                emit sendJobsCancelled();
            if (stops > 0) {
                LOG_W("@@@@@@@@@@@@@@@@@======================> readyPowerOff is TRUE!!! stop job thread~");
                // "timeout" says the stop took longer than the second a stop
                // is expected to take.
                LOG_I("===================================================> thread is ended. (%dms timeout? %s)", 1000,
                      stopSpent > 1000 ? "YES!!!" : "No~ ^^");
                if (stopSpent > 1000)
                    LOG_W("[%s] the running job took %lldms", "stopJobThread", static_cast<long long>(stopSpent));
            }
            for (int i = 0; i < stops; ++i)
                emit sendJobThreadStopped();
            lock.relock();
            continue;
        }
        if (endThread) {
            reservedMessage.clear();
            currentJobMode = 0;
            cancelCurrentJob = false;
            threadStarted = false;
            return;
        }
        if (reservedMessage.isEmpty()) {
            currentJobMode = 0;
            condition.wait(&mutex);
            continue;
        }
        const THREAD_MESSAGE_t msg = reservedMessage.takeFirst();
        jobRunning = true;
        currentJobMode = msg.mode;
        currentJobSeg = msg.seg;
        if (reservedMessage.size() > kQueueWarnSize) {
            LOG_W("@@@@@@@@@@@@@@@@@======================> run() - gotJob : 0x%x, seg : %d, arg1 : %d, arg2 : %d",
                  msg.mode, msg.seg, msg.arg1, msg.arg2);
        }
        lock.unlock();
        runJob(msg);
        lock.relock();
        jobRunning = false;
        currentJobMode = 0;
        cancelCurrentJob = false;
        // A pause between two jobs, which a stop, a cancel or the end cuts
        // short; the mutex is free meanwhile.
        QDeadlineTimer pause(100);
        while (!reservedMessage.isEmpty() && !endThread && stopsToReport == 0 && cancelsToReport == 0
               && condition.wait(&mutex, pause)) {
        }
    }
}

void ISDBtThread::runJob(const THREAD_MESSAGE_t& msg)
{
    switch (msg.mode) {
    case EPGUpdateMode: procJobEPGUpdateMode(msg); break;
    case EPGGetMode: procJobEPGGetMode(msg); break;
    case CurrentEPGGetMode: procJobCurrentEPGGetMode(msg); break;
    case OtherChannelCheckMode: procJobOtherChannelCheckMode(msg); break;
    case SubChannelCheckMode: procJobSubChannelCheckMode(msg); break;
    case ChannelUpdateMode: procJobChannelUpdateMode(msg); break;
    case CurrentChannelEPGStartIndexMode: procJobCurrentChannelEPGStartIndexMode(msg); break;
    case AccOnAndPrepareMode: procJobAccOnAndPrepareMode(msg); break;
    case OtherChannelUpdate2Ts: procJobOtherChannelUpdate2Ts(msg); break;
    default: LOG_W_ERROR("invalid thread mode(%d)", msg.mode); break;
    }
}

void ISDBtThread::procJobEPGUpdateMode(const THREAD_MESSAGE_t& msg)
{
    const int mode = msg.seg, type = msg.arg1, channel = msg.arg2, service = msg.arg3;
    // A list that shows another service's programmes (the channel changed
    // under the guide) is rebuilt, whatever its length: two services may
    // well list as many rows each.
    const bool forced = msg.size > 0 || dbManager->epgListShowsOtherService(mode, channel, service);
    const bool changed = dbManager->getCurrentEpgItem(mode, channel, service);
    bool needed = changed || forced;
    if (!needed) {
        const int listCount = dbManager->getEpgListCount(mode);
        const int dbCount = dbManager->getEpgCountFormDB(mode, type, channel, service);
        LOG_I("[%s] currEpgListCnt(%d) epgDbCnt(%d)", "procJobEPGUpdateMode", listCount, dbCount);
        // The list shows the event on air before the events the count covers.
        needed = listCount != dbManager->getEpgExpectedListCount(dbCount, service);
    }
    bool updated = false;
    if (needed) {
        dbManager->getEpgItemsFromDB(mode, type, channel, service, true, cancelCurrentJob);
        updated = true;
    }
    if (cancelCurrentJob.load())
        emit sendEPGModeCanceled();
    else
        emit sendEPGUpdateModeComplete(updated, forced ? 1 : msg.size);
}

void ISDBtThread::procJobEPGGetMode(const THREAD_MESSAGE_t& msg)
{
    const bool found = dbManager->getCurrentEpgItem(msg.seg, msg.arg2, msg.arg3);
    if (cancelCurrentJob.load())
        emit sendEPGModeCanceled();
    else if (found)
        emit sendEPGGetModeComplete();
}

void ISDBtThread::procJobCurrentEPGGetMode(const THREAD_MESSAGE_t& msg)
{
    dbManager->getEpgPresentFollowing(msg.seg, msg.arg2, msg.arg3);
    emit sendCurrentEPGGetModeComplete();
}

void ISDBtThread::procJobOtherChannelCheckMode(const THREAD_MESSAGE_t&)
{
    LOG_I("[%s]", "procJobOtherChannelCheckMode");
}

void ISDBtThread::procJobSubChannelCheckMode(const THREAD_MESSAGE_t&)
{
    LOG_I("[%s]", "procJobSubChannelCheckMode");
}

void ISDBtThread::procJobChannelUpdateMode(const THREAD_MESSAGE_t& msg)
{
    emit sendChannelUpdateMode(msg.seg, qMax(msg.arg2, 0));
}

void ISDBtThread::procJobCurrentChannelEPGStartIndexMode(const THREAD_MESSAGE_t& msg)
{
    const int mode = msg.seg, type = msg.arg1, channel = msg.arg2;
    const int oneSeg = msg.arg3, fullSeg = msg.size;
    const QString oneHex = QString::number(oneSeg, 16), fullHex = QString::number(fullSeg, 16);
    QString name;
    const int service = type == 1 ? oneSeg : fullSeg;
    if (service > 0) {
        LOG_I("[%s] seg(%d) ch(%d) 1seg(0x%s) fseg(0x%s) check seg(%s)", "procJobCurrentChannelEPGStartIndexMode", type,
              channel, qPrintable(oneHex), qPrintable(fullHex), type == 1 ? "1Seg" : "FSeg");
        name = dbManager->getProgramNameFromDB(mode, type, channel, service);
    }
    if (name.isEmpty()) {
        const int otherType = type == 1 ? 0 : 1;
        const int otherService = otherType == 1 ? oneSeg : fullSeg;
        if (otherService > 0) {
            LOG_I("[%s] seg(%d) ch(%d) 1seg(0x%s) fseg(0x%s) programName is empty. check other seg(%s)",
                  "procJobCurrentChannelEPGStartIndexMode", otherType, channel, qPrintable(oneHex),
                  qPrintable(fullHex), otherType == 1 ? "1Seg" : "FSeg");
            dbManager->getProgramNameFromDB(mode, otherType, channel, otherService);
        }
    }
}

// The creation and the prepare go to the engine call lane, which makes
// every engine call one at a time: this job does not wait for them (a
// board's engine takes seconds to come up), so a power-off that cancels the
// jobs waits for nothing, and the calls the prepared event leads to queue
// behind the prepare instead of going in beside it.
//
// The posts are made under the thread's mutex, where a cancel or a stop
// sets the job's flag: a power-off that cancelled this job and then dropped
// the engine calls posted so far cannot see a creation posted after it.
void ISDBtThread::procJobAccOnAndPrepareMode(const THREAD_MESSAGE_t&)
{
    LOG_I("[%s]", "procJobAccOnAndPrepareMode");
    QMutexLocker lock(&mutex);
    if (cancelCurrentJob.load()) {
        LOG_I("[%s] cancelled: the player is not made", "procJobAccOnAndPrepareMode");
        return;
    }
    KvrOzbFSegPlayer* player = KvrOzbFSegPlayer::getInstance();
    player->post(EngineCall::Kind::Create, "initialize", [player] {
        player->initialize();
        return 0;
    });
    player->post(EngineCall::Kind::Prepare, "prepare", [player] {
        player->prepare(kPrepareValue);
        return 0;
    });
}

void ISDBtThread::procJobOtherChannelUpdate2Ts(const THREAD_MESSAGE_t& msg)
{
    LOG_I("[%s] chNum(%d)", "procJobOtherChannelUpdate2Ts", msg.arg2);
    emit sendOtherChannelUpdate2TsComplete(msg.seg, msg.arg2);
}
