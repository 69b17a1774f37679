#pragma once
// Scenario and test controls of the broadcast engine stand-in.
//
// A scenario describes what the simulated antenna receives: stations on
// physical channels, their services, audio components, logos and guide
// events, and the reception profile after each tune. An engine takes, when
// it is constructed, the scenario set by setScenario(), else the file named
// by $HOLVIK_BROADCAST_SCENARIO (samples in platform/broadcast/scenarios/),
// else the built-in default.
//
// Scenario text, one directive a line ('#' starts a comment; names run to
// the end of the line; '|' separates the texts of audio and event lines):
//   clock system | clock <MJD> <HH> <MM> <SS>   broadcast time at engine start
//   timing prepare=<ms> scan_step=<ms> tune=<ms> handover=<ms> epg_refresh=<ms> background=<ms>
//   temperature <C>          antenna_pin <0|1>
//   station <UHF channel> <networkID> <TS name>  the transport stream's name: the
//                            channel table gives it to every service of the
//                            station (its relay's too), as a board's does
//     logo <width> <height>                     station logo (pattern of logoPixel)
//     relay <UHF channel> [<affiliates>]        where a handover may find the station;
//                            the station's own channel: a station search
//                            finds the service there again and ends on the
//                            channel it left
//     service <fseg|1seg> <serviceID> <remoconID> <threeDigit> <audioPID> <videoPID> <pmtPID> <name>
//                            the service's own name (the service name of
//                            getChannelInfo)
//       audiomode <n>
//       audio <main lang> <sub lang|-> <main text> | <sub text>
//       event <MJD|+days> <HH:MM> <H:MM duration> <name> | <text> | <ext item> | <ext text>
//   signal <at ms after tune> [ch=<UHF channel>] cnr=<dB> tot= oneseg= b0= b1= b2= b3= errA= totA= errB= totB= 2ts=
//   calls <name>=<ms> ...    the call blocks <ms> before it returns (its work,
//                            and the events of that work, go on meanwhile);
//                            names: create (the engine's construction),
//                            initialize (setListener) and every other method
//                            of the engine (prepare, setChannel, startHandover,
//                            search, release, ...)
//   early <name> ...         the call returns only once it has delivered the
//                            event that ends its work, as a board's engine
//                            may; names: prepare, search, searchCancel,
//                            setChannel, startHandover, startHandover2TS
//   late <event>=<ms> ...    every tune's (and handover's) event comes <ms>
//                            after its turn, and what drops the tune's other
//                            events (a stop, the next tune, a station search)
//                            does not drop it, as an event a board's engine
//                            already had on its way; only a release does;
//                            events: 48 (AV start), 6 (video output), 10
//                            (video definition)
//   antenna_short <from ms> [<to ms>]
//                            the antenna input is shorted <from ms> after the
//                            engine has reported itself prepared (event 1) and
//                            connected again <to ms> after it: event 100 with
//                            status 1, then 0 (without <to ms> it stays
//                            shorted); each power-on's engine plays it again,
//                            and only a release drops what has not come yet.
//                            Several lines short it several times, in turn.
//                            The engine's calls do not wait for them: a call
//                            that reports early (`early prepare`) returns
//                            once its own work has been reported.
//   video_error <at ms> <type> [<count> [<every ms>]]
//                            after every tune (a handover's too) the video
//                            decoder reports <count> (default 1, at most
//                            1000) errors of <type> (event 56; 1 and 2
//                            decoding errors, 9 out of memory), the first
//                            <at ms> after the tune, the next every <every ms>
//                            (default 100); the next tune, a stop or a
//                            release drops those that have not come. Several
//                            lines add their errors.
// Numbers are decimal or 0x-hexadecimal. The delays of `timing` and `calls`
// stay below an hour. Channels are UHF channels 13 to 52, as a viewer names
// them; the engine numbers them as a board's does, by their channel index
// UHF - 13 (0 to 39), in its channel table, its events and its records, and
// tunes index n at 473143 + 6000 x n kHz.
//
// Reception. The signal lines without ch= make the profile of every channel
// that has no lines of its own; with ch= they make that channel's own
// profile (a relay that is received better or worse than its main
// transmitter). Times count from the last tune by the application: a
// handover moves to another channel but keeps the time, as a car keeps
// driving. Before a profile's first point a channel is not received.
// A handover, the background search included, goes only to a channel of the
// same station that is received better (a higher CNR) than the current one;
// the background search reports it every `background` ms while it is, and
// the two-stream comparison reports -1 (no handover) when it is not. A
// station search of a station relayed on its own channel ends on that
// channel once it is received, as on a better one.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <chrono>

namespace bsim {

struct AudioComponent {
    int mainCode = 0;  // ISO 639-2, three letters packed, first letter highest
    int subCode = 0;
    std::string mainText;
    std::string subText;
};

struct GuideEventSpec {
    bool relativeDay = true;  // day is an offset from the clock's date
    int day = 0;
    int hour = 0, minute = 0;
    int durationHours = 1, durationMinutes = 0;
    std::string name, text, extItem, extText;
};

struct Service {
    int segType = 0;  // 0 full-segment, 1 one-segment
    int serviceID = 0;
    int remoconID = 0;
    int threeDigit = 0;
    int audioPID = 0, videoPID = 0, pmtPID = 0;
    int audioMode = 1;
    std::string name;
    std::vector<AudioComponent> audio;
    std::vector<GuideEventSpec> events;
};

struct Station {
    int channel = 0;  // UHF
    int networkID = 0;
    std::string name;
    int logoWidth = 0, logoHeight = 0;
    int relayChannel = -1;  // UHF; -1: a handover finds nothing
    int affiliates = 0;
    std::vector<Service> services;
};

// Reception from `atMs` after a tune until the next point. The values array
// of getSignalStrength gets: [0] 2ts, [1] tot, [2] oneseg, [3] b3, [4] b2,
// [5] b1, [6] b0, [7] errA, [8] totA, [9] errB, [10] totB, [13] frequency kHz.
struct SignalPoint {
    int channel = 0;  // UHF; 0: every channel without points of its own
    int atMs = 0;
    float cnr = 0;
    int twoTs = 0, cnrTot = 0, cnrOneSeg = 0;
    int branch[4] = {0, 0, 0, 0};
    int errA = 0, totA = 0, errB = 0, totB = 0;
};

struct Timing {
    int prepareMs = 300;
    int scanStepMs = 40;
    int tuneMs = 150;
    int handoverMs = 800;
    int epgRefreshMs = 30000;
    int backgroundMs = 2000;  // background search report period
};

// A short of the antenna input, in ms after the engine's prepared event;
// toMs -1: it stays shorted.
struct AntennaShort {
    int fromMs = 0;
    int toMs = -1;
    bool operator==(const AntennaShort& o) const { return fromMs == o.fromMs && toMs == o.toMs; }
};

// A burst of video errors after every tune.
struct VideoErrors {
    int atMs = 0;
    int type = 1;
    int count = 1;
    int everyMs = 100;
    bool operator==(const VideoErrors& o) const {
        return atMs == o.atMs && type == o.type && count == o.count && everyMs == o.everyMs;
    }
};

struct Scenario {
    bool clockFromSystem = true;
    int clockMJD = 0, clockHour = 0, clockMinute = 0, clockSecond = 0;
    Timing timing;
    int temperature = 45;
    int antennaPin = 1;
    std::vector<Station> stations;
    std::vector<SignalPoint> signal;
    std::map<std::string, int> slowCalls;  // `calls`: name -> ms the call blocks
    std::set<std::string> earlyCalls;      // `early`: names
    std::map<int, int> lateEvents;         // `late`: event code -> ms after its turn
    std::vector<AntennaShort> antennaShorts;  // `antenna_short`, in time order
    std::vector<VideoErrors> videoErrors;     // `video_error`
};

// The point of UHF `channel`'s profile in force `ms` after a tune; null
// while the channel is not received.
const SignalPoint* signalAt(const Scenario& scenario, int channel, long long ms);

Scenario defaultScenario();
bool parseScenario(const std::string& text, Scenario* out, std::string* error);
bool loadScenarioFile(const std::string& path, Scenario* out, std::string* error);

// The scenario of engines created from now on, and of the live one.
void setScenario(const Scenario& scenario);
// Back to the environment's file or the default.
void resetScenario();

// B,G,R,A pixel (x, y) of the logo of network `networkID`.
uint32_t logoPixel(int networkID, int x, int y);

// The UHF channels a scenario may name, and the engine's channel index.
constexpr int kFirstUhfChannel = 13;
constexpr int kLastUhfChannel = 52;
inline int channelIndex(int uhf) { return uhf - kFirstUhfChannel; }
inline int uhfChannel(int index) { return index + kFirstUhfChannel; }

// Channel index -> centre frequency in kHz.
int channelFrequencyKHz(int index);

// Board folders the engine writes to (below the development root).
std::string channelDirectory();  // $OZB_DATA_PATH, else /opt/data/kvrozb_data
std::string guideDirectory();    // /ramdisk/kvrozb_data
std::string captionDevicePath(); // /dev/ccfb
std::string pmapPath();          // /proc/pmap

// Caption plane region "overlay1" as listed in the pmap file.
constexpr unsigned kCaptionBase = 0x01000000;
constexpr unsigned kCaptionSize = 0x00800000;

// ---- test controls ----

// Delivers an event to the live engine's listener from its listener thread,
// after `delayMs`. The record is copied. False when no engine listens.
bool injectEvent(int msg, int ext1, int ext2, const std::vector<int>& record = {},
                 int delayMs = 0);

// Keeps every event `msg` of the live engine back on its listener thread,
// and the events queued behind it with it, until releaseEvents(): the engine
// is as late with it as the test needs, so a state the application holds
// until the event can be checked before it comes. waitIdle() waits while an
// event is held. False when there is no engine.
bool holdEvent(int msg);
void releaseEvents();
// Waits until an event `msg` is kept back on the listener thread: it is
// then on its way, past what a stop or the next tune drops. False on
// timeout or when there is no engine.
bool waitEventHeld(int msg, int timeoutMs = 5000);

// How many events `msg` the live engine's listener has returned from (the
// application has taken them), and a wait until `count` of them have: a
// test waits on the very event it expects, the late one it let go too. The
// wait is false on timeout or when there is no engine.
int delivered(int msg);
bool waitDelivered(int msg, int count, int timeoutMs = 5000);

// With `on`, the engine's `method` (a name of the scenario's `early` line)
// returns only once it has delivered every event of the work it started, up
// to its end, as an engine that reports from within the call does: what the
// application sets after the call must not undo what those events told it.
// Any method whose result setResult() forced to 0 may be named too: with
// `on` it returns only once every event pending has been delivered (the
// stop of a handover whose end is on its way, say). Until clearResults().
// An engine whose listener does not return within 60 s gives up waiting and
// says so on standard error: on the board the call would never return.
void setReportsBeforeReturn(const std::string& method, bool on);

// Holds the next call of `method` (a name of the scenario's `calls` line)
// inside the engine, where a `calls` delay would block it, until
// releaseCalls(): its work and the events of that work go on, and its caller
// stays inside the engine for as long as the test needs; later calls pass.
// waitCallHeld() waits until a call of `method` is held (false on timeout).
void holdNextCall(const std::string& method);
bool waitCallHeld(const std::string& method, int timeoutMs = 5000);
// Lets every held call return, and holds no more.
void releaseCalls();

// Engine objects that exist now (constructed, not yet destroyed).
int liveEngines();

// The calls made on an engine after its release(), oldest first, by method
// name. Such a call is refused with -1 and reported on standard error (the
// board's engine has freed what it would use). A call that enters the engine
// while another thread is inside one of its calls, its release() and its
// destruction included, is kept here too, as its name ("~ISDBTPlayer" for
// the destruction) with that call's name after a colon, and reported the
// same way: the board's engine takes one call at a time, except the cancel
// of a running scan or station search (searchCancel beside search,
// stopHandover beside startHandover, stopHandover2TS beside
// startHandover2TS). A test that sees one here has found a call the
// application must not make.
std::vector<std::string> callsAfterRelease();
void clearCallsAfterRelease();

// Places a caption bitmap (B,G,R,A, width x height) in the caption plane and
// announces it with event 9. False when there is no engine or no plane.
bool injectCaption(int chIdx, int serviceID, int width, int height,
                   const std::vector<uint8_t>& bgra);

// Waits until every pending event of the live engine has been delivered
// (periodic guide refreshes do not count). False on timeout.
bool waitIdle(int timeoutMs = 5000);

// The clock of the signal profiles and of the broadcast time. Frozen, it
// stands still except by advanceClock(), so a test can step past a profile
// step without waiting for it; released, it is the steady clock again.
// $HOLVIK_BROADCAST_CLOCK_RATE (1 to 100, read once) makes the unfrozen clock
// and every delay of the engine run that many times faster, so a test of the
// whole program can play minutes of broadcast in seconds.
void freezeClock();
void advanceClock(std::chrono::milliseconds step);
void releaseClock();

// Every engine call the application made since the last clearCalls(),
// oldest first, as "name(a,b,...)". Calls are recorded only once a test has
// asked for them with clearCalls(): a program that never asks (./run.sh)
// keeps no log.
std::vector<std::string> calls();
void clearCalls();

// Makes method `name` return `value` (instead of doing its work) until
// clearResults(). Example: setResult("setAudioMuteOnOff", -1).
void setResult(const std::string& name, int value);
// Makes `search` return `value` after it has done its work (and, when it
// reports before returning, after its end was reported), as an engine that
// reports a failure of a call whose work it did. Until clearResults().
void setResultAfterWork(const std::string& name, int value);
void clearResults();

// Id of the live engine's listener thread, which delivers its events (a
// default id when there is none).
std::thread::id engineThread();

}  // namespace bsim
