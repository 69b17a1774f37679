#pragma once
// The scan that runs (or ran last): its kind, the options it was asked
// with, its progress, and whether its completion waits for its call's
// return. Written only by its own methods; the engine asks it.

class ScanRun
{
public:
    enum class Kind { None, Initial, Full, Additional };

    // The options of the next scan asked for by the screens: the home
    // list's backup and (with it) whether a full scan is the list's refresh.
    void setOptions(bool homeListBackup, bool refresh);
    void setHomeListBackup(bool homeListBackup) { m_homeListBackup = homeListBackup; }
    bool homeListBackup() const { return m_homeListBackup; }
    bool refresh() const { return m_refresh; }

    // A scan of `kind` begins (its progress at 0), or none runs any more.
    void begin(Kind kind);
    void end();
    Kind kind() const { return m_kind; }
    // A full scan (the initial one included), an initial, an additional one.
    bool full() const { return m_kind == Kind::Initial || m_kind == Kind::Full; }
    bool initial() const { return m_kind == Kind::Initial; }
    bool additional() const { return m_kind == Kind::Additional; }

    void setProgress(int progress, int count);
    int progress() const { return m_progress; }
    int count() const { return m_count; }

    // The scan's end was reported before its call returned: its completion
    // runs once the call has (taken once).
    void completionWaits() { m_completionWaits = true; }
    bool completionWaiting() const { return m_completionWaits; }
    bool takeCompletionWaiting();

    // The power-off's step: no completion waits for a call it dropped.
    void powerOff() { m_completionWaits = false; }

private:
    Kind m_kind = Kind::None;
    bool m_homeListBackup = false;
    bool m_refresh = true;
    int m_progress = -1;
    int m_count = 0;
    bool m_completionWaits = false;
};
