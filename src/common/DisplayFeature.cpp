// The display's own state: the screen bookkeeping and the video-error
// watchdog's window and counts.

#include "DisplayFeature.h"

#include <QTimer>

DisplayFeature::DisplayFeature(QTimer* videoErrorWatch)
    : m_videoErrorWatch(videoErrorWatch)
{
}

QString DisplayFeature::popScreen()
{
    // An empty stack gives an empty QString instead of popping.
    if (m_screens.isEmpty())
        return QString();
    return m_screens.pop();
}

void DisplayFeature::startVideoErrorWatch()
{
    if (m_videoErrorWatch->isActive())
        m_videoErrorWatch->stop();
    // Counts restart at zero for each new window, also when a running one is cut short.
    m_videoErrors = 0;
    m_memoryErrors = 0;
    m_videoErrorWatch->start();
}

void DisplayFeature::stopVideoErrorWatch()
{
    if (m_videoErrorWatch->isActive())
        m_videoErrorWatch->stop();
}

bool DisplayFeature::videoErrorWatchActive() const
{
    return m_videoErrorWatch->isActive();
}

void DisplayFeature::countVideoError(int type)
{
    // Types other than 1, 2 and 9 are ignored; each count stops at 20.
    if (type == VideoErrMemory) {
        if (m_memoryErrors < kVideoErrCountMax)
            ++m_memoryErrors;
    } else if (type == VideoErrDecode1 || type == VideoErrDecode2) {
        if (m_videoErrors < kVideoErrCountMax)
            ++m_videoErrors;
    }
}

bool DisplayFeature::videoErrorsCallForReboot() const
{
    // One memory error is enough; decode errors need 7, so 6 gives false and 7 gives true.
    return m_memoryErrors > 0 || m_videoErrors >= kVideoErrRebootCount;
}

void DisplayFeature::powerOff()
{
    // The counts are not reset here; startVideoErrorWatch() clears them.
    m_videoErrorWatch->stop();
}
