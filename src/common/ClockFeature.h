#pragma once
// The channel-information clock: the broadcast time as last read (a date in
// MJD and the second of the day), run on by one second each tick that has
// no fresh reading, and the pacing of its log line. Its state is written by
// its own methods only; the engine reads the broadcast time on the engine
// call lane and hands the reading in.

class ClockFeature
{
public:
    // A reading of the broadcast time: the clock is synced to it, and the
    // next second takes it instead of counting on.
    void take(int mjd, int hour, int minute, int second);
    // Puts the clock at a time without a reading (it counts on from there).
    void setTime(int mjd, int secondOfDay);
    // One second of the clock: it counts on by itself (past midnight into the
    // next date) unless a reading came since the last second and the channel
    // list has a channel to read it from.
    void second(bool haveChannels);
    // The date is one a stream with a time gives: the clock is published.
    bool dated() const;
    // The log line is due (one publication in ten).
    bool logDue();
    // A new run of the poll logs its first publications again in ten.
    void restartLogPacing() { m_logCount = 0; }

    int date() const { return m_date; }
    int secondOfDay() const { return m_seconds; }
    bool synced() const { return m_synced; }

    static constexpr int kLastSecondOfDay = 86399;
    // A stream without a time gives this date (1999-12-31) or an older one.
    static constexpr int kOldestDate = 51603;

private:
    void countOn();
    int m_date = 0;
    int m_seconds = 0;
    int m_logCount = 0;
    bool m_synced = false;
    // A reading came since the clock's last second.
    bool m_read = false;
};
