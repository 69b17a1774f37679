#pragma once
// The one class that talks to the broadcast player engine: it turns each
// request of the application into engine calls, keeps the state the engine
// does not report back, and turns the engine's events into Qt signals.
//
// Threads:
// - The screen (GUI) thread calls the operations: it posts the calls that
//   take time and every reading of the engine (the service on air, the
//   signal, the antenna pin), every setting, and the stop of a station
//   search (on the cancels' lane).
// - The engine call lane (a thread of the wrapper's own, EngineCallLane)
//   runs the calls posted to it, one at a time: creation and prepare (which
//   the job thread posts at power-on), scans, tunes, station searches,
//   stops, the home list's copies, station logos, the readings of the
//   service on air, of the signal and of the antenna pin, the log copy and
//   the release, and every setting. Their results come back through their
//   tickets. The cancels' lane beside it runs the cancel of a running
//   scan and the stop of a running station search.
// - The engine's listener thread, which the engine owns, calls
//   eventListener(): every signal is emitted there and reaches receivers
//   on other threads queued.
//
// Each posted call is a ticket (EngineCall) that the lane owns from its post
// to its result: its kind, its state (posted, started, returned, dropped),
// its result and its cancel. Whoever asks about a call asks its ticket;
// dropping one ticket never touches another of its kind, and a dropped
// ticket asks the engine nothing more: the door below refuses its calls.
//
// The engine's life: every engine call passes one door, callEngine(), which
// refuses (and logs) a call while there is no engine, while it is being
// released, or when the ticket it belongs to was dropped; release() waits
// until the calls that passed the door have returned, and initialize()
// counts as one while it creates the engine. A board's engine may take
// seconds in a call: the door holds no lock while the engine works.
//
// One call at a time: the door lets one call into the engine and keeps the
// others waiting, with one exception: the cancel of a scan or of a station
// search goes in beside the call it ends (a board's scan returns only when
// it is over, so a cancel that waited for it would cancel nothing). A
// cancel is paired with that call by its ticket (the call's cancel()), set
// under the door's lock as the cancel is posted. The
// screen thread never waits at the door: a setting it makes is posted behind
// the lane's calls, the stop of a station search goes to the cancels' lane,
// and a query made while the lane is busy or the door is taken is refused
// (logged) and asked again at its next turn.
//
// The handover lock guards the handover flags between the listener thread
// and the callers. It is taken only around reads and changes of the flags,
// never across an engine call: an engine may report a call's work (the AV
// start that ends a handover) before the call returns, and its listener
// must then be able to take the lock.

#include "DbIconItem.h"
#include "EngineCallLane.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace dtv {
class ISDBTPlayer;
}
class ISDBtDataManager;
class ImageMakeThread;
struct ChannelInfoOut;
class SubtitleItem;

// Audio-language information of the service on air.
struct BilingualInfo {
    int32_t totalAudioPID = 0;
    int32_t audioMode = 0;
    int32_t audioMain[3] = {0, 0, 0};  // ISO 639-2, packed three letters
    int32_t audioSub[3] = {0, 0, 0};
    QString audioMainText[3];
    QString audioSubText[3];
};

// A physical memory region as listed in /proc/pmap.
struct tagPmap {
    unsigned int base = 0;
    unsigned int size = 0;
};

class KvrOzbFSegPlayer : public QObject {
    Q_OBJECT
public:
    // Player states.
    enum {
        StateNone = 0,
        StateCreating = 1,
        StateCreated = 11,
        StatePreparing = 2,
        StatePrepared = 12,
        StateScanning = 3,
        StateTuning = 4,
        StateIdle = 20,
        StateStopped = 21,
        StateHandover = 5,
        StateHandover2TS = 6,
        StateAvStarted = 22,
        StateVideoOutput = 23,
    };

    static KvrOzbFSegPlayer* getInstance();
    explicit KvrOzbFSegPlayer(QObject* parent = nullptr);
    ~KvrOzbFSegPlayer() override;

    // Lifecycle.
    void initialize();
    void prepare(unsigned int value);
    // The player's stop, then the engine's search: to be posted (its call
    // returns only when the scan is over).
    int scan(int type);
    // Two names for one call, the cancel of a running scan: the engine's
    // searchCancel(), whose result searchCancel() returns for the cancel's
    // ticket.
    void scanCancel();
    int searchCancel();
    int setChannel(int fullSegID, int oneSegID, int audioMode, int segType);
    void stop();
    void setMode(int mode);
    void release();

    // Station search (handover).
    bool requestHandover(int n);
    bool requestHandover2TS();
    // The cancel of the running station search. Answered at once: 0
    // cancelled (a search posted that has not asked the engine to start is
    // dropped: that search only), -2 none was running. Otherwise the
    // engine's stop is posted on the cancels' lane, beside the search's
    // start, and kStopPosted returned with its ticket in `stop` (the one
    // still out when a stop was posted before); the ticket's result is 0
    // cancelled, or over in the engine with no end reported here (the
    // engine ran no search any more: the search ends as a cancelled one, so
    // that nothing waits for an end that was lost), -1 the engine refused
    // (or is gone), -2 the handover ended on its own meanwhile (its end is
    // reported by notifyHandoverComplete) or its start was still inside.
    static constexpr int kStopPosted = 1;
    int cancelHandover(EngineTicket* stop = nullptr);
    // Whether a handover runs (or a search posted waits to ask the engine),
    // read under the handover lock.
    bool handoverRunning();
    // Posts a station search (2-TS or not) to the engine call lane; it
    // counts as running at once. Its result: 1 started, 0 refused, or
    // EngineCall::kDropped when it was dropped before it asked the engine.
    EngineTicket postHandover(bool twoStream, int n);

    // Audio, captions and picture.
    void setAudioIndex(int index);
    void setAudioDualMono(int n);
    void setDualChannel(int n);
    void setSubtitle(int n);
    void setSuperImpose(int n);
    // The rendering's ticket: its result is 1 when the engine took both
    // calls, 0 when it did not (null when refused: no player, or made at
    // once on a lane).
    EngineTicket startAvRender();
    EngineTicket stopAvRender();
    void changeZoomOnOff();
    void setScreenMode(int n);
    void setScreenScale(int percent);
    void setVideoDelay(int ms);
    void setHDMIMode(int mode);
    void setBackSearchInfo2TS(unsigned int mode, unsigned int kind);
    void clear2TsSearchResult();

    // Queries and service calls. Off the lanes, a query made while the lane
    // is busy or the door is taken is refused with kRefusedBusy (it does not
    // wait, and leaves its outputs as they were).
    static constexpr int kRefusedBusy = -1000;
    int getSignalStrength(float* cnr, int* values);
    int getCurrentDateTime(int* date, int* hour, int* minute, int* second);
    int getApTemperature();
    int getAntenaOpenCheckPinState();
    int setChLogEpgDb_OpenClose(unsigned int n);
    int copyLogFilesToUsb();
    int setChannelFor2TS(int fullSegID, int oneSegID, int segType);
    int getSignalStrengthFor2TS(float* cnr, int* values);
    void stationSearch();
    // The programme, audio and logo of the service on air: to be posted (a
    // query takes its time on a busy engine); the programme name and the
    // bilingual record change on the wrapper's own thread.
    void getChannelInfo(int modeType, int channelNumber, int serviceID);
    // A station's logo, kept for the logo writer when new or changed (or
    // always when `force`): to be posted.
    void getStationlLogo(int modeType, int channelNumber, int serviceID, bool force);
    bool checkLogoImage(int networkID);
    void makeLogoImage(int channelNumber, int networkID, int width, int height, unsigned char* bgra);

    // The one way to post a call (see the top of this file): `call` runs on
    // the engine call lane after the calls posted before it, and its result
    // comes back through the ticket returned (EngineCall::then), the result
    // of a dropped call being EngineCall::kDropped. A call that `mustReach` the
    // engine is not dropped by a power-off: the release follows it.
    EngineTicket post(EngineCall::Kind kind, const char* name, std::function<int()> call, bool mustReach = false);
    // Ends a posted scan: dropped while it has not asked the engine to
    // search (its search never enters), else its cancel goes in beside the
    // search on the cancels' lane, also once the search has returned (the
    // scan may run on in the engine): one per scan, kept as the scan's
    // cancel and returned. A call of another kind is dropped if it has not
    // started. Null when there is nothing to cancel.
    EngineTicket cancelCall(const EngineTicket& call);
    // A power-off: every call posted or running on the lane is dropped but
    // those that must reach the engine; how many.
    int dropCallsForPowerOff();
    // The lane makes a call or has one queued (the cancels' lane included).
    bool engineBusy();
    // The call the lane runs now (null when none).
    EngineTicket runningCall();
    // Waits until both lanes are idle.
    bool waitEngineIdle(int timeoutMs);

    // The engine's listener (always acts on the singleton).
    static int eventListener(int msg, int ext1, int ext2, void* obj);
    // Looks up region `name` in the pmap file; false leaves *info unchanged.
    static bool getPmapInfo(const char* name, tagPmap* info);
    // The same look-up in `len` bytes of pmap text.
    static bool parsePmapText(const char* text, size_t len, const char* name, tagPmap* info);

    int getPlayerState() const { return m_nPlayerState; }
    int getRelayCount() const { return m_nRelayCount; }
    int getAffiliationCount() const { return m_nAffiliationCount; }
    bool isChannelSet() const { return m_bChannelSet; }
    bool isBackSearchOn() const { return m_bBackSearchOn; }
    bool isAvRenderOn() const { return m_bAvRenderOn; }
    bool isPrepared() const { return m_bPrepared; }
    // The engine created last has reported that it is prepared (event 1):
    // a prepared event of an engine released since is not this one's.
    bool hasReportedPrepared() const { return m_bReportedPrepared; }
    // Engines are numbered as they are created (1, 2, ...): the number of
    // the one created last, and of the one whose prepared event came last
    // (0 none). An engine left to a call that does not return may still
    // report after the next power-on has begun, before its successor is
    // made: its prepared event carries its own number.
    int engineGeneration() const { return m_nEngineGeneration; }
    int preparedGeneration() const { return m_nPreparedGeneration; }
    // A release has begun (it waits for the calls inside, or frees the
    // engine): every call is refused until it ends.
    bool isReleasing();
    ImageMakeThread* imageMakeThread() const { return m_pImageMakeThread; }

    // Read directly by the application engine.
    BilingualInfo* m_pBilingualInfo = nullptr;
    std::atomic<int> m_nPlayerState{StateNone};

signals:
    // A call posted has returned `result`, or was dropped
    // (EngineCall::kDropped).
    void notifyAntenaShortStatus(int status);
    void notifyPrepared();
    void notifySearchComplete(bool result);
    void notifySearchPercent(int progress, int count);
    void notifyVideoOutput(int chIdx, int serviceID);
    void notifyBilingualInfoUpdate();
    void notifyChannelChanged(bool isHandover);
    void notifySubtitleUpdate();
    void notifyHandoverComplete(bool bResult, int chNum, int serviceID, int channelIndex);
    void notifyHandoverChannel(int type, int chNum);
    void notifyChannelUpdate(int serviceID);
    void notifyVideoDefinitionUpdate(int chIdx, int serviceID);
    void notify2TsHandoverResult(int result);
    void notify2TsComparisonStatus(int status);
    void notifyEventRelay(int channelIndex, int serviceID);
    void notifyEmergencyInfo(int channelIndex, int serviceID);
    void notifyEpgUpdate(int serviceID, int tableID);
    void notifyLogoImageCreated(int channelNumber, int networkID);
    void notifyBilingualModeChanged(int mode);
    void notify2TsChannelUpdateRemove(int channelNumber);
    void notify2TsChannelUpdateAdd(int channelNumber);
    void notiryEventVideoError(int type);

public slots:
    void onSendSaveLogoComplete(int channelNumber, int networkID, QString name);

private:
    void setPlayerState(int state);
    // What the screen thread reads (the settings store's programme name, the
    // bilingual record) changes on the wrapper's own thread: a call made on
    // the engine call lane hands the change over, queued.
    void onOwnThread(std::function<void()> change);
    // The door of every engine call: `call(engine)` runs unless there is no
    // engine (or it is being released), when the call `name` is refused and
    // logged and `refused` is the result. The engine is not released while
    // `call` runs.
    // `phase`: what the call is for the ticket it belongs to.
    template <typename R, typename F>
    R callEngine(const char* name, R refused, F&& call, EngineCall::Phase phase = EngineCall::Phase::Asked);
    // Off the lanes a call the door cannot let in now is refused with
    // `busy` instead of waiting.
    template <typename R, typename F>
    R callEngineNow(const char* name, R refused, R busy, F&& call);
    enum class Refusal { None, Released, Busy };
    dtv::ISDBTPlayer* enterCall(const char* name, bool mayWait, Refusal* why = nullptr,
                                EngineCall::Phase phase = EngineCall::Phase::Asked);
    // Whether the call of `ticket` (null off the lanes) may enter now.
    bool mayEnter(const EngineCall* ticket) const;
    // The call made on this thread leaves the engine.
    void leaveCall();
    // A query: off the lanes it is refused with `busy` while the lane is
    // busy or the door is taken (the screen thread never waits).
    template <typename R, typename F>
    R query(const char* name, R refused, R busy, F&& call);
    // A setting: off the lanes, posted behind the lane's calls (its ticket
    // returned; refused and logged, with no post, while there is no player);
    // on a lane, made at once (null). `call` makes the engine call and logs
    // its answer.
    EngineTicket applySetting(const char* name, std::function<int(dtv::ISDBTPlayer*)> call, bool mustReach = false);
    // The caller runs on the engine call lane or the cancels' lane.
    bool onCallLanes() const;
    // The lane's report of a ticket that has returned or been dropped.
    // Clears the handover flags set by postHandover() when its call could
    // not ask the engine and was not dropped (which clears them itself).
    void endUnaskedHandover();
    // The engine's stop() and its bookkeeping.
    void stopEngine(dtv::ISDBTPlayer* engine);
    // The engine's start of a handover, playback stopped before.
    bool startHandoverCall(bool twoStream, int n);
    // Sets both handover flags under the handover lock.
    void setHandover(bool running, bool twoStream);
    // `state` only while the state is still `from`: what a call set before
    // the engine was asked is undone, or ended, unless an event on the
    // engine's listener thread moved it on meanwhile.
    void leavePlayerState(int from, int state);
    // Audio mute and video pause both to `on`; the ticket's result is 1
    // when the engine took both.
    EngineTicket setAvRender(int on, const char* name);
    // The engine's stop of the running handover (2-TS or not), on the
    // cancels' lane, and its bookkeeping: cancelHandover()'s ticket result.
    int stopHandoverCall(bool twoStream);
    void handleEvent(int msg, int ext1, int ext2, const int32_t* obj);
    void onAvIndexUpdate(const int32_t* obj);
    void on2TsChannelUpdate(const int32_t* obj);
    void onSubtitleUpdate(int chIdx, int serviceID, const int32_t* obj);
    bool setSubtitleMemoryMapping(int serviceID, unsigned int phyAddr, unsigned int size);
    // Refuses logos that do not fit a tagDbIconItem.
    bool logoFits(int channelNumber, int networkID, int width, int height) const;
    void queueLogo(int channelNumber, int serviceID, int networkID, int width, int height,
                   const unsigned char* bgra);
    // When the logo of an answer is written again though its size did not
    // change.
    enum class LogoAgain { IfFileMissing, Always, Never };
    // The engine's channel information for one service, its logo kept for
    // the logo writer as `again` says: null when the engine gave none
    // (refused, busy, or failed: logged as `who`'s).
    std::shared_ptr<ChannelInfoOut> channelInfoWithLogo(const char* who, int channelNumber, int serviceID,
                                                        LogoAgain again);
    void takeChannelInfo(const ChannelInfoOut& out);

    ISDBtDataManager* m_pDataManager = nullptr;
    SubtitleItem* m_pSubtitleItem = nullptr;
    ImageMakeThread* m_pImageMakeThread = nullptr;
    tagPmap* m_pPmap = nullptr;
    // The engine's life (see the top of this file).
    QMutex m_lifeLock;           // guards m_pPlayer, m_nCalls, m_bReleasing
    QWaitCondition m_callsDone;  // m_nCalls went down to 0
    dtv::ISDBTPlayer* m_pPlayer = nullptr;
    int m_nCalls = 0;            // calls inside the door, creation included
    bool m_bReleasing = false;   // release() has begun: no call enters
    const char* m_pInside = nullptr;        // the call inside, or null
    EngineCall* m_pInsideCall = nullptr;    // its ticket (null off the lanes)
    const char* m_pCancelInside = nullptr;  // the cancel inside beside it
    EngineCallLane* m_pCallLane = nullptr;
    EngineCallLane* m_pCancelLane = nullptr;
    std::atomic<bool> m_bPrepared{false};
    std::atomic<bool> m_bReportedPrepared{false};
    std::atomic<int> m_nEngineGeneration{0};
    std::atomic<int> m_nPreparedGeneration{0};
    // The handover flags and their lock.
    QMutex m_handoverLock;
    bool m_bHandover = false;
    bool m_b2TsHandover = false;
    // A tune has asked the engine and its AV start has not come yet, nor
    // has a stop ended the tune's events.
    bool m_bTuneAvDue = false;
    // The AV start of the tune before the running station search may still
    // come: it was due when the search was posted, and the engine may have
    // had it on its way past the search's stop. Until an AV start is taken
    // (or a tune is made since), an AV start that the order of events does
    // not give to the search is dropped.
    bool m_bLateTuneAv = false;
    // Where the running search has said it hands over (its event 32: the
    // channel index), or kFoundUnnamed once a two-stream search has reported
    // its success, which names none; kNotFound before. The search's own AV
    // start comes after it.
    static constexpr int kNotFound = -1;
    static constexpr int kFoundUnnamed = -2;
    int m_nSearchFound = kNotFound;
    EngineTicket m_handoverCall;  // the station search posted last
    EngineTicket m_handoverStop;  // its stop posted last
    std::atomic<int> m_nRelayCount{0};
    std::atomic<int> m_nAffiliationCount{0};
    int m_nCcfbFd = -1;
    unsigned char* m_pCcfbMap = nullptr;
    std::atomic<int> m_nFoundChannels{0};
    std::atomic<bool> m_bChannelSet{false};
    std::atomic<bool> m_bBackSearchOn{true};
    std::atomic<bool> m_bAvRenderOn{true};
    // The screen thread's channel information and the station logos
    // fetched on the engine call lane both keep it.
    QMutex m_logoLock;
    std::map<int, std::pair<int, int>> m_logoMap;
};
