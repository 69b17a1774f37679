// The channel-information clock's own rules.

#include "ClockFeature.h"

void ClockFeature::take(int mjd, int hour, int minute, int second)
{
    m_date = mjd;
    m_seconds = hour * 3600 + minute * 60 + second;
    m_synced = true;
    m_read = true;
}

void ClockFeature::setTime(int mjd, int secondOfDay)
{
    m_date = mjd;
    m_seconds = secondOfDay;
}

void ClockFeature::countOn()
{
    m_synced = false;
    if (++m_seconds > kLastSecondOfDay) {
        m_seconds = 0;
        ++m_date;
    }
}

void ClockFeature::second(bool haveChannels)
{
    const bool read = m_read;
    m_read = false;
    // The broadcast time read since the last second, or the clock runs on by
    // itself instead of taking date 0.
    if (!haveChannels || !read)
        countOn();
}

bool ClockFeature::dated() const
{
    return m_date > kOldestDate;
}

bool ClockFeature::logDue()
{
    if (++m_logCount < 10)
        return false;
    m_logCount = 0;
    return true;
}
