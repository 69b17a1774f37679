// The engine's feature classes driven alone: each one's rules, and its
// power-off step undoing its own state and nothing else.

#include "AudioFeature.h"
#include "ClockFeature.h"
#include "DisplayFeature.h"
#include "GuideFeature.h"
#include "InputsFeature.h"
#include "KeyGate.h"
#include "StationSearch.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Clock

TEST(ClockFeature, CountsOnWithoutAFreshReadingAndTakesOneWhenChannelsGiveIt)
{
    const struct {
        const char* name;
        int date, second;  // the clock before the tick
        bool reading;      // a reading of 60000 12:00:00 came before the tick
        bool channels;
        int wantDate, wantSecond;
        bool wantSynced;
    } cases[] = {
        {"counts on", 60000, 100, false, true, 60000, 101, false},
        {"past midnight into the next date", 60000, 86399, false, false, 60001, 0, false},
        {"a reading is the time of the next second", 50000, 5, true, true, 60000, 43200, true},
        {"a reading without channels is counted on", 50000, 5, true, false, 60000, 43201, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockFeature clock;
        clock.setTime(c.date, c.second);
        if (c.reading)
            clock.take(60000, 12, 0, 0);
        clock.second(c.channels);
        EXPECT_EQ(clock.date(), c.wantDate);
        EXPECT_EQ(clock.secondOfDay(), c.wantSecond);
        EXPECT_EQ(clock.synced(), c.wantSynced);
    }
}

TEST(ClockFeature, AReadingIsTakenOnceAndOnlyDatesAfterTheOldestArePublished)
{
    ClockFeature clock;
    clock.take(60000, 0, 0, 10);
    clock.second(true);
    EXPECT_EQ(clock.secondOfDay(), 10);
    // The next second has no fresh reading: it counts on.
    clock.second(true);
    EXPECT_EQ(clock.secondOfDay(), 11);
    EXPECT_FALSE(clock.synced());

    clock.setTime(ClockFeature::kOldestDate, 0);
    EXPECT_FALSE(clock.dated());
    clock.setTime(ClockFeature::kOldestDate + 1, 0);
    EXPECT_TRUE(clock.dated());
}

TEST(ClockFeature, LogsOneSecondInTenAndStartsOverWithANewRun)
{
    ClockFeature clock;
    std::vector<int> due;
    for (int i = 1; i <= 20; ++i)
        if (clock.logDue())
            due.push_back(i);
    EXPECT_EQ(due, (std::vector<int>{10, 20}));
    for (int i = 0; i < 5; ++i)
        clock.logDue();
    clock.restartLogPacing();
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(clock.logDue()) << i;
    EXPECT_TRUE(clock.logDue());
}

// ---------------------------------------------------------------------------
// Inputs

class RecordingInputsHost : public InputsHost
{
public:
    void engModeChanged(bool on) override { calls.push_back(on ? "eng on" : "eng off"); }
    void factoryModeEntered() override { calls.push_back("factory"); }
    void cancelHeldKey() override { calls.push_back("key cancel"); }
    void cancelTouch() override { calls.push_back("touch cancel"); }
    std::vector<std::string> calls;
};

// A single-shot timer that does not expire within a test.
struct Timer : QTimer {
    Timer()
    {
        setSingleShot(true);
        setInterval(60000);
    }
};

struct Inputs {
    Timer touchRelease, engTouch, engKey, factoryKey;
    RecordingInputsHost host;
    InputsFeature inputs{&host, InputsTimers{&touchRelease, &engTouch, &engKey, &factoryKey}};
    void keys(const std::vector<int>& keys, bool live = true)
    {
        for (int k : keys)
            inputs.engKey(k, InputsFeature::kPressed, live);
    }
};

using namespace keygate;
const std::vector<int> kEngKeys = {KeyUp, KeyUp, KeyUp, KeyDn, KeyDn, KeyDn, KeyLeft,
                                   KeyLeft, KeyRight, KeyRight, KeyOk, KeyOk, KeyOk};

TEST(InputsFeature, AWrongKeyRestartsItsStepAndTheWholeSequenceOpensTheOverlayOnce)
{
    Inputs in;
    // Two steps made, then a wrong key inside the third: the steps made stay.
    in.keys({KeyUp, KeyUp, KeyUp, KeyDn, KeyDn, KeyDn, KeyLeft, KeyOk});
    EXPECT_EQ(in.inputs.engKeyLevel(), 2);
    EXPECT_EQ(in.inputs.engKeyCount(), 0);
    EXPECT_FALSE(in.engKey.isActive());
    // Off the live-TV screen no key counts.
    in.keys({KeyLeft, KeyLeft}, false);
    EXPECT_EQ(in.inputs.engKeyLevel(), 2);
    in.keys({KeyLeft, KeyLeft, KeyRight, KeyRight, KeyOk, KeyOk});
    EXPECT_TRUE(in.host.calls.empty());
    EXPECT_TRUE(in.engKey.isActive());
    in.keys({KeyOk});
    EXPECT_TRUE(in.inputs.engMode());
    EXPECT_FALSE(in.engKey.isActive());
    EXPECT_EQ(in.host.calls, std::vector<std::string>{"eng on"});
    // With the overlay open the keys are its own; only its exit key closes it.
    in.keys(kEngKeys);
    in.inputs.engKey(KeyBack, InputsFeature::kReleased, true);
    EXPECT_TRUE(in.inputs.engMode());
    in.inputs.engKey(KeyBack, InputsFeature::kPressed, true);
    EXPECT_FALSE(in.inputs.engMode());
    EXPECT_EQ(in.host.calls, (std::vector<std::string>{"eng on", "eng off"}));
}

TEST(InputsFeature, TheFactorySequenceStartsOverOnAWrongKeyAndEntersOnce)
{
    Inputs in;
    const int status = InputsFeature::kPressed;
    for (int k : {KeyUp, KeyUp, KeyDn, KeyOk})
        in.inputs.factoryKey(k, status);
    EXPECT_EQ(in.inputs.factoryKeyLevel(), 0);
    EXPECT_FALSE(in.factoryKey.isActive());
    for (int k : {KeyUp, KeyUp, KeyDn, KeyDn, KeyLeft})
        EXPECT_TRUE(in.inputs.factoryKey(k, status));
    EXPECT_TRUE(in.factoryKey.isActive());
    EXPECT_TRUE(in.host.calls.empty());
    EXPECT_FALSE(in.inputs.factoryMode());
    EXPECT_TRUE(in.inputs.factoryKey(KeyRight, status));
    EXPECT_EQ(in.host.calls, std::vector<std::string>{"factory"});
    EXPECT_TRUE(in.inputs.factoryMode());
    EXPECT_EQ(in.inputs.factoryKeyLevel(), 0);
    EXPECT_FALSE(in.factoryKey.isActive());
    // The factory screens outlive a power-off; the test's completion ends them.
    in.inputs.powerOff();
    EXPECT_TRUE(in.inputs.factoryMode());
    in.inputs.factoryTestCompleted();
    EXPECT_FALSE(in.inputs.factoryMode());
}

TEST(InputsFeature, AHeldPressIsReleasedOnceThroughTheGateAndTheView)
{
    Inputs in;
    const int press = InputsFeature::kPressed;
    const int release = InputsFeature::kReleased;
    in.inputs.keyPassed(KeyVolUp, press);
    EXPECT_TRUE(in.inputs.releaseOfPassedPress(KeyVolUp, release));
    EXPECT_FALSE(in.inputs.releaseOfPassedPress(KeyVolDn, release));
    EXPECT_FALSE(in.inputs.releaseOfPassedPress(KeyVolUp, press));
    in.inputs.keyPassed(KeyVolUp, release);
    EXPECT_FALSE(in.inputs.releaseOfPassedPress(KeyVolUp, release));

    in.inputs.keyPressDelivered(Qt::Key_Up);
    EXPECT_FALSE(in.inputs.takeKeyRelease(Qt::Key_Down));
    EXPECT_TRUE(in.inputs.takeKeyRelease(Qt::Key_Up));
    EXPECT_FALSE(in.inputs.takeKeyRelease(Qt::Key_Up));
}

TEST(InputsFeature, PowerOffEndsHeldInputsTheSequencesAndTheOverlay)
{
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay open" : "overlay closed");
        Inputs in;
        if (overlay)
            in.keys(kEngKeys);
        in.keys({KeyUp, KeyUp});
        in.inputs.engTouch(10, 10, true);
        in.inputs.touchPosted(10, 10);
        in.host.calls.clear();

        in.inputs.powerOff();
        std::vector<std::string> want = {"key cancel", "touch cancel"};
        if (overlay)
            want.push_back("eng off");
        EXPECT_EQ(in.host.calls, want);
        EXPECT_FALSE(in.inputs.engMode());
        EXPECT_EQ(in.inputs.engKeyLevel() + in.inputs.engKeyCount(), 0);
        EXPECT_EQ(in.inputs.engTouchLevel() + in.inputs.engTouchCount(), 0);
        EXPECT_FALSE(in.engKey.isActive());
        EXPECT_FALSE(in.engTouch.isActive());
        // What the factory sequence made stays: the factory screens are not
        // the viewer's and a power-off does not reach them.
    }
}

// ---------------------------------------------------------------------------
// Display

TEST(DisplayFeature, VideoErrorsCountToTheirCeilingAndCallForARebootByKind)
{
    Timer watch;
    DisplayFeature display(&watch);
    const struct {
        const char* name;
        std::vector<int> errors;
        bool reboot;
    } cases[] = {
        {"none", {}, false},
        {"six decode errors", std::vector<int>(6, DisplayFeature::VideoErrDecode1), false},
        {"seven decode errors of both kinds", {1, 2, 1, 2, 1, 2, 1}, true},
        {"one memory error", {DisplayFeature::VideoErrMemory}, true},
        {"other types do not count", std::vector<int>(10, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each window starts from zero.
        display.startVideoErrorWatch();
        EXPECT_TRUE(display.videoErrorWatchActive());
        for (int type : c.errors)
            display.countVideoError(type);
        EXPECT_EQ(display.videoErrorsCallForReboot(), c.reboot);
    }
    for (int i = 0; i < 30; ++i) {
        display.countVideoError(DisplayFeature::VideoErrDecode2);
        display.countVideoError(DisplayFeature::VideoErrMemory);
    }
    EXPECT_EQ(display.videoErrors(), DisplayFeature::kVideoErrCountMax);
    EXPECT_EQ(display.memoryErrors(), DisplayFeature::kVideoErrCountMax);

    display.powerOff();
    EXPECT_FALSE(display.videoErrorWatchActive());
    // The screens the QML reported are not the power's.
    display.setCurrentScreen(QStringLiteral("ISDBtPlayerMain"));
    display.pushScreen(QStringLiteral("A"));
    display.powerOff();
    EXPECT_EQ(display.currentScreen(), QStringLiteral("ISDBtPlayerMain"));
    EXPECT_EQ(display.popScreen(), QStringLiteral("A"));
    EXPECT_EQ(display.popScreen(), QString());
}

// ---------------------------------------------------------------------------
// Guide

TEST(GuideFeature, ALogoFetchAskedDuringRemovalsIsMadeOnceAfterTheLastOne)
{
    Timer refresh;
    GuideFeature guide(&refresh);
    EXPECT_TRUE(guide.askLogos());
    EXPECT_TRUE(guide.logosFetched());

    guide.logoRemovalPosted();
    EXPECT_FALSE(guide.logosFetched());
    guide.logoRemovalPosted();
    EXPECT_FALSE(guide.askLogos());
    EXPECT_FALSE(guide.logoRemovalRan());
    EXPECT_TRUE(guide.logoRemovalRan());
    // Nothing waits any more: the next fetch is made at once.
    EXPECT_TRUE(guide.askLogos());

    // A removal posted after the ask drops the fetch that waited: the
    // logos would be removed by it.
    GuideFeature later(&refresh);
    later.logoRemovalPosted();
    EXPECT_FALSE(later.askLogos());
    later.logoRemovalPosted();
    EXPECT_FALSE(later.logoRemovalRan());
    EXPECT_FALSE(later.logoRemovalRan());
    EXPECT_FALSE(later.logosFetched());
}

TEST(GuideFeature, RefreshRunsOnGuideScreensAtTheListsPaceAndEndsWithThePower)
{
    QTimer refresh;
    refresh.setInterval(10000);
    GuideFeature guide(&refresh);
    guide.keepRefreshing(false, true);
    EXPECT_FALSE(guide.refreshRunning());
    guide.keepRefreshing(true, true);
    EXPECT_TRUE(guide.refreshRunning());
    EXPECT_EQ(refresh.interval(), GuideFeature::kPollEmptyMs);
    guide.keepRefreshing(true, false);
    EXPECT_TRUE(guide.refreshRunning());
    EXPECT_EQ(refresh.interval(), GuideFeature::kPollMs);
    guide.keepRefreshing(false, false);
    EXPECT_FALSE(guide.refreshRunning());

    guide.keepRefreshing(true, false);
    guide.askLogos();
    guide.powerOff();
    EXPECT_FALSE(guide.refreshRunning());
    // The logos fetched stay fetched: the next service start does not ask
    // again for what the power-off did not remove.
    EXPECT_TRUE(guide.logosFetched());
}

// ---------------------------------------------------------------------------
// Audio

TEST(AudioFeature, TheLabelWindowEndsWithThePowerAndTheCaptionGateWithItsWait)
{
    Timer window;
    Timer gate;
    AudioFeature audio(&window, &gate);

    EXPECT_TRUE(audio.setLabel(QStringLiteral("ENG")));
    EXPECT_FALSE(audio.setLabel(QStringLiteral("ENG")));

    audio.startLabelWindow();
    EXPECT_TRUE(audio.labelWindowOpen());
    EXPECT_TRUE(window.isActive());

    audio.openCaptionGate();
    audio.closeCaptionGate();
    EXPECT_FALSE(audio.captionsEnabled());
    EXPECT_TRUE(gate.isActive());

    audio.powerOff();
    EXPECT_FALSE(audio.labelWindowOpen());
    EXPECT_FALSE(window.isActive());
    // The label and the gate are not the power's: the gate's wait opens it.
    EXPECT_EQ(audio.label(), QStringLiteral("ENG"));
    EXPECT_TRUE(gate.isActive());
    audio.openCaptionGate();
    EXPECT_TRUE(audio.captionsEnabled());
}

}  // namespace

// ---------------------------------------------------------------------------
// Station search

// The player's side of the stops: each cancel either answers at once or
// posts a stop (or names the one still out), and the test answers the
// stops it bound.
class FakeSearchHost : public StationSearchHost
{
public:
    static constexpr int kStopPosted = -0x7001;

    int cancelHandover(EngineTicket* stop) override
    {
        ++cancels;
        if (answerNow)
            return answer;
        if (!stillOut)
            stillOut = std::make_shared<EngineCall>(EngineCall::Kind::Cancel, "stopHandover", false);
        *stop = stillOut;
        return kStopPosted;
    }
    void whenStopAnswered(const EngineTicket& stop, std::function<void(int)> done) override
    {
        bound.push_back({stop, std::move(done)});
    }
    // The stop out returns `result`: what was bound to it runs.
    void answerStop(int result)
    {
        const EngineTicket stop = stillOut;
        stillOut.reset();
        for (size_t i = 0; i < bound.size(); ++i)
            if (bound[i].stop == stop && bound[i].done)
                std::exchange(bound[i].done, nullptr)(result);
    }

    bool answerNow = false;
    int answer = 0;
    int cancels = 0;
    EngineTicket stillOut;
    struct Binding {
        EngineTicket stop;
        std::function<void(int)> done;
    };
    std::vector<Binding> bound;
};

struct Search {
    Timer wait, supervision;
    FakeSearchHost host;
    StationSearch search{&host, StationSearchTimers{&wait, &supervision}};
    std::vector<std::string> answers;
    std::function<void(int)> record(const char* who)
    {
        return [this, who](int r) { answers.push_back(std::string(who) + "=" + std::to_string(r)); };
    }
};

TEST(StationSearch, OneStopAtATimeAnswersItsWaitersInOrderAndHidesTheCancelUntilThen)
{
    Search s;
    // Answered at once: nothing is out, nothing hidden.
    s.host.answerNow = true;
    s.host.answer = -2;
    s.search.cancelRunning(s.record("now"));
    EXPECT_EQ(s.answers, std::vector<std::string>{"now=-2"});
    EXPECT_FALSE(s.search.cancelling());
    EXPECT_FALSE(s.search.stopOut());
    s.answers.clear();

    s.host.answerNow = false;
    s.search.cancelRunning([&](int r) {
        s.answers.push_back("first=" + std::to_string(r));
        // Refused: the first waiter cancels again, with a stop of its own.
        s.search.cancelRunning(s.record("again"));
    });
    s.search.cancelRunning(s.record("second"));
    EXPECT_EQ(s.host.cancels, 2) << "a cancel while a stop is out posts another";
    EXPECT_EQ(s.host.bound.size(), 1u);
    EXPECT_TRUE(s.search.cancelling());
    EXPECT_TRUE(s.search.stopOut());
    EXPECT_TRUE(s.answers.empty());

    s.host.answerStop(1);
    // The second waited for the first stop; the new stop's waiter for its own.
    EXPECT_EQ(s.answers, (std::vector<std::string>{"first=1", "second=1"}));
    EXPECT_EQ(s.host.cancels, 3);
    EXPECT_TRUE(s.search.cancelling());
    s.host.answerStop(0);
    EXPECT_EQ(s.answers, (std::vector<std::string>{"first=1", "second=1", "again=0"}));
    EXPECT_FALSE(s.search.cancelling()) << "the next search's end would be hidden";
    EXPECT_FALSE(s.search.stopOut());
}

TEST(StationSearch, PowerOffEndsWhatItHoldsAndAStopOfBeforeItAnswersNoOne)
{
    Search s;
    s.search.weakAnnounced(30);
    s.search.waitExpired();
    s.search.supervise();
    s.search.channelChanged();
    EXPECT_TRUE(s.search.succeeded());
    s.search.cancelRunning(s.record("before"));
    ASSERT_TRUE(s.search.stopOut());

    s.search.powerOff();
    EXPECT_FALSE(s.search.available());
    EXPECT_FALSE(s.search.waiting());
    EXPECT_FALSE(s.search.supervising());
    EXPECT_FALSE(s.search.succeeded());
    EXPECT_FALSE(s.search.cancelling());
    EXPECT_FALSE(s.search.stopOut());

    // The player still names the stop of before the power-off: nothing new
    // is bound to it and no one is answered by it.
    s.search.cancelRunning(s.record("after"));
    EXPECT_EQ(s.host.cancels, 2) << "the cancel waited for a stop the power-off ended";
    EXPECT_EQ(s.host.bound.size(), 1u);
    EXPECT_FALSE(s.search.cancelling());
    s.host.bound.clear();  // the power-off cancelled its continuation
    s.host.answerStop(0);
    EXPECT_TRUE(s.answers.empty());

    // Once it has returned, the next cancel posts a stop of its own.
    s.search.cancelRunning(s.record("next"));
    EXPECT_EQ(s.host.bound.size(), 1u);
    s.host.answerStop(0);
    EXPECT_EQ(s.answers, std::vector<std::string>{"next=0"});
}

TEST(StationSearch, OnlyAChangeUnderSupervisionIsASuccessAndAPollRestartKeepsTheWait)
{
    Search s;
    s.search.supervise();
    EXPECT_EQ(s.search.supervisionMs(), StationSearch::kSupervisionMs);
    // A change while the supervision is stopped (for a stop the player then
    // refused) is not the search's.
    s.search.endSupervision();
    s.search.channelChanged();
    s.search.superviseAgain();
    EXPECT_FALSE(s.search.succeeded()) << "a change beside the search counted for it";
    EXPECT_EQ(s.search.supervisionMs(), StationSearch::kRetryMs);
    s.search.channelChanged();
    EXPECT_TRUE(s.search.succeeded());
    s.search.supervise();
    EXPECT_FALSE(s.search.succeeded()) << "the last search's success counted for the next";

    // No stored time, no wait.
    s.search.weakAnnounced(0);
    EXPECT_FALSE(s.search.waiting());
    s.search.weakAnnounced(30);
    EXPECT_TRUE(s.search.waiting());
    s.search.waitExpired();
    EXPECT_TRUE(s.search.available());
    // The poll starting over drops what was due, not the wait.
    s.search.forgetAvailable();
    EXPECT_FALSE(s.search.available());
    EXPECT_TRUE(s.search.waiting());
    s.search.withdraw();
    EXPECT_FALSE(s.search.waiting());
}
