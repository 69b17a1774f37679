#pragma once
// The scan that runs (or ran last): its kind, the options it was asked
// with, its progress, and whether its completion waits for its call's
// return; and what the channel-table updates still owe a station search
// that took over a service. Written only by its own methods; the engine
// asks it.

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
    // What the channel-table updates owe stays for the next update.
    void powerOff() { m_completionWaits = false; }

    // --- channel-table updates ---
    // A station search took over a service whose remote-control id differs
    // from the current one: one more channel update is asked once the next
    // one has completed.
    void askFollowUpUpdate() { m_followUpUpdate = true; }
    // A station search took over a service the channel table does not hold
    // yet: its remote-control id is checked at the next channel update, and
    // one more update is asked after it.
    void checkIdentityAtUpdate();
    bool checksIdentity() const { return m_checkIdentity; }
    // The current channel's identity is settled (a tune's channel
    // information, or the update's check found the service).
    void identitySettled() { m_checkIdentity = false; }
    // The follow-up update is due: true once.
    bool takeFollowUpUpdate();

private:
    Kind m_kind = Kind::None;
    bool m_homeListBackup = false;
    bool m_refresh = true;
    int m_progress = -1;
    int m_count = 0;
    bool m_completionWaits = false;
    bool m_checkIdentity = false;
    bool m_followUpUpdate = false;
};
