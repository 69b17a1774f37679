// The guide's refresh timer and the station logos' fetch bookkeeping.

#include "GuideFeature.h"

#include "KelpAppLog.h"

#include <QTimer>

GuideFeature::GuideFeature(QTimer* refresh)
    : m_refresh(refresh)
{
}

void GuideFeature::keepRefreshing(bool onGuideScreen, bool listEmpty)
{
    if (!onGuideScreen) {
        if (m_refresh->isActive()) {
            LOG_I("[%s] m_pEpgUpdateTimer stop", "checkEpgTimer");
            m_refresh->stop();
        }
        return;
    }
    const int interval = listEmpty ? kPollEmptyMs : kPollMs;
    // A changed interval stops a running timer before setting it, and the start below restarts it,
    // so the new period counts from now; e.g. an empty list (4000 ms) that gains rows moves to
    // 8000 ms.
    if (m_refresh->interval() != interval) {
        if (m_refresh->isActive())
            m_refresh->stop();
        m_refresh->setInterval(interval);
    }
    if (!m_refresh->isActive()) {
        LOG_I("[%s] m_pEpgUpdateTimer start(%d)", "checkEpgTimer", interval);
        m_refresh->start();
    }
}

void GuideFeature::stopRefresh()
{
    m_refresh->stop();
}

bool GuideFeature::refreshRunning() const
{
    return m_refresh->isActive();
}

bool GuideFeature::askLogos()
{
    // The logos count as asked even when the fetch is deferred, so logosFetched() is already true
    // while a removal is pending.
    m_logosFetched = true;
    if (m_logoRemovals > 0) {
        m_fetchAfterRemoval = true;
        return false;
    }
    return true;
}

void GuideFeature::logoRemovalPosted()
{
    ++m_logoRemovals;
    m_logosFetched = false;
    m_fetchAfterRemoval = false;
}

bool GuideFeature::logoRemovalRan()
{
    // Only the run that brings the count to zero can release a deferred fetch; e.g. two removals
    // posted, then askLogos(): the first run leaves 1 and returns false, the second returns true.
    if (--m_logoRemovals > 0 || !m_fetchAfterRemoval)
        return false;
    m_fetchAfterRemoval = false;
    return true;
}

void GuideFeature::powerOff()
{
    m_refresh->stop();
}
