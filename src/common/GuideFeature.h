#pragma once
// What the engine keeps of the programme guide and the station logos: the
// guide's refresh timer, which runs while a guide screen is shown, and
// whether the station logos were asked for since they were last cleared,
// with the removals of the logo folder still on their way. Written by its
// own methods only; the engine's guide face asks the job thread and the
// player and forwards here.

class QTimer;

class GuideFeature
{
public:
    // `refresh`: the engine's repeating timer of the guide's reloads.
    explicit GuideFeature(QTimer* refresh);

    // Keeps the refresh running on a guide screen (quick while the guide
    // list is empty, relaxed once it has rows) and stopped elsewhere.
    void keepRefreshing(bool onGuideScreen, bool listEmpty);
    void stopRefresh();
    bool refreshRunning() const;

    // The logos were asked for since the last clear.
    bool logosFetched() const { return m_logosFetched; }
    // A fetch of the logos is asked: true when it may be made now, false
    // when a removal of the folder is still to run (it is made after it).
    bool askLogos();
    // A removal of the logo folder is posted: the logos are to be fetched
    // again, and a fetch waiting for an earlier removal is dropped.
    void logoRemovalPosted();
    // A removal has run: true when it was the last one and a fetch waits
    // for it (the caller fetches, or forgets the logos on a box that went
    // off meanwhile).
    bool logoRemovalRan();
    // The logos are to be fetched at the next service start.
    void forgetLogos() { m_logosFetched = false; }

    // The power-off's step: the guide's reloads end with the player, as
    // the guide databases go with it.
    void powerOff();

    // Guide polling intervals.
    static constexpr int kPollEmptyMs = 4000;
    static constexpr int kPollMs = 8000;

private:
    QTimer* m_refresh;
    bool m_logosFetched = false;
    // Removals of the logo folder posted to the shell worker and not yet run,
    // and a fetch of the logos asked meanwhile, made once they have run.
    int m_logoRemovals = 0;
    bool m_fetchAfterRemoval = false;
};
