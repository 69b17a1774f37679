// The player wrapper over the broadcast engine stand-in: lifecycle, scan,
// tune, both handover paths, the handover lock, event dispatch and the
// engine failures the wrapper must pass on.
#include "PlayerFixture.h"

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ImageMakeThread.h"

#include "StdoutCapture.h"
#include "Valve.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include <QSignalSpy>

namespace {

bool allOnGuiThread(const std::vector<Signal>& sigs)
{
    return std::all_of(sigs.begin(), sigs.end(), [](const Signal& s) { return s.onGuiThread; });
}

// The result of a call posted from this thread (a setting, a handover's
// stop) once its lane has made it; -1 for none posted or none in time.
int settled(const EngineTicket& call)
{
    if (!call || !spinUntil([&] { return call->hasResult(); }))
        return -1;
    return call->result();
}

int countCalls(const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : bsim::calls())
        n += c.rfind(prefix, 0) == 0;
    return n;
}

TEST_F(PlayerTest, PrepareAndScanWriteTheListAndReportProgress)
{
    m_player->initialize();
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateCreated);
    // The engine's listener thread reports when it likes: each event that ends a
    // state is held until the state has been seen.
    ASSERT_TRUE(bsim::holdEvent(1));
    m_player->prepare(0x4f7a);
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StatePreparing);
    bsim::releaseEvents();
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyPrepared").empty(); }));
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StatePrepared);

    ASSERT_TRUE(bsim::holdEvent(2));
    ASSERT_EQ(m_player->scan(0), 0);
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateScanning);
    bsim::releaseEvents();
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifySearchComplete").empty(); }));
    EXPECT_TRUE(m_log->named("notifySearchComplete")[0].args[0].toBool());
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateIdle);

    // One progress signal per channel; the count grows with each station found.
    const std::vector<Signal> progress = m_log->named("notifySearchPercent");
    ASSERT_EQ(progress.size(), 40u);  // UHF 13 to 52
    EXPECT_EQ(progress.back().args[0].toInt(), 100);
    EXPECT_EQ(progress.back().args[1].toInt(), 2);
    EXPECT_EQ(progress[6].args[1].toInt(), 0);   // UHF 19: nothing yet
    EXPECT_EQ(progress[7].args[1].toInt(), 1);   // UHF 20
    EXPECT_TRUE(allOnGuiThread(m_log->all()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(bsim::channelDirectory() + "/ISDBT0.db")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(bsim::guideDirectory() + "/ISDBTEPG0.db")));
    EXPECT_GT(rowId(27, 0xe300), 0);

    const std::vector<std::string> calls = bsim::calls();
    const std::vector<std::string> want = {"setListener(1)", "prepare(20346)", "stop()", "search(0,0,0,0,0)"};
    ASSERT_GE(calls.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), calls.begin()));
}

// An engine may report the whole work of a call, up to its end, before the
// call returns: what the wrapper sets after the call must not undo what
// those events told it. A scan must not then stay "scanning" (which holds
// back every key but the scan keys), a tune must keep the video output its
// events reported instead of going back to idle, and a handover that the AV
// start on the relay already ended must not stay "handover" with its flag
// set.
TEST_F(PlayerTest, WorkThatEndsBeforeItsCallReturnsIsNotUndoneByTheCall)
{
    startAndScan();
    const struct {
        const char* method;
        std::function<int(KvrOzbFSegPlayer*)> call;
        int state;
        const char* lastSignal;
    } cases[] = {
        {"search", [](KvrOzbFSegPlayer* p) { return p->scan(0); }, KvrOzbFSegPlayer::StateIdle,
         "notifySearchComplete"},
        {"setChannel", [this](KvrOzbFSegPlayer* p) { return p->setChannel(rowId(20, 0xe100), 0, 0, 0); },
         KvrOzbFSegPlayer::StateVideoOutput, "notifyVideoOutput"},
        {"startHandover", [](KvrOzbFSegPlayer* p) { return p->requestHandover(1) ? 0 : -1; },
         KvrOzbFSegPlayer::StateVideoOutput, "notifyHandoverComplete"},
        {"startHandover2TS", [](KvrOzbFSegPlayer* p) { return p->requestHandover2TS() ? 0 : -1; },
         KvrOzbFSegPlayer::StateVideoOutput, "notifyHandoverComplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        if (rowId(20, 0xe100) < 0) {
            // The last handover moved the station to its relay: a scan finds
            // it on its own channel again.
            m_log->clear();
            ASSERT_GE(m_player->scan(0), 0);
            ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifySearchComplete").empty(); }));
            ASSERT_TRUE(bsim::waitIdle());
        }
        tune(20, 0xe100);
        m_log->clear();
        bsim::setReportsBeforeReturn(c.method, true);
        ASSERT_EQ(c.call(m_player), 0);
        EXPECT_EQ(m_player->getPlayerState(), c.state);
        EXPECT_FALSE(m_player->handoverRunning());
        bsim::clearResults();
        ASSERT_TRUE(spinUntil([&] { return !m_log->named(c.lastSignal).empty(); }));
        deliverQueued();
        EXPECT_EQ(m_player->getPlayerState(), c.state);
    }
    // The handovers ended on the relay, each by its AV start.
    EXPECT_EQ(m_log->named("notifyHandoverComplete")[0].args[0].toBool(), true);
}

// After release() the engine object is gone. Whatever still calls the
// wrapper then, such as a tune that was pending at a power-off, is refused
// and logged, and reaches no engine; the handover the release ended is over.
TEST_F(PlayerTest, CallsAfterReleaseAreRefusedAndLogged)
{
    startAndScan();
    tune(20, 0xe100);
    ASSERT_TRUE(bsim::holdEvent(32));  // the search runs on, unreported, until the release
    ASSERT_TRUE(m_player->requestHandover(1));
    m_player->release();
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateNone);
    bsim::clearCalls();
    float cnr = 0;
    int values[257] = {};
    int date = 0, hour = 0, minute = 0, second = 0;
    const struct {
        const char* call;
        std::function<int()> run;
        int result;
    } cases[] = {
        {"setChannel", [&] { return m_player->setChannel(1, 0, 0, 0); }, -1},
        {"search", [&] { return m_player->scan(0); }, -1},
        {"startHandover", [&] { return m_player->requestHandover(1) ? 1 : 0; }, 0},
        {"startHandover2TS", [&] { return m_player->requestHandover2TS() ? 1 : 0; }, 0},
        {"stop", [&] { return m_player->stop(), 0; }, 0},
        {"setPresetMode", [&] { return m_player->setMode(1), 0; }, 0},
        {"getSignalStrength", [&] { return m_player->getSignalStrength(&cnr, values); }, -1},
        {"getCurrentDateTime", [&] { return m_player->getCurrentDateTime(&date, &hour, &minute, &second); }, -1},
        {"getChannelInfo", [&] { return m_player->getChannelInfo(0, bsim::channelIndex(20), 0xe100), 0; }, 0},
        {"setSubtitle", [&] { return m_player->setSubtitle(1), 0; }, 0},
        {"setAudioMuteOnOff", [&] { return m_player->startAvRender() ? 1 : 0; }, 0},
        {"setChLogEpgDb_OpenClose", [&] { return m_player->setChLogEpgDb_OpenClose(0); }, -1},
        {"prepare", [&] { return m_player->prepare(1), 0; }, 0},
        {"searchCancel", [&] { return m_player->searchCancel(), 0; }, 0},
        {"setAudio", [&] { return m_player->setAudioIndex(1), 0; }, 0},
        {"setAudioDualMono", [&] { return m_player->setAudioDualMono(1), 0; }, 0},
        {"setDualChannel", [&] { return m_player->setDualChannel(1), 0; }, 0},
        {"setSuperImpose", [&] { return m_player->setSuperImpose(1), 0; }, 0},
        {"setAudioMuteOnOff", [&] { return m_player->stopAvRender() ? 1 : 0; }, 0},
        {"changeZoomOnOff", [&] { return m_player->changeZoomOnOff(), 0; }, 0},
        {"setScreenMode", [&] { return m_player->setScreenMode(1), 0; }, 0},
        {"setScreenScale", [&] { return m_player->setScreenScale(90), 0; }, 0},
        {"setVideoDelay", [&] { return m_player->setVideoDelay(100), 0; }, 0},
        {"setHDMIMode", [&] { return m_player->setHDMIMode(1), 0; }, 0},
        {"setBackSearchInfo2TS", [&] { return m_player->setBackSearchInfo2TS(1, 0), 0; }, 0},
        {"getApTemperature", [&] { return m_player->getApTemperature(); }, 0},
        {"getAntenaOpenCheckPinState", [&] { return m_player->getAntenaOpenCheckPinState(); }, 0},
        {"copyLogFilesToUsb", [&] { return m_player->copyLogFilesToUsb(); }, -1},
        {"setChannel_ForMassProductionTestOf2Ts", [&] { return m_player->setChannelFor2TS(1, 0, 0); }, -1},
        {"getSignalStrength_ForMassProductionTestOf2Ts",
         [&] { return m_player->getSignalStrengthFor2TS(&cnr, values); }, -1},
        {"getChannelInfo", [&] { return m_player->getStationlLogo(0, bsim::channelIndex(20), 0xe100, true), 0; }, 0},
    };
    for (const auto& c : cases) {
        holvik_test::StdoutCapture out;
        EXPECT_EQ(c.run(), c.result) << c.call;
        const std::string text = out.take();
        EXPECT_NE(text.find(std::string("=======> m_pPlayer->") + c.call + " refused: the player is released"),
                  std::string::npos)
            << c.call << ": " << text;
    }
    EXPECT_FALSE(m_player->handoverRunning());
    EXPECT_EQ(m_player->cancelHandover(), -2);
    EXPECT_EQ(bsim::calls(), std::vector<std::string>{});
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateNone);
}

TEST_F(PlayerTest, TuneReportsAvStartBeforeVideoOutput)
{
    startAndScan();
    m_log->clear();
    m_player->m_pBilingualInfo->totalAudioPID = 3;
    tune(20, 0xe118, 1);
    EXPECT_EQ(m_player->m_pBilingualInfo->totalAudioPID, 0);  // cleared by the tune
    EXPECT_TRUE(m_player->isChannelSet());
    const QStringList order = m_log->names({"notifyEpgUpdate"});
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.mid(0, 3), (QStringList{"notifyChannelChanged", "notifyVideoOutput", "notifyVideoDefinitionUpdate"}));
    EXPECT_FALSE(m_log->named("notifyChannelChanged")[0].args[0].toBool());
    EXPECT_EQ(m_log->named("notifyVideoOutput")[0].args, (QVariantList{1, 0xe118}));  // one-segment index, service
    EXPECT_EQ(m_log->named("notifyEpgUpdate")[0].args[0].toInt(), 0xe118);
    EXPECT_TRUE(allOnGuiThread(m_log->all()));
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateVideoOutput);

    // A refused tune leaves the record and the flag but still ends idle.
    m_player->m_pBilingualInfo->totalAudioPID = 2;
    m_player->stop();
    EXPECT_FALSE(m_player->isChannelSet());
    EXPECT_EQ(m_player->setChannel(9999, 0, 0, 0), -1);
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateIdle);
    EXPECT_EQ(m_player->m_pBilingualInfo->totalAudioPID, 2);
    EXPECT_FALSE(m_player->isChannelSet());
}

// One call at a time, and the screen thread never waits at the door: while
// the engine call lane is inside a tune, a query from this thread is refused
// at once, a setting waits in the lane's queue behind the tune, and the
// cancel of a station search goes in beside its start only. Should any of
// them wait for the tune, the valve lets the tune go after a few seconds and
// the test fails there.
TEST_F(PlayerTest, TheScreenThreadDoesNotWaitWhileTheEnginesThreadIsInsideACall)
{
    startAndScan();
    bsim::setReportsBeforeReturn("setChannel", true);
    ASSERT_TRUE(bsim::holdEvent(48));  // the tune returns only once it is let go
    const int id = rowId(20, 0xe100);
    const EngineTicket tune = m_player->post(EngineCall::Kind::Tune, "setChannel",
                                             [this, id] { return m_player->setChannel(id, 0, 0, 0); });
    ASSERT_TRUE(spinUntil([] { return !bsim::calls().empty() && bsim::calls().back().rfind("setChannel(", 0) == 0; }));
    float cnr = 0;
    int values[257] = {};
    holvik_test::Valve valve([] { bsim::releaseEvents(); }, std::chrono::seconds(5));
    EXPECT_EQ(m_player->getSignalStrength(&cnr, values), KvrOzbFSegPlayer::kRefusedBusy);
    m_player->setScreenMode(2);
    EXPECT_EQ(m_player->cancelHandover(), -2) << "no search runs: nothing is asked";
    ASSERT_TRUE(valve.close()) << "the screen thread waited for the tune";
    EXPECT_FALSE(tune->hasResult()) << "the tune is still inside";
    bsim::releaseEvents();
    ASSERT_TRUE(m_player->waitEngineIdle(5000));
    // The tune's result; the setting's call follows it (below).
    ASSERT_TRUE(tune->hasResult());
    EXPECT_EQ(tune->state(), EngineCall::State::Returned);
    EXPECT_EQ(tune->result(), 0);
    std::vector<std::string> calls = bsim::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getSignalStrength()"), 0) << "the refused query asked nothing";
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("setChannel(", 0) != 0 && c != "setScreenMode(2)"; }),
                calls.end());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "setScreenMode(2)") << "queued behind the tune";
    bsim::clearResults();
}

// The screen thread's query checks whether the lane is busy and enters the
// door in one step: a call that enters the engine from another thread in
// between (here a thread of the test's, as a creation once came from the job
// thread) refuses the query at once; a setting is queued behind it. Should
// either wait at the door, the valve lets the held call go after a few
// seconds and the test fails there.
TEST_F(PlayerTest, TheScreenThreadDoesNotWaitForACallAnotherThreadMakes)
{
    startAndScan();
    bsim::holdNextCall("getSignalStrength");
    std::thread other([this] {
        float cnr = 0;
        int values[257] = {};
        m_player->getSignalStrength(&cnr, values);
    });
    ASSERT_TRUE(bsim::waitCallHeld("getSignalStrength"));
    ASSERT_FALSE(m_player->engineBusy()) << "the lanes are idle: only the door is taken";
    bsim::clearCalls();
    int date = 0, hour = 0, minute = 0, second = 0;
    {
        holvik_test::Valve valve([] { bsim::releaseCalls(); }, std::chrono::seconds(5));
        EXPECT_EQ(m_player->getCurrentDateTime(&date, &hour, &minute, &second), KvrOzbFSegPlayer::kRefusedBusy);
        m_player->setScreenMode(1);
        EXPECT_TRUE(valve.close()) << "the screen thread waited at the door";
    }
    bsim::releaseCalls();
    other.join();
    ASSERT_TRUE(m_player->waitEngineIdle(5000));
    EXPECT_EQ(bsim::calls(), std::vector<std::string>{"setScreenMode(1)"}) << "the setting was queued";
}

TEST_F(PlayerTest, StationSearchHandoverEndsWithTheAvStartOnTheRelay)
{
    startAndScan();
    tune(20, 0xe100);
    m_log->clear();
    // The search reports the relay it found only once the running handover
    // has been looked at.
    ASSERT_TRUE(bsim::holdEvent(32));
    ASSERT_TRUE(m_player->requestHandover(1));
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateHandover);
    EXPECT_TRUE(m_player->handoverRunning());
    // A second request neither stops playback nor reaches the engine.
    const int stops = countCalls("stop(");
    EXPECT_FALSE(m_player->requestHandover(1));
    EXPECT_EQ(countCalls("stop("), stops);
    EXPECT_EQ(countCalls("startHandover("), 1);

    bsim::releaseEvents();
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyChannelChanged").empty(); }));
    const QStringList order = m_log->names({"notifyVideoOutput", "notifyVideoDefinitionUpdate", "notifyEpgUpdate",
                                            "notifyChannelUpdate"});
    EXPECT_EQ(order, (QStringList{"notifyHandoverChannel", "notifyHandoverComplete", "notifyChannelChanged"}));
    EXPECT_EQ(m_log->named("notifyHandoverChannel")[0].args, (QVariantList{1, bsim::channelIndex(34)}));
    EXPECT_EQ(m_log->named("notifyHandoverComplete")[0].args, (QVariantList{true, bsim::channelIndex(34), 0xe100, 0}));
    EXPECT_TRUE(m_log->named("notifyChannelChanged")[0].args[0].toBool());
    EXPECT_FALSE(m_player->handoverRunning());
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyChannelUpdate").empty(); }));
    EXPECT_TRUE(allOnGuiThread(m_log->all()));

    // Cancelling with nothing running is refused without an engine call.
    EXPECT_EQ(m_player->cancelHandover(), -2);
    EXPECT_EQ(countCalls("stopHandover"), 0);
}

TEST_F(PlayerTest, TwoStreamHandoverSucceedsOrFailsByTheResultEvent)
{
    startAndScan();
    const struct {
        int channel, serviceID, result;
        QStringList order;
    } cases[] = {
        {20, 0xe100, 0,
         {"notify2TsComparisonStatus", "notify2TsHandoverResult", "notifyHandoverComplete", "notifyChannelChanged",
          "notify2TsComparisonStatus"}},
        {27, 0xe300, -1, {"notify2TsComparisonStatus", "notify2TsHandoverResult", "notify2TsComparisonStatus"}},
    };
    for (const auto& c : cases) {
        tune(c.channel, c.serviceID);
        m_log->clear();
        ASSERT_TRUE(bsim::holdEvent(62));  // the result comes once the state has been seen
        ASSERT_TRUE(m_player->requestHandover2TS());
        EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateHandover2TS);
        bsim::releaseEvents();
        ASSERT_TRUE(bsim::waitIdle());
        ASSERT_TRUE(spinUntil([&] { return m_log->named("notify2TsComparisonStatus").size() == 2; }));
        deliverQueued();
        EXPECT_EQ(m_log->names({"notifyVideoOutput", "notifyVideoDefinitionUpdate", "notifyEpgUpdate",
                                "notifyChannelUpdate"}),
                  c.order)
            << c.channel;
        EXPECT_EQ(m_log->named("notify2TsHandoverResult")[0].args[0].toInt(), c.result);
        EXPECT_FALSE(m_player->handoverRunning());
    }
    // The failed search cleared the search counts the engine had reported.
    EXPECT_EQ(m_player->getRelayCount(), 0);
    EXPECT_EQ(m_player->getAffiliationCount(), 0);
}

TEST_F(PlayerTest, CancelHandoverStopsTheKindThatRuns)
{
    bsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(bsim::parseScenario(kPlayerScenario, &sc, &error));
    sc.timing.handoverMs = 60000;  // the search never ends by itself here
    bsim::setScenario(sc);
    startAndScan();
    const struct {
        bool twoStream;
        const char* call;
    } cases[] = {{false, "stopHandover()"}, {true, "stopHandover2TS()"}};
    for (const auto& c : cases) {
        tune(27, 0xe300);
        m_log->clear();
        ASSERT_TRUE(c.twoStream ? m_player->requestHandover2TS() : m_player->requestHandover(0));
        bsim::clearCalls();
        EngineTicket stop;
        ASSERT_EQ(m_player->cancelHandover(&stop), KvrOzbFSegPlayer::kStopPosted);
        EXPECT_EQ(settled(stop), 0);
        EXPECT_FALSE(m_player->handoverRunning());
        EXPECT_EQ(bsim::calls(), std::vector<std::string>{c.call});
        EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateIdle);
        EXPECT_TRUE(m_player->isChannelSet());
        ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyHandoverComplete").empty(); }));
        EXPECT_EQ(m_log->named("notifyHandoverComplete")[0].args, (QVariantList{false, -1, -1, -1}));
    }
}

// The handover lock is never held across an engine call: an engine that
// reports a tune's AV start before setChannel() returns finds it free, and
// that AV start ends the handover the tune interrupted, so the later 62 and
// 32 find none. The search runs on a station with no relay, so that it
// finds nothing of its own whenever the tune comes (a find of the relayed
// station's search could come while the tune is inside).
TEST_F(PlayerTest, ATuneThatReportsBeforeReturningEndsTheHandoverItInterrupts)
{
    startAndScan();
    tune(27, 0xe300);
    ASSERT_TRUE(m_player->requestHandover(0));
    m_log->clear();
    bsim::setReportsBeforeReturn("setChannel", true);
    ASSERT_EQ(m_player->setChannel(rowId(27, 0xe300), 0, 0, 0), 0);
    EXPECT_FALSE(m_player->handoverRunning()) << "ended by the AV start, before the call returned";
    ASSERT_TRUE(bsim::injectEvent(62, 0, 0));
    ASSERT_TRUE(bsim::injectEvent(32, 1, 27));
    deliverQueued();
    ASSERT_EQ(m_log->named("notifyChannelChanged").size(), 1u);
    EXPECT_TRUE(m_log->named("notifyChannelChanged")[0].args[0].toBool());
    ASSERT_EQ(m_log->named("notifyHandoverComplete").size(), 1u);
    EXPECT_TRUE(m_log->named("notifyHandoverComplete")[0].args[0].toBool());
    EXPECT_TRUE(m_log->named("notify2TsHandoverResult").empty());
    EXPECT_TRUE(m_log->named("notifyHandoverChannel").empty());
}

// A cancel goes into the engine beside the call it was posted for, and only
// beside that one: the stop of a station search beside its held start, while
// the cancel of a scan whose search has returned waits for another scan's
// search instead of going in beside it (it returns only after that search).
TEST_F(PlayerTest, ACancelGoesInBesideOnlyTheCallItWasPostedFor)
{
    startAndScan();
    tune(20, 0xe100);
    bsim::holdNextCall("startHandover");
    const EngineTicket search = m_player->postHandover(false, 1);
    ASSERT_TRUE(bsim::waitCallHeld("startHandover"));
    EngineTicket stop;
    ASSERT_EQ(m_player->cancelHandover(&stop), KvrOzbFSegPlayer::kStopPosted);
    EXPECT_EQ(settled(stop), 0) << "the stop went in beside its search's start";
    EXPECT_FALSE(search->hasResult());
    bsim::releaseCalls();
    ASSERT_GE(settled(search), 0);
    ASSERT_TRUE(m_player->waitEngineIdle(10000));

    auto postScan = [this] {
        return m_player->post(EngineCall::Kind::Scan, "search", [this] { return m_player->scan(0); });
    };
    const EngineTicket first = postScan();
    ASSERT_EQ(settled(first), 0);  // its scan runs on in the engine
    bsim::holdNextCall("search");
    const EngineTicket second = postScan();
    ASSERT_TRUE(bsim::waitCallHeld("search"));
    const EngineTicket cancel = m_player->cancelCall(first);
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(spinUntil([&] { return cancel->state() != EngineCall::State::Posted; }));
    // Taken by the cancels' lane: it is at the door, or (were it paired by
    // its name) inside beside the held search.
    const bool cancelledBeside = cancel->hasResult() || cancel->asked() != nullptr;
    bsim::releaseCalls();
    EXPECT_GE(settled(cancel), 0);
    EXPECT_FALSE(cancelledBeside) << "the first scan's cancel went in beside the second scan's search";
    // The engine's search ends cancelled or not, as its scan had come.
    EXPECT_TRUE(spinUntil([&] { return second->hasResult(); }));
}

// A handover that ends on its own (the AV start on the relay) while the
// engine is asked to stop it: its own end is the one reported, and the
// cancel says that nothing was cancelled, so a caller waits for that end
// instead of tuning over it.
TEST_F(PlayerTest, AHandoverThatEndsWhileItIsCancelledIsReportedOnce)
{
    startAndScan();
    tune(20, 0xe100);
    ASSERT_TRUE(bsim::holdEvent(48));  // the relay is found, its AV start held
    ASSERT_TRUE(m_player->requestHandover(1));
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyHandoverChannel").empty(); }));
    m_log->clear();
    // The AV start comes while stopHandover() is inside the engine, which
    // returns only once it has delivered it.
    bsim::setResult("stopHandover", 0);
    bsim::setReportsBeforeReturn("stopHandover", true);
    std::thread engine([] {
        for (;;) {
            const std::vector<std::string> calls = bsim::calls();
            if (!calls.empty() && calls.back() == "stopHandover()")
                break;
            std::this_thread::yield();
        }
        bsim::releaseEvents();
    });
    bsim::clearCalls();
    EngineTicket stop;
    ASSERT_EQ(m_player->cancelHandover(&stop), KvrOzbFSegPlayer::kStopPosted);
    EXPECT_EQ(settled(stop), -2);
    engine.join();
    EXPECT_FALSE(m_player->handoverRunning());
    deliverQueued();
    ASSERT_EQ(m_log->named("notifyHandoverComplete").size(), 1u);
    EXPECT_EQ(m_log->named("notifyHandoverComplete")[0].args, (QVariantList{true, bsim::channelIndex(34), 0xe100, 0}));
}

// A release waits for the calls other threads are making (the power-on
// job creates and prepares the player on its own thread, and a board's
// engine takes its time): the engine is never freed under a call, and a
// player created meanwhile is released too, with its logo writer.
TEST_F(PlayerTest, ReleaseWaitsForTheCallsOfOtherThreads)
{
    const struct {
        const char* name;
        const char* slow;
        int state;  // reached inside the call
        std::function<void(KvrOzbFSegPlayer*)> call;
    } cases[] = {
        {"creation", "calls create=500\n", KvrOzbFSegPlayer::StateCreating,
         [](KvrOzbFSegPlayer* p) { p->initialize(); }},
        {"prepare", "calls prepare=500\n", KvrOzbFSegPlayer::StatePreparing,
         [](KvrOzbFSegPlayer* p) { p->prepare(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bsim::Scenario sc;
        std::string error;
        ASSERT_TRUE(bsim::parseScenario(std::string(kPlayerScenario) + c.slow, &sc, &error));
        bsim::setScenario(sc);
        if (c.state == KvrOzbFSegPlayer::StatePreparing)
            m_player->initialize();
        QThread* job = QThread::create([&] { c.call(m_player); });
        job->start();
        ASSERT_TRUE(spinUntil([&] { return m_player->getPlayerState() == c.state; }));
        m_player->release();
        job->wait();
        delete job;
        EXPECT_EQ(bsim::liveEngines(), 0);
        EXPECT_TRUE(spinUntil([&] { return m_player->imageMakeThread()->isFinished(); })) << "the logo writer runs";
        EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
    }
    // The next power-on makes one engine and prepares it.
    m_log->clear();
    m_player->initialize();
    m_player->initialize();
    EXPECT_EQ(bsim::liveEngines(), 1) << "a second creation is refused";
    m_player->prepare(1);
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyPrepared").empty(); }));
}

// The door of the engine, with a call held inside the engine until the test
// lets it go. Once a release has begun, while it waits for that call, every
// other call and a creation are refused: nothing enters an engine that is
// about to be freed. A creation under way counts as a call: a second one
// meanwhile is refused, and so is a call (there is no engine yet).
TEST_F(PlayerTest, TheDoorRefusesCallsDuringARelease_AndACreationDuringACreation)
{
    m_player->initialize();
    m_player->prepare(1);
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyPrepared").empty(); }));
    bsim::holdNextCall("getSignalStrength");
    std::thread poll([&] {
        float cnr;
        int values[14];
        EXPECT_EQ(m_player->getSignalStrength(&cnr, values), 0) << "the call that was inside ends as usual";
    });
    ASSERT_TRUE(bsim::waitCallHeld("getSignalStrength"));
    std::thread release([&] { m_player->release(); });
    EXPECT_TRUE(spinUntil([&] { return m_player->isReleasing(); })) << "the release waits for the call inside";
    bsim::clearCalls();
    float cnr;
    int values[14];
    {
        // Should a call wait at the door for the one held, the valve lets
        // that one go: the test fails here instead of hanging.
        holvik_test::Valve valve([] { bsim::releaseCalls(); }, std::chrono::seconds(5));
        EXPECT_EQ(m_player->getSignalStrength(&cnr, values), -1) << "a call during the release is refused";
        m_player->setAudioIndex(1);
        m_player->initialize();
        EXPECT_EQ(bsim::calls(), std::vector<std::string>{}) << "nothing reached the engine";
        EXPECT_EQ(bsim::liveEngines(), 1) << "no creation during the release";
        EXPECT_TRUE(valve.close()) << "a call waited at the door during the release";
    }
    bsim::releaseCalls();
    poll.join();
    release.join();
    EXPECT_EQ(bsim::liveEngines(), 0);
    EXPECT_FALSE(m_player->isReleasing());

    bsim::holdNextCall("initialize");
    std::thread create([&] { m_player->initialize(); });
    ASSERT_TRUE(bsim::waitCallHeld("initialize"));
    {
        holvik_test::Valve valve([] { bsim::releaseCalls(); }, std::chrono::seconds(5));
        m_player->initialize();
        EXPECT_EQ(m_player->getSignalStrength(&cnr, values), -1) << "no engine to call yet";
        EXPECT_EQ(bsim::liveEngines(), 1) << "a second creation during the first is refused";
        EXPECT_TRUE(valve.close()) << "a call waited for the creation";
    }
    bsim::releaseCalls();
    create.join();
    EXPECT_EQ(bsim::liveEngines(), 1);
    bsim::clearCalls();
    m_player->getSignalStrength(&cnr, values);
    EXPECT_EQ(bsim::calls(), std::vector<std::string>{"getSignalStrength()"}) << "the engine made takes calls";
}

// "Prepared" counts only from the engine of this power-on. The flag is
// cleared by the release, and again by the next creation: an engine's
// thread may still deliver its prepared event after its release has
// returned, and that event must not make the next engine look prepared.
TEST_F(PlayerTest, APreparedEventOfThePreviousPowerOnIsNotTakenForTheNext)
{
    m_player->initialize();
    m_player->prepare(1);
    ASSERT_TRUE(spinUntil([&] { return m_player->hasReportedPrepared(); }));
    m_player->release();
    EXPECT_FALSE(m_player->hasReportedPrepared()) << "released";
    // The released engine's listener thread delivers its prepared event late.
    std::thread([] { KvrOzbFSegPlayer::eventListener(1, 0, 0, nullptr); }).join();
    m_player->initialize();
    EXPECT_FALSE(m_player->hasReportedPrepared()) << "the new engine has not reported";
    m_player->prepare(1);
    EXPECT_TRUE(spinUntil([&] { return m_player->hasReportedPrepared(); }));
}

TEST_F(PlayerTest, EveryEventBecomesItsSignalOnTheGuiThread)
{
    startAndScan();
    ISDBtDataManager::getInstance()->setAntennaState(0);
    std::vector<int> twoTs(18, -1);
    twoTs[0] = 2;
    twoTs[1] = 5;
    twoTs[3] = 7;
    twoTs[4] = 9;
    twoTs[17] = 11;
    const struct {
        int msg, ext1, ext2;
        std::vector<int> record;
        QStringList names;
        QVariantList lastArgs;
    } cases[] = {
        {33, 1, 1, {0xe100, 1, 0, 2}, {"notifyEmergencyInfo"}, {1, 0xe100}},
        {33, 0, 1, {0xe100, 0, 0, 2}, {}, {}},
        {33, 1, 1, {}, {}, {}},
        {100, 1, 0, {}, {"notifyAntenaShortStatus"}, {1}},
        {100, 0, 0, {}, {}, {}},  // the stored state is 0 already
        {56, 3, 0, {}, {"notiryEventVideoError"}, {3}},
        {3, 0, 0xe300, {}, {"notifyChannelUpdate"}, {0xe300}},
        {3, 1, 0xe300, {}, {}, {}},
        {2, 1, 0, {}, {"notifySearchComplete"}, {false}},
        {2, 0, 0, {}, {"notifySearchComplete"}, {true}},
        {5, 40, -1, {}, {"notifySearchPercent"}, {40, 2}},  // the scan found two
        {10, 0, 0xe100, {}, {"notifyVideoDefinitionUpdate"}, {0, 0xe100}},
        {30, 0xe100, 0x50, {}, {"notifyEpgUpdate"}, {0xe100, 0x50}},
        {39, 1, 0, {0xe300, 7, 0x7f30, 1}, {"notifyEventRelay"}, {1, 0xe300}},
        {39, 1, 0, {}, {}, {}},
        {61, 1, 0, {}, {"notify2TsComparisonStatus"}, {1}},
        {63, 0, 0, twoTs, {"notify2TsChannelUpdateRemove", "notify2TsChannelUpdateRemove", "notify2TsChannelUpdateAdd"}, {11}},
        {32, 1, 27, {}, {}, {}},   // no handover running
        {62, -1, 0, {}, {}, {}},   // no handover running
        {36, 1, 50, {0, 0, 3}, {}, {}},
        {37, 0, 0, {0, 1, 2, 3}, {}, {}},
        {41, 0xe100, 0, {}, {}, {}},
        {50, 0, 0, {1, 20, 2, 3}, {}, {}},
        {77, 1, 2, {}, {}, {}},
    };
    for (const auto& c : cases) {
        m_log->clear();
        ASSERT_TRUE(bsim::injectEvent(c.msg, c.ext1, c.ext2, c.record));
        deliverQueued();
        EXPECT_EQ(m_log->names(), c.names) << "event " << c.msg << " ext1 " << c.ext1;
        if (!c.names.isEmpty()) {
            EXPECT_EQ(m_log->all().back().args, c.lastArgs) << "event " << c.msg;
            EXPECT_TRUE(allOnGuiThread(m_log->all())) << "event " << c.msg;
        }
    }
    EXPECT_EQ(m_log->all().size(), 0u);
    // Two of the 63 case: the count stops the walk after 5 and 7.
    m_log->clear();
    ASSERT_TRUE(bsim::injectEvent(63, 0, 0, twoTs));
    deliverQueued();
    const std::vector<Signal> removed = m_log->named("notify2TsChannelUpdateRemove");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].args[0].toInt(), 5);
    EXPECT_EQ(removed[1].args[0].toInt(), 7);

    // Video output during a scan is dropped and the state stays scanning.
    // The scan reports nothing while this runs (were it to end first, the
    // output would be taken), and a channel update sent after the output
    // tells when the engine has delivered it.
    bsim::Scenario slowScan;
    std::string error;
    ASSERT_TRUE(bsim::parseScenario(kPlayerScenario, &slowScan, &error));
    slowScan.timing.scanStepMs = 60000;
    bsim::setScenario(slowScan);
    ASSERT_EQ(m_player->scan(1), 0);
    m_log->clear();
    ASSERT_TRUE(bsim::injectEvent(6, 0, 0xe100));
    ASSERT_TRUE(bsim::injectEvent(3, 0, 0xe300));
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyChannelUpdate").empty(); }));
    EXPECT_TRUE(m_log->named("notifyVideoOutput").empty());
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateScanning);
}

TEST_F(PlayerTest, AvRenderReportsTheEnginesFailure)
{
    startAndScan();
    EXPECT_EQ(settled(m_player->stopAvRender()), 1);
    EXPECT_FALSE(m_player->isAvRenderOn());
    EXPECT_EQ(settled(m_player->startAvRender()), 1);
    EXPECT_TRUE(m_player->isAvRenderOn());

    const struct {
        const char* failing;
        bool start;
    } cases[] = {{"setAudioMuteOnOff", true}, {"setVideoPauseOnOff", true},
                 {"setAudioMuteOnOff", false}, {"setVideoPauseOnOff", false}};
    for (const auto& c : cases) {
        bsim::clearResults();
        const bool before = m_player->isAvRenderOn();
        bsim::setResult(c.failing, -1);
        bsim::clearCalls();
        EXPECT_EQ(settled(c.start ? m_player->startAvRender() : m_player->stopAvRender()), 0) << c.failing;
        EXPECT_EQ(m_player->isAvRenderOn(), before) << c.failing;
        EXPECT_EQ(bsim::calls().size(), 2u);  // both calls are still made
    }
}

TEST_F(PlayerTest, CaptionAndSuperimposeAreSelectedBeforePlayingAndDroppedAfter)
{
    startAndScan();
    const struct {
        bool superimpose;
        int n;
        std::vector<std::string> calls;
    } cases[] = {
        {false, 2, {"setSubtitle(2)", "playSubtitle(1)"}},
        {false, 0, {"playSubtitle(0)", "setSubtitle(0)"}},
        {true, 1, {"setSuperImpose(1)", "playSuperimpose(1)"}},
        {true, 0, {"playSuperimpose(0)", "setSuperImpose(0)"}},
    };
    for (const auto& c : cases) {
        bsim::clearCalls();
        if (c.superimpose)
            m_player->setSuperImpose(c.n);
        else
            m_player->setSubtitle(c.n);
        ASSERT_TRUE(m_player->waitEngineIdle(5000));
        EXPECT_EQ(bsim::calls(), c.calls) << c.superimpose << " " << c.n;
    }
}

TEST_F(PlayerTest, EngineFailuresLeaveTheWrapperAsItWas)
{
    startAndScan();
    // The player is the process's one: an earlier case may have left the
    // background search off.
    m_player->setBackSearchInfo2TS(1, 0);
    ASSERT_TRUE(m_player->waitEngineIdle(5000));
    ASSERT_TRUE(m_player->isBackSearchOn());
    bsim::setResult("setBackSearchInfo2TS", -1);
    m_player->setBackSearchInfo2TS(0, 0);
    ASSERT_TRUE(m_player->waitEngineIdle(5000));
    EXPECT_TRUE(m_player->isBackSearchOn());
    bsim::clearResults();
    m_player->setBackSearchInfo2TS(0, 0);
    ASSERT_TRUE(m_player->waitEngineIdle(5000));
    EXPECT_FALSE(m_player->isBackSearchOn());

    const struct {
        int engine, expect;
    } temps[] = {{9, 0}, {10, 10}, {125, 125}, {126, 0}};
    for (const auto& t : temps) {
        bsim::setResult("getApTemperature", t.engine);
        EXPECT_EQ(m_player->getApTemperature(), t.expect) << t.engine;
    }

    bsim::setResult("stop", -1);
    tune(27, 0xe300);
    m_player->stop();
    EXPECT_TRUE(m_player->isChannelSet());
    bsim::clearResults();

    // The engine object goes whatever its release returns.
    bsim::setResult("release", -1);
    m_player->release();
    EXPECT_EQ(bsim::engineThread(), std::thread::id());
    EXPECT_NE(m_player->getPlayerState(), KvrOzbFSegPlayer::StateNone);
    bsim::clearResults();

    // Created again after a release.
    m_log->clear();
    m_player->initialize();
    m_player->prepare(1);
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyPrepared").empty(); }));
}

TEST_F(PlayerTest, PmapLookupTakesTheFirstMatchingWellFormedLine)
{
    const std::string pmap = s_root->path("/proc/pmap");
    holvik_test::writeFile(pmap,
                           "garbage line\n"
                           "0x100 overlay1\n"
                           "0x00200000 0x00001000 overlay10\n"
                           "0x00300000 0x00002000 overlay1\n"
                           "0x00400000 0x00003000 overlay1\n");
    tagPmap info;
    info.base = 7;
    EXPECT_TRUE(KvrOzbFSegPlayer::getPmapInfo("overlay1", &info));
    EXPECT_EQ(info.base, 0x00300000u);
    EXPECT_EQ(info.size, 0x2000u);
    tagPmap none;
    none.base = 9;
    EXPECT_FALSE(KvrOzbFSegPlayer::getPmapInfo("overlay2", &none));
    EXPECT_EQ(none.base, 9u);
    // Damaged lists: no crash, no read past the text, a found region is one
    // the text really names.
    std::mt19937 rng(7);
    const std::string good = "0x01000000 0x00800000 overlay1\n0x00800000 0x00800000 overlay0\n";
    for (int round = 0; round < 5000; ++round) {
        std::string t = good;
        for (int k = 1 + rng() % 6; k > 0; --k) {
            const size_t at = rng() % t.size();
            if (rng() % 2)
                t[at] = static_cast<char>(rng());
            else
                t.erase(at, 1 + rng() % 8);
            if (t.empty())
                t = "0";
        }
        tagPmap found;
        std::vector<char> exact(t.begin(), t.end());  // no terminator after the bytes
        if (KvrOzbFSegPlayer::parsePmapText(exact.data(), exact.size(), "overlay1", &found)) {
            EXPECT_NE(t.find("overlay1"), std::string::npos);
        }
    }

    // The next engine writes its own list again.
    std::remove(pmap.c_str());
}

}  // namespace
