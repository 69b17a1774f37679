// The player wrapper's station search and the events around it: the AV
// start of the tune before a search, told from the search's own by the
// order of events (both may name the channel the search left), and a search
// whose end the engine never reported.
#include "PlayerFixture.h"

#include "BroadcastSim.h"

#include <QVariantList>

#include <functional>
#include <string>
#include <vector>

namespace {

// An event code the engine never sends: held, it parks the engine's
// listener thread, so that the events due meanwhile wait behind it and a
// stop may still drop them.
constexpr int kParking = 999;

int settled(const EngineTicket& call)
{
    if (!call || !spinUntil([&] { return call->hasResult(); }))
        return -1;
    return call->result();
}

// The record of an AV start on channel index `channel`, full-segment.
std::vector<int> avStart(int channel, int serviceID)
{
    return {channel, 0x7f10, serviceID, 0, 0, 0, 0};
}

class PlayerSearchTest : public PlayerTest
{
protected:
    void useScenario(const std::function<void(bsim::Scenario*)>& change)
    {
        bsim::Scenario sc;
        std::string error;
        ASSERT_TRUE(bsim::parseScenario(kPlayerScenario, &sc, &error)) << error;
        change(&sc);
        bsim::setScenario(sc);
    }
    // Tunes UHF `uhf`'s service and posts a station search at once, the
    // listener parked across both: the search's stop ends the tune's events
    // before the tune's AV start came, which was due at the search's post
    // (unless `stopFirst` stopped the tune before).
    void tuneThenSearch(int uhf, int serviceID, bool twoStream, bool stopFirst)
    {
        ASSERT_TRUE(bsim::holdEvent(kParking));
        ASSERT_TRUE(bsim::injectEvent(kParking, 0, 0));
        ASSERT_TRUE(bsim::waitEventHeld(kParking));
        ASSERT_EQ(m_player->setChannel(rowId(uhf, serviceID), 0, 0, 0), 0);
        if (stopFirst)
            m_player->stop();
        ASSERT_EQ(settled(m_player->postHandover(twoStream, 1)), 1);
        const int parked = bsim::delivered(kParking);
        bsim::releaseEvents();
        ASSERT_TRUE(bsim::waitDelivered(kParking, parked + 1));
    }
    // Delivers an event as the engine would, and waits until the player
    // has taken it and the signals it emitted have arrived.
    void deliver(int msg, int ext1, int ext2, const std::vector<int>& record = {})
    {
        const int before = bsim::delivered(msg);
        ASSERT_TRUE(bsim::injectEvent(msg, ext1, ext2, record));
        ASSERT_TRUE(bsim::waitDelivered(msg, before + 1));
        spinFor(20);
    }
};

const int kAurora = bsim::channelIndex(20);
const int kAuroraRelay = bsim::channelIndex(34);

}  // namespace

// The search starts right after a tune whose AV start has not come. Its own
// AV start, after it has said where it hands over, ends it, also on the
// channel it left; a tune's, come before that or naming another channel,
// does not (nor does a second one); a tune made during the search ends it with its AV start; a
// two-stream search's AV start follows its result. A tune stopped before
// the search owes none: the first AV start is the search's.
TEST_F(PlayerSearchTest, TheTunesAvStartIsToldFromTheSearchsOwnByTheOrderOfEvents)
{
    useScenario([](bsim::Scenario* sc) { sc->timing.handoverMs = 600000; });  // the engine's search finds nothing
    startAndScan();
    using Step = std::function<void()>;
    const std::vector<int> tuneAv = avStart(kAurora, 0xe100);
    const struct {
        const char* name;
        bool twoStream;
        bool stopFirst;
        std::vector<Step> steps;
        QVariantList end;  // notifyHandoverComplete's arguments
    } cases[] = {
        {"the search's own AV start on the channel it left", false, false,
         {[&] { deliver(32, 1, kAurora); }, [&] { deliver(48, 0, 0, tuneAv); }},
         {true, kAurora, 0xe100, 0}},
        {"the tune's AV start on its way, before the search's report", false, false,
         {[&] { deliver(48, 0, 0, tuneAv); }, [&] { deliver(32, 1, kAurora); }, [&] { deliver(48, 0, 0, tuneAv); }},
         {true, kAurora, 0xe100, 0}},
        {"the tune's AV start after the search reported its relay", false, false,
         {[&] { deliver(32, 1, kAuroraRelay); }, [&] { deliver(48, 0, 0, tuneAv); },
          [&] { deliver(48, 0, 0, avStart(kAuroraRelay, 0xe100)); }},
         {true, kAuroraRelay, 0xe100, 0}},
        {"the AV starts of two tunes on their way, around the search's report", false, false,
         {[&] { deliver(48, 0, 0, avStart(bsim::channelIndex(27), 0xe300)); }, [&] { deliver(48, 0, 0, tuneAv); },
          [&] { deliver(32, 1, kAuroraRelay); }, [&] { deliver(48, 0, 0, tuneAv); },
          [&] { deliver(48, 0, 0, avStart(kAuroraRelay, 0xe100)); }},
         {true, kAuroraRelay, 0xe100, 0}},
        {"a tune made during the search", false, false,
         {[&] {
             const int before = bsim::delivered(48);
             ASSERT_EQ(m_player->setChannel(rowId(27, 0xe300), 0, 0, 0), 0);
             ASSERT_TRUE(bsim::waitDelivered(48, before + 1));
             spinFor(20);
         }},
         {true, bsim::channelIndex(27), 0xe300, 0}},
        {"a two-stream search's result, then its AV start", true, false,
         {[&] { deliver(62, 0, 0); }, [&] { deliver(48, 0, 0, avStart(kAuroraRelay, 0xe100)); }},
         {true, kAuroraRelay, 0xe100, 0}},
        {"a tune stopped before the search: none of its AV start is due", false, true,
         {[&] { deliver(48, 0, 0, tuneAv); }},
         {true, kAurora, 0xe100, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tune(27, 0xe300);
        tuneThenSearch(20, 0xe100, c.twoStream, c.stopFirst);
        m_log->clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i]();
            const bool last = i + 1 == c.steps.size();
            EXPECT_EQ(m_player->handoverRunning(), !last) << "after step " << i;
        }
        const std::vector<Signal> ends = m_log->named("notifyHandoverComplete");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].args, c.end);
        const std::vector<Signal> changes = m_log->named("notifyChannelChanged");
        ASSERT_EQ(changes.size(), 1u) << "an AV start dropped as the tune's reaches nothing";
        EXPECT_TRUE(changes[0].args[0].toBool());
        if (m_player->handoverRunning()) {
            EngineTicket stop;
            m_player->cancelHandover(&stop);
            settled(stop);
        }
    }
}

// The engine answers the stop of a search that started with "no search
// runs" (its end never reached the player): the search ends as a cancelled
// one instead of staying marked running. A stop that went in beside a start
// still inside the engine says nothing of the search, which goes on.
TEST_F(PlayerSearchTest, ASearchTheEngineSaysIsOverEndsAtItsStop)
{
    useScenario([](bsim::Scenario* sc) { sc->timing.handoverMs = 600000; });
    startAndScan();
    tune(20, 0xe100);
    bsim::setResult("stopHandover", -2);

    // Beside the start still inside: nothing is known of the search.
    bsim::holdNextCall("startHandover");
    const EngineTicket inside = m_player->postHandover(false, 1);
    ASSERT_TRUE(bsim::waitCallHeld("startHandover"));
    EngineTicket stop;
    ASSERT_EQ(m_player->cancelHandover(&stop), KvrOzbFSegPlayer::kStopPosted);
    EXPECT_EQ(settled(stop), -2);
    EXPECT_TRUE(m_player->handoverRunning());
    bsim::releaseCalls();
    ASSERT_EQ(settled(inside), 1);

    // Started: the engine's answer ends it.
    m_log->clear();
    ASSERT_EQ(m_player->cancelHandover(&stop), KvrOzbFSegPlayer::kStopPosted);
    EXPECT_EQ(settled(stop), 0);
    EXPECT_FALSE(m_player->handoverRunning());
    EXPECT_EQ(m_player->getPlayerState(), KvrOzbFSegPlayer::StateIdle);
    ASSERT_TRUE(spinUntil([&] { return !m_log->named("notifyHandoverComplete").empty(); }));
    EXPECT_EQ(m_log->named("notifyHandoverComplete")[0].args, (QVariantList{false, -1, -1, -1}));
    EXPECT_EQ(m_player->cancelHandover(), -2) << "none runs any more";
    bsim::clearResults();
}
