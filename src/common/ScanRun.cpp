// The scan's record.

#include "ScanRun.h"

void ScanRun::setOptions(bool homeListBackup, bool refresh)
{
    m_homeListBackup = homeListBackup;
    m_refresh = refresh;
}

void ScanRun::begin(Kind kind)
{
    m_kind = kind;
    // Progress restarts at 0 while the count keeps its old value until setProgress.
    m_progress = 0;
}

void ScanRun::end()
{
    // Only the kind is cleared; progress and count stay readable.
    m_kind = Kind::None;
}

void ScanRun::setProgress(int progress, int count)
{
    m_progress = progress;
    m_count = count;
}

bool ScanRun::takeCompletionWaiting()
{
    const bool waits = m_completionWaits;
    // Read and clear: later calls return false until completionWaits.
    m_completionWaits = false;
    return waits;
}

void ScanRun::checkIdentityAtUpdate()
{
    m_checkIdentity = true;
    m_followUpUpdate = true;
}

bool ScanRun::takeFollowUpUpdate()
{
    const bool due = m_followUpUpdate;
    m_followUpUpdate = false;
    return due;
}
