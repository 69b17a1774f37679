#pragma once
// The application's one engine object, published to QML as "ISDBtEngine". It
// creates or looks up every service of the program, owns the QML view and
// loads the user interface into it, and keeps the engine state and the
// screen bookkeeping the QML reports.

#include "AppEngineIF.h"
#include "AudioFeature.h"
#include "ChannelChange.h"
#include "ClockFeature.h"
#include "DisplayFeature.h"
#include "EngineCallLane.h"
#include "EngineCallWaiters.h"
#include "GuideFeature.h"
#include "InputsFeature.h"
#include "PowerDecisions.h"
#include "ScanRun.h"
#include "StationSearch.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QStack>
#include <functional>
#include <vector>
#include <map>
#include <memory>
#include <QString>
#include <QUrl>

struct BilingualInfo;
namespace keygate {
enum class Power;
}
class ChannelItem;
class FileIO;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class ISDBtDataManager;
class ISDBtFactoryDataManager;
class ISDBtThread;
class KvrOzbFSegDBManager;
class KvrOzbFSegPlayer;
class QQmlContext;
class QQmlEngine;
class QQuickView;
class QScreen;
class QTimer;
class QTranslator;
class SignalInfoItem;
class ThresholdItem;
class ChannelItem;
class ReceptionMonitor;
class EngineReceptionHost;
class EngineInputsHost;
class EngineStationSearchHost;
// --- settings ---
class ISDBtBootLogoThread;
class ISDBtDevDetectHandler;

// How the engine posts one engine call (ISDBtAppEngine::callPlayer).
struct EngineCallOptions {
    // The call reaches the engine before the release that follows it.
    bool mustReach = false;
    // Holds the call's ticket until its result is taken on the screen thread.
    EngineTicket* holder = nullptr;
};

class ISDBtAppEngine : public AppEngineIF
{
    Q_OBJECT
    Q_PROPERTY(QString sImageRootDir READ getImageRootDir WRITE setImageRootDir NOTIFY notifyImageRootDirChanged)
    Q_PROPERTY(bool bEngMode READ getEngMode WRITE setEngMode NOTIFY notifyEngModeChanged)
    Q_PROPERTY(int nCurrAvailSegType READ getCurrAvailSegType WRITE setCurrAvailSegType NOTIFY notifyCurrAvailSegTypeChanged)
    Q_PROPERTY(QString sBilingualText READ getBilingualText WRITE setBilingualText NOTIFY notifyBilingualTextChanged)
    Q_PROPERTY(bool bFactoryReset READ getFactoryReset WRITE setFactoryReset NOTIFY notifyFactoryResetChanged)
    // Read from the power state (see setPower), which alone changes them.
    Q_PROPERTY(bool bAppPowerOn READ getAppPowerOn NOTIFY notifyAppPowerOnChanged)
    Q_PROPERTY(bool bStartServiceDone READ getStartServiceDone WRITE setStartServiceDone NOTIFY notifyStartServiceDoneChanged)
    Q_PROPERTY(bool bAvRenderOn READ getAvRenderOn WRITE setAvRenderOn NOTIFY notifyAvRenderOnChanged)
    Q_PROPERTY(int nOzbState READ getOzbState NOTIFY notifyOzbStateChanged)
    Q_PROPERTY(int nUsbDetection READ getUsbDetection WRITE setUsbDetection NOTIFY notifyUsbDetectionChanged)
    Q_PROPERTY(bool bInCopyingLog READ getInCopyingLog NOTIFY notifyInCopyingLogChanged)

public:
    enum OzbState {
        None = 0,
        Released = 1,
        Preparing = 2,
        Prepared = 3,
    };
    Q_ENUM(OzbState)

    ISDBtAppEngine(int appId, QQmlEngine* engine, QObject* parent = nullptr);
    ~ISDBtAppEngine() override;

    void init();
    void start();
    // The connections of the worker objects' signals to the engine's slots.
    void setObjectConnect();

    bool setTranslator(int language);
    void loadQMLSource();
    void setContextProperty();
    void setViewContent(QQuickView* view, const QUrl& url, QQmlContext* context);

    void AppDebug(QString message, bool highlight) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- power ---
    // The box's power as one state machine: where the box is (Power), where
    // it goes (PowerTarget), and at most one power-off under way with what
    // it waits for (PowerOff). Every decision is the power table's
    // (powerdecision::decide): whether an input may act now (mayAct()), what
    // a request does (requestPower(): the remote's POWER, the launcher's
    // power-down and ACC off, the HDMI hot-plug, the factory reset and the
    // reboots), what an end does to the power-off under way
    // (powerOffAwaited()), the deadline, the release's return and a reboot
    // that returns. The engine carries out what the table decides
    // (carryOut()). The published bAppPowerOn and nOzbState are read from
    // the state, never kept beside it.
    using Power = powerdecision::Power;
    using PowerTarget = powerdecision::Target;
    using PowerRequest = powerdecision::Request;
    using PowerEnd = powerdecision::End;
    using Input = powerdecision::Input;
    using Awaits = powerdecision::Awaits;
    Power powerState() const { return m_power; }
    // The one answer to "may it act now", logged when it may not.
    bool mayAct(Input input, const char* who = nullptr) const;
    // A power-off has been decided and has not ended.
    bool goingOff() const { return m_powerOff.active; }
    Q_INVOKABLE void execPower();
    Q_INVOKABLE void execFactoryReset();
    Q_INVOKABLE void execFactoryTestComplete();
    void power();
    void powerOn(bool byRemocon);
    // The power-off now (without waiting for a change, a scan or a search);
    // `bSave` stores the power off.
    void powerOff(bool bSave);
    // End of the process, after the event loop: the player's release and
    // the last shell commands, within one bound (m_nReleaseWaitMs).
    void release();
    void factoryReset();
    void AppReqAccOff();
    void AppReqFactoryReset();
    void AppResponsePowerMode(int mode) override;
    void AppRequestPowerDownControl() override;
    void AppRequestHPDControl(int state) override;
    void stopService();
    void stopAV(bool unmute);
    // Power-offs that wait for a running scan or station search to end:
    // the scan's completion or the search's end powers off.
    void stopScanAndPowerOff();
    void stopSearchAndPowerOff();
    // The longest a power-off takes from its request: the wait for a change,
    // a scan or a search to end and for the player's release (a stuck tuner
    // may never return) share it; after it the power-off ends without the
    // player.
    static constexpr int kReleaseWaitMs = 10000;
    void setReleaseWaitMs(int ms) { m_nReleaseWaitMs = ms; }
    // The part of a bound of `boundMs` kept for the power-off's own end: the
    // wait for a call inside gives up that much earlier, so that the box is
    // off within the bound.
    static int powerOffEndReserveMs(int boundMs);

    // --- settings ---
    // Each command checks its value and stores it; a bad value is logged and
    // ignored. Without an argument (from QML) the value is -1. The audio and
    // picture commands of the same family live with those features.
    Q_INVOKABLE void execClockDisplayChange(int value = -1);
    Q_INVOKABLE void execEventRelayChange(int value = -1);
    Q_INVOKABLE void execAccOpChange(int value = -1);
    // Copies the application's and the broadcast engine's logs to the USB
    // stick; the outcome arrives as sendToastMessage and sendCompleteLogCopy.
    Q_INVOKABLE void execLogCopy();
    Q_INVOKABLE void printLog(QString text);
    Q_INVOKABLE void printLogAll(QString text);
    // Hidden entry into the engineering and factory modes: every remote key
    // (press or long press) and every touch on the live-TV screen is offered.
    Q_INVOKABLE bool checkEngMode(int x, int y);
    bool checkEngModeByKey(int key, int status);
    bool checkFactoryModeByKey(int key, int status);
    // Boot logo and USB detector.
    void showBootLogo();
    Q_INVOKABLE void execStartUsbDetect();
    Q_INVOKABLE bool execFactoryCheckUsbAccess();
    // Ends the detector's polling (release, factory test completion).
    void stopUsbDetect();
    // --- view ---
    // A QML object of `url` created in the engine's root context (null with
    // the errors logged when it cannot be made).
    static QObject* createObject(QQmlEngine* engine, const QUrl& url);
    // Publishes "colorInfo", "imageInfo" and "systemInfo".
    void publishSharedTables();
    // Gives the view's content the key focus when no item of it has it, so
    // that keys reach the item the screens focused. A window that no window
    // system activated (no window manager) or that one deactivated gets it
    // only this way.
    void focusView();

    // --- launcher ---
    void AppRequestAlive() override;

    // --- keys ---
    // The gate: which remote keys reach the QML in the engine's state.
    void AppKeyEvent(int type, int key, int status, QKeyEvent* event) override;
    void AppTouchPosition(int x, int y) override;
    void AppSteeringKeyEvent(int key) override;
    void AppTouchReceive(int x, int y);
    void postMouseEvent(int status, QMouseEvent* event);
    // Ends the touch whose press reached the view without its release: the
    // view's press is cancelled (a release would click).
    void cancelTouch();
    bool checkPlayerScanState();
    bool checkPlayerInHandoverState();

    // --- tuning ---
    // Step 1 of a user's channel change announces the target
    // (sendChangeChannel); step 2, 100 ms later from the live-TV screen, tunes.
    Q_INVOKABLE void execChangeChannel(int lcn, int subChannel);
    Q_INVOKABLE void execPrevChannel();
    Q_INVOKABLE void execNextChannel();
    Q_INVOKABLE void selectFirstStation();
    Q_INVOKABLE int changeChannel(int lcn, int subChannel);
    Q_INVOKABLE void selectPrevStation();
    Q_INVOKABLE void selectNextStation();
    Q_INVOKABLE void execHomeList();
    Q_INVOKABLE int getChannelListCount();
    Q_INVOKABLE int getStationListCount();
    Q_INVOKABLE int getEpgListCount();
    Q_INVOKABLE int getCountForRemoconID(int remoconID);
    Q_INVOKABLE int getCountOfRemoconID(int remoconID);
    Q_INVOKABLE QString getLogoName(int key);
    Q_INVOKABLE int getStationNetworkID(int channelNumber);
    Q_INVOKABLE QString getStationLogoPath(int channelNumber, int networkID = -1);
    Q_INVOKABLE int findAvailableOtherSubChannel(int lcn, int subChannel);
    void AppReqStartChannel(int chNum, int lcn, int subChannel);
    void AppReqStartPrevChannel();
    void AppReqStartNextChannel();
    // 0 tuned, -1 refused (antenna shorted, no service), -2 buffered while
    // tuning is busy, else the player's failure code.
    int setChannel(int remoconID, int subChannel, int fullSegChannelId, int oneSegChannelId, int segType);
    int selectChannelByRemoconID(int remoconID, int subChannel, int segType);
    int selectChannelByStationIndex(int index);
    // Step 2 of previous/next for station row `index`.
    void selectStationStep(int index, int rows, const char* func);
    // What a channel change does once no station search runs, or when the
    // search would not be cancelled (the request is held behind it): the
    // results changeChannel() answers with.
    int changeChannelNow(int lcn, int subChannel);
    int bufferChannelRequestAfter(int lcn, int subChannel);
    // The station row held behind a search that would not be cancelled.
    void bufferStationStep(int index, const char* func);
    void startAV(bool resetUIRemoconID);
    void startService(bool skipSetChannel);
    void AppReqStartStopPlay(int start);
    void startChannel(bool bEventRelay);
    void startEndChannel();
    bool isCurrentChannel(int remoconID, int subChannel);
    void setCurrentChannelItem(ChannelItem* item, bool fromItem);
    void setCurrentChannelInfoUpdate(int mode, int remoconID, int subChannel, int segType);
    void setCurrentChannelInfoUpdateByChangeSeg(int mode, int segType);
    void setChannelPlaySettings();
    // `mustReach`: the copy reaches the engine before a release posted next.
    void homeListBackup(bool mustReach = false);
    void homeListRestore();
    // The segment a look-up prefers in the current segment mode.
    int preferredSegType();
    static int getSegModeIndexModule(int v);
    static int getSegModeIndexHost(int v);

    // --- scan ---
    Q_INVOKABLE void execInitScan();
    // With the home-list backup a full scan is the home list's refresh and is
    // announced so, unless `bRefreshScan` is false: the all-channel scan the
    // viewer asked for by name, which backs the list up too.
    Q_INVOKABLE void execScan(bool bhomeListBackup = false, bool bRefreshScan = true);
    Q_INVOKABLE void execAdditionalScan(bool bhomeListBackup = false);
    Q_INVOKABLE void execStopScan(int scanType = -1);
    // True when the scan is posted, or will be once the running station
    // search's stop has returned.
    bool allScan(bool initScan);
    void AppReqScan();
    bool additionalScan();
    void stopScan();
    void AppReqScanProgress(bool bComplete);

    // --- reception ---
    Q_INVOKABLE void resetWeakCount();
    Q_INVOKABLE int getAntenaOpen();
    Q_INVOKABLE void setEngScreenStatus(bool on);
    Q_INVOKABLE int getAntPort01Cnr() const { return m_nAntPortCnr[0]; }
    Q_INVOKABLE int getAntPort02Cnr() const { return m_nAntPortCnr[1]; }
    Q_INVOKABLE int getAntPort03Cnr() const { return m_nAntPortCnr[2]; }
    Q_INVOKABLE int getAntPort04Cnr() const { return m_nAntPortCnr[3]; }
    Q_INVOKABLE void setEngAuto1toF(int type, int value);
    Q_INVOKABLE void setEngAutoFto1(int type, int value);
    Q_INVOKABLE void setEngOp1Auto1toF(int type, int value);
    Q_INVOKABLE void setEngOp1AutoFto1(int type, int value);
    Q_INVOKABLE void setEngOpFAuto1toF(int type, int value);
    Q_INVOKABLE void setEngOpFAutoFto1(int type, int value);
    Q_INVOKABLE void execSegModeChange(int value = -1);
    void setPollingTimer(bool on);
    void flushSignalBuffer();
    void setSingnalQos(int* values);
    void setSignalLevel(double cnrAvg);
    void changeSeg(int segType, bool force);
    void changeToFixedOneSeg();
    void changeToFixedFullSeg();
    bool checkSegModeForSegType(int segType);
    bool checkAvailSegTypeForSegType(int segType);
    void AppReqSetSegMode(int mode);
    bool isPolling() const { return m_bPolling; }

    // --- handover ---
    Q_INVOKABLE void execStationSearch();
    Q_INVOKABLE void execStopSearch();
    Q_INVOKABLE void execStationSearchOpChange(int val = -1);
    Q_INVOKABLE void execAutoStationSearchChange(int val = -1);
    Q_INVOKABLE void execBackgroundSearchChange(int val = -1);
    void stationSearch(bool b2TS);
    void stopSearch();
    // Before a user tune or a scan: `then(true)` when no handover runs (any
    // more), `then(false)` when the player would not cancel it. At once when
    // none runs; else once the player's stop has returned, on this thread,
    // and only while the power is on (a power-off meanwhile takes it).
    void checkHandoverAndCancel(std::function<void(bool)> then);
    bool checkHandoverAvailable();
    bool checkHandover2TsAvailable();
    void setBackSearchInfo2TS();

    // --- emergency ---
    Q_INVOKABLE void startEWS(int ewsServiceID);
    void setChangeChByKey(bool byKey);

    // --- audio ---
    Q_INVOKABLE void execBilingualChange(int mode = -1);
    Q_INVOKABLE void execAudioIndexChange(int index = -1);
    Q_INVOKABLE void execSetSubtitle(int value = -1);
    Q_INVOKABLE void execSetSuperImpose(int value = -1);
    Q_INVOKABLE void execChangeAudioMute();
    Q_INVOKABLE void execChangeShowChannelInfo();
    Q_INVOKABLE void execAudioLevelChange(int value = -1);
    Q_INVOKABLE void execChangeAudioLevel(bool up);
    Q_INVOKABLE void clearSubtitleImage();
    void changeBilingual(int mode, bool toggle);
    void changeBilingualMode(int mode);
    void changeBilingualToggle();
    void setAudioSel(int n);
    void setAudioIndex(int n);
    QString makeBilingualInfoText();
    QString getAudioEsText();
    QString getDualAudioLanguageText();
    void notifyBilingualSettingInfo();
    void notifyAudioIndexSettingInfo();
    void notifySegSettingInfo();
    void changeAudioLevel(int level);
    void setBilingualAfterSetChannel();
    void AppReqSetAudioIndex(int value);

    // --- display ---
    Q_INVOKABLE void execScreenRatioChange(int value = -1);
    Q_INVOKABLE void execScreenScaleChange(int value = -1);
    Q_INVOKABLE void setScreenScale(int value);
    Q_INVOKABLE void setVideoDelay(int value);
    Q_INVOKABLE void execVideoDelayChange(int value);
    Q_INVOKABLE int checkDispCable();
    Q_INVOKABLE void checkCurrentHdmiResolution();
    Q_INVOKABLE bool checkAvailableHdmiResolution();
    Q_INVOKABLE void changeHDMIMode();
    // Cable kind of a kernel command line of `length` bytes (not terminated):
    // 0 "DUAL", 1 "CVBS", 2 "HDMI" or no such token.
    static int parseDispCable(const char* text, size_t length);
    // Resolutions of a supported-resolution line (the well-formed tokens).
    static QList<tagHdmiResolution> parseSupportedResolutions(QString line);
    // HDMI mode (0 1080P, 1 720P, -1 unknown) of the resolution id that
    // `line` holds, by `list` first and by the bare id otherwise.
    static int hdmiModeForId(const QList<tagHdmiResolution>& list, const QString& line);
    void setScreenRatio(int value);
    void loadSupportedResolutionFile();
    void parsingSupportedResolutionFile(QString line);
    int loadHdmiResolutionFile();
    void startCheckVideoError();
    void stopCheckVideoError();
    void rebootByVideoError();
    void refreshScreen(bool bViewUpdate, bool bPlayerUpdate);

    // --- guide ---
    Q_INVOKABLE void execEnterEpgScreen();
    Q_INVOKABLE void execExitEpgScreen();
    Q_INVOKABLE void requestEpgListUpdate();
    Q_INVOKABLE void setEpgListUpdate();
    Q_INVOKABLE QString getEpgDetailDataByProxyIndex(int row);
    Q_INVOKABLE int getIntEpgDataByProxyIndex(int row, QString key);
    Q_INVOKABLE QString getStrEpgDataByProxyIndex(int row, QString key);
    Q_INVOKABLE void setJumpEpgIndex(int index);
    Q_INVOKABLE void setEpgScreenExited();
    static bool isGuideScreen(const QString& screen);
    void AppReqEnterEpgScreen();
    void AppReqExitEpgScreen();
    void checkEpgTimer();
    // The channel row whose present and following events a guide-update
    // event of `serviceID` and table `tableID` has the engine fetch again:
    // only the current, shown service's, on a guide screen. Null otherwise.
    ChannelItem* presentFollowingChannel(int serviceID, int tableID);
    void checkProgramNameStationList();
    void getAllStationInfo();
    void clearStationLogo();

    // Output size class of a screen: 0 480P, 1 720P, 2 1080P. A screen wider
    // than 1920 (or without height) counts as 720 x 480 at 720P, and
    // `width`/`height` are replaced by those defaults.
    static int deviceResolution(int& width, int& height);

    // Screen bookkeeping, reported by the QML.
    Q_INVOKABLE void pushScreen(QString screenName);
    Q_INVOKABLE QString popScreen();
    Q_INVOKABLE void setMainState(QString state);
    const QString& currentScreen() const { return m_pDisplay->currentScreen(); }
    // The live-TV screen's name in that bookkeeping.
    static constexpr char kPlayerMain[] = "ISDBtPlayerMain";

    QString getImageRootDir() const { return m_sImageRootDir; }
    bool getEngMode() const { return m_pInputs->engMode(); }
    int getCurrAvailSegType() const { return m_nCurrAvailSegType; }
    QString getBilingualText() const { return m_pAudio->label(); }
    bool getFactoryReset() const { return m_bFactoryReset; }
    // On from the power-on (or, before the start, with the stored power on)
    // until the power-off has ended.
    bool getAppPowerOn() const;
    bool getStartServiceDone() const { return m_bStartServiceDone; }
    bool getAvRenderOn() const { return m_bAvRenderOn; }
    // The player's side of the power state: None before the first
    // power-on, Preparing, Prepared, and Released once a power-off has ended.
    int getOzbState() const;
    int getUsbDetection() const { return m_nUsbDetection; }
    // A log export is under way: read from its ticket (see m_logExport).
    bool getInCopyingLog() const;

    // Property writers: store and signal, changed or not.
    void setImageRootDir(const QString& sVal);
    void setEngMode(bool bVal);
    void setCurrAvailSegType(int nVal);
    void setBilingualText(const QString& sVal);
    void setFactoryReset(bool bVal);
    void setStartServiceDone(bool bVal);
    void setAvRenderOn(bool bVal);
    void setUsbDetection(int nVal);

public slots:
    // --- power ---
    void onSendPowerOn();
    void onSendCompleteThreadAndPowerOff();
    void onNotifyPrepared();
    void onNotifyAntenaShortStatus(int status);
    // --- launcher ---
    void aliveCheckTimerHandler();
    // --- keys ---
    void mouseReleaseTimerHandler();
    // --- tuning ---
    void onNotifyChannelChanged(bool isHandover);
    void onNotifyVideoOutput(int chIdx, int serviceID);
    void channelInfoUpdateTimerHandler();
    // Posts the reading of the service on air unless one is under way.
    void requestChannelInfo();
    void enableHomeListTimerHandler();
    // --- scan ---
    void scanCompleteTimerHandler();
    void onNotifySearchPercent(int progress, int count);
    void onNotifySearchComplete(bool success);
    void onNotifyEventRelay(int channelIndex, int serviceID);
    void onNotifyChannelUpdate(int serviceID);
    void onNotify2TsComparisonStatus(int status);
    void onNotify2TsChannelUpdateRemove(int channelNumber);
    void onNotify2TsChannelUpdateAdd(int channelNumber);
    void onNotifyVideoDefinitionUpdate(int chIdx, int serviceID);
    void onSendChannelUpdateMode(int modeType, int remoconID);
    void onSendOtherChannelUpdate2TsComplete(int modeType, int channelNumber);
    // --- reception ---
    void signalCheckTimerHandler();
    // --- handover ---
    void sationSearchStartTimerHandler();
    void handoverTimerHandler();
    void onNotifyHandoverChannel(int type, int chNum);
    void onNotifyHandoverComplete(bool result, int channelNumber, int serviceID, int segType);
    void onNotify2TsHandoverResult(int result);
    // --- emergency ---
    void onNotifyEmergencyInfo(int channelIndex, int ewsServiceID);
    // --- settings ---
    void engChenckTimerHandler();
    void engKeyCheckTimerHandler();
    void factoryKeyCheckTimerHandler();
    void onSendUsbDetectStatus(int status);

    // --- audio ---
    void onNotifyBilingualInfoUpdate();
    void onNotifySubtitleUpdate();
    void onNotifyBilingualModeChanged(int mode);
    void subtitleTimerHandler();
    void bilingualUpdateExpireTimerHandler();
    // --- display ---
    void onNotiryEventVideoError(int type);
    void checkVideoErrTimerHandler();
    // --- guide ---
    void epgUpdateTimerHandler();
    void onSendEPGUpdateModeComplete(bool updated, int count);
    void onSendEPGGetModeComplete();
    void onSendCurrentEPGGetModeComplete();
    void onSendEPGModeCanceled();
    void onNotifyEpgUpdate(int serviceID, int tableID);
    void onNotifyCurrStrTimeChanged(QString time);
    void onNotifyCurrProgramNameChanged(QString name);
    void onNotifyCurrServiceIDChanged(int sid);
    void onNotifyLogoImageCreated(int channelNumber, int networkID);
    void onNotifyStationDataChanged(int row);
    void onNotifyChannelListChanged();

signals:
    // --- power ---
    void sendPrepared();
    void sendPowerOn();
    void sendPowerOff();
    void sendGoToMainScreen();
    void sendHPDStateChanged(int hpdState);
    // --- keys ---
    void sendKeyCancel();
    void sendSteeringTrackUp();
    void sendSteeringTrackDown();
    void sendAlertKeyBlock(QString msg);
    void sendShowHideDATouch(bool bShow);
    // --- tuning ---
    void sendStartChannel(bool bEventRelay);
    void sendChangeChannelFail();
    void sendChangeChannel(int lcn, int subChannel, int chNum, int threeDigitNum, QString chName, bool prev,
                           bool next);
    void sendStartEndChannel();
    void sendSetShowOSD(bool isOn);
    void sendNotifyMesssage(QString msg);
    void sendAvIndexUpdated(int remoconId);
    void sendRefreshStaionListStart();
    void sendRefreshStaionListEnd();
    // --- scan ---
    void sendInitScan();
    void sendRefreshScan();
    void sendStartScan();
    void sendAdditionalScan();
    void sendSearchPercent(int percent);
    void sendScanComplete();
    void sendStopScan();
    // --- reception ---
    // Weak reception announced (true) or over (false). Without an argument:
    // the engine dropped a weak announcement without a good one, e.g. when
    // the signal run restarts. One signal with a default, not an overload,
    // so that the live-TV screen's one handler hears both forms.
    void sendSignalWeak(bool bWeak = false);
    // The player reported the video definition of the service (its picture
    // is up): the live-TV screen leaves its weak notice.
    void sendVideoDefinitionUpdate();
    // --- handover ---
    void sendStartSearch();
    void sendStartSearch2TS();
    void sendStopSearch();
    void sendEndSearch(bool bResult);
    void sendHandoverChannel(int type, int chNum);
    void sendHandoverResult(int result);
    // --- emergency ---
    void sendEwsNotifyMessage(QString msg);
    // An emergency warning on `serviceId`, for a root window that asks
    // before switching (startEWS). The engine no longer sends it: a warning
    // is switched to at once on every screen (onNotifyEmergencyInfo), since
    // a question could be declined or time out and the warning be lost.
    void sendEwsReceived(int serviceId);
    // --- settings ---
    void sendToastMessage(QString msg);
    void sendCompleteLogCopy(bool result);
    void sendEnterEngMode();
    void sendExitEngMode();
    void sendEnterFactoryMode();

    // --- audio ---
    void sendSettingInfoMesssage(QString msg);
    void sendSubtitleUpdate();
    // --- guide ---
    void sendEnterEpgScreen();
    void sendExitEpgScreen();
    void sendStartEpgRefresh();
    void sendEndEpgRefresh();
    void jumpEpgIndex(int index);
    void sendChannelLogoUpdated(int channelNumber, int networkID);
    void sendChannelUpdateComplete();

    void notifyImageRootDirChanged(QString sVal);
    void notifyEngModeChanged(bool bVal);
    void notifyCurrAvailSegTypeChanged(int nVal);
    void notifyBilingualTextChanged(QString sVal);
    void notifyFactoryResetChanged(bool bVal);
    void notifyAppPowerOnChanged(bool bVal);
    void notifyStartServiceDoneChanged(bool bVal);
    void notifyAvRenderOnChanged(bool bVal);
    void notifyOzbStateChanged(int nVal);
    void notifyUsbDetectionChanged(int nVal);
    void notifyInCopyingLogChanged(int nVal);
    void notifyChangeChByKeyChanged(int nVal);

protected:
    QTimer* makeTimer(const char* name, int intervalMs, bool repeating, void (ISDBtAppEngine::*handler)());

    QQmlEngine* m_pEngine = nullptr;
    QQmlContext* m_pRootContext = nullptr;
    QQuickView* m_pView = nullptr;
    QScreen* m_pScreen = nullptr;
    QTranslator* m_pTranslator = nullptr;
    bool m_bTranslatorInstalled = false;

    ISDBtDataManager* m_pDataManager = nullptr;
    ISDBtFactoryDataManager* m_pFactoryDataManager = nullptr;
    ISDBtThread* m_pJobThread = nullptr;
    SignalInfoItem* m_pSignalInfo = nullptr;
    ThresholdItem* m_pThreshold = nullptr;
    KvrOzbFSegDBManager* m_pOzbDBManager = nullptr;
    KvrOzbFSegPlayer* m_pPlayer = nullptr;
    FileIO* m_pFileIO = nullptr;

    // Timers of the engine; each one's handler is connected by the code that
    // gives it its behaviour. None runs until that code starts it.
    QTimer* m_pChannelInfoUpdateTimer = nullptr;
    QTimer* m_pSignalCheckTimer = nullptr;
    QTimer* m_pAliveCheckTimer = nullptr;
    QTimer* m_pEnableHomeListTimer = nullptr;
    QTimer* m_pScanCompleteTimer = nullptr;

    // --- engine calls ---
    // Every engine call the engine posts goes through callPlayer(): the
    // player's one post, and `done`, bound to the call's ticket, gets the
    // result on this thread (the result of a dropped call is
    // EngineCall::kDropped), unless a power-off came between and cancelled
    // it (the results of a player that is released are nobody's).
    using CallOptions = EngineCallOptions;
    EngineTicket callPlayer(EngineCall::Kind kind, const char* name, std::function<int()> call,
                            std::function<void(int)> done = {}, CallOptions options = {});
    // Binds `done` to a ticket posted otherwise (the player's station search).
    void whenCallEnds(const EngineTicket& ticket, std::function<void(int)> done, CallOptions options = {});
    // The continuations still to run, cancelled by a power-off.
    EngineCallWaiters m_callWaiters{this};
    // A power-off: cancels the continuations of the calls made so far.
    void cancelCallResults();
    // The player's stop, and the end of the scan posted (its cancel).
    void postStop();
    void postScanCancel();
    // Runs the result of a call dropped on this thread at once.
    void takeDroppedCall(const EngineTicket& ticket);
    // The engine's calls whose results it waits for, by their tickets (null
    // once the result is taken): the scan holds the keys and its own
    // completion, the tune holds tuning and the reports of its change.
    EngineTicket m_scanCall;
    EngineTicket m_tuneCall;
    // The scan posted last, kept after its result: its cancel (the quit
    // key's) and whether that has returned.
    EngineTicket m_lastScan;
    // The call still inside the engine when a power-off gave up waiting for
    // it; the next player waits for it.
    EngineTicket m_abandonedCall;
    // A power-on waits behind that call: the player's preparation has not
    // begun (POWER still switches off; the screen says it is starting).
    bool waitingForEngine() const;
    // The player's engine generation whose prepared event was taken last, or
    // the last one made before the present power-on: only a later one's
    // prepared event is this power-on's.
    int m_nPreparedTaken = 0;

    // --- power ---
    // Where the box is, and where it goes (see the public part). Only
    // setPower() changes m_power; m_powerTarget changes in the power file
    // only, by the requests and the power-off's own steps.
    Power m_power = Power::Boot;
    PowerTarget m_powerTarget = PowerTarget::Off;
    // The one transition: publishes what bAppPowerOn and nOzbState read
    // from the state when they change.
    void setPower(Power power, const char* why);
    // A request to the power table, carried out when taken: `reboot` is the
    // reset's or the reboot's work, run once the box is off; `onceTaken`
    // runs when the table has taken it, before anything is carried out.
    bool requestPower(PowerRequest request, std::function<void()> reboot = nullptr,
                      std::function<void()> onceTaken = nullptr);
    bool requestPower(const powerdecision::Event& event, std::function<void()> reboot = nullptr,
                      std::function<void()> onceTaken = nullptr);
    // The power-on's steps, once the table has decided it (the state and
    // the target are the decision's).
    void startPowerOn(bool byRemocon);
    // The power-off under way (the table's record), its bound from its
    // request (every wait shares it), and the work of a reset or a reboot
    // run at its end instead of anything else.
    powerdecision::PowerOff m_powerOff;
    QDeadlineTimer m_powerOffDeadline;
    std::function<void()> m_rebootWork;
    // What the table reads of the engine besides the state.
    powerdecision::State powerFacts() const;
    // Asks the table about `event` and carries out its decision; a request's
    // power-off is bound by `deadline`. True when taken.
    bool decidePower(const powerdecision::Event& event, const QDeadlineTimer& deadline, const char* who = nullptr);
    // Logs and carries out the table's decision `d` on `event` (decided by
    // the caller, who read the same state): true when taken.
    bool takeDecision(const powerdecision::Event& event, const powerdecision::Decision& d,
                      const QDeadlineTimer& deadline, const char* who);
    void carryOut(const powerdecision::Decision& decision, const QDeadlineTimer& deadline, const char* what);
    // The end `end` has come: true when the power-off under way waited for
    // it (the release follows).
    bool powerOffAwaited(PowerEnd end);
    // What the scan's completion stores (the first scan done, the home
    // list's backup, the lists). `beforeRelease`: on a box going off, with
    // the release posted next; nothing is tuned after it.
    void storeScan(bool beforeRelease);
    // The power-off proper: everything that could reach the player stops,
    // and its release goes to the engine call lane behind the call that may
    // still be inside (the calls queued behind it are dropped).
    void startRelease();
    // The power-off's end, once the release returned (or not).
    void finishPowerOff(bool released, bool save);
    // The prepared player's service starts (the table took the prepared
    // event on a box going on).
    void startPreparedService();
    // The power-off's bound, run against its deadline (precise: a coarse
    // timer fires up to 5% of its interval early or late).
    QTimer* m_pPowerOffTimer = nullptr;
    void powerOffTimerHandler();
    // When the wait for what the power-off waits for gives up: its bound
    // less the reserve of its own end; and the timer set for it.
    QDeadlineTimer powerOffGivesUp() const;
    void startPowerOffTimer();
    // A power-off before the program ends: the release is waited for here
    // (no screen is drawn any more), until `deadline`.
    void powerOffAndWait(const QDeadlineTimer& deadline);
    // What a power-off ends at its beginning that a viewer could not leave
    // on an off box: held keys, the engineering overlay.
    void endViewerInputs();
    // The reboot that ends a reset's or a reboot's power-off, posted behind
    // the flushes posted so far (the power-off's, a reset's removals, a new
    // HDMI mode's); a power-down due is answered between the two.
    void postReboot();
    // The reboot's flushes have run: the answer due, then the reboot.
    void rebootBehindFlushes();
    // How far the reboot has come: postReboot() waits for the flushes
    // posted before it (Flushing); once they have all run the reboot is
    // posted (Posted), and a later power-down is answered at once, as
    // nothing the reboot relies on is left to flush.
    enum class RebootStep { None, Flushing, Posted };
    RebootStep m_rebootStep = RebootStep::None;
    // A launcher's power-down: answered once every flush posted so far has
    // run (or, before a reboot, once the reboot's flushes have). Each
    // request gets its own answer, in order.
    void answerPowerDown();
    void sendPowerDownAnswer();
    // The answers due and not sent yet.
    int m_nPowerDownAnswersDue = 0;
    int m_nReleaseWaitMs = kReleaseWaitMs;
    // release() has run: it gave the job thread what was left of the bound.
    bool m_bReleased = false;
    // The scan holds the power key off (POWER is ignored while a scan runs),
    // unless its quit key's cancel has returned: a search stuck after it
    // does not keep the box on.
    bool scanHoldsPowerKey();
    // The start of the program with the stored power on: the player is made.
    void powerOnAtStart();
    // The stored antenna state is shorted (outside factory mode): the service
    // is stopped, tuning and keys are refused until it is connected again.
    bool antennaShorted() const;
    // Last HDMI hot-plug state, and whether the screen has still to follow
    // it once the player is prepared.
    int m_bHPDState = 1;
    bool m_bHPDChanged = false;

    // --- launcher ---
    int m_nAliveCount = 0;

    // --- keys ---
    // The viewer's inputs: held keys and touches, the hidden sequences.
    friend class EngineInputsHost;
    std::shared_ptr<EngineInputsHost> m_pInputsHost;
    std::unique_ptr<InputsFeature> m_pInputs;
    InputsFeature* makeInputs();
    // The keys that passed the gate reach the view through the courier,
    // which asks deliverKey() once more (made on first use).
    QObject* m_pKeyCourier = nullptr;
    QObject* keyCourier();
    void deliverKey(QKeyEvent* event);
    // A touch's press and release, through the courier behind the keys.
    void deliverTouch(QMouseEvent* event);
    // What the power state lets the remote keys do, for the key gate.
    keygate::Power keyGatePower() const;

    // --- tuning ---
    // What holds the tuner (a tune, a station search, a scan or a scan's
    // completion) and the one channel request kept while it is busy: moved
    // only by the tuner's decisions, step by step (changeStep()).
    ChannelChange m_change;
    // Tells the channel change of `step` and hands the ends it decides to
    // the power decisions (a power-off may wait for them). Returns the
    // decided actions, and whether a power-off took the end: a box going
    // off tunes nothing more.
    ChangeOutcome changeStep(tunerdecision::Step step, tunerdecision::Change change,
                             const ChannelChange::Request& request = ChannelChange::Request());
    // Tunes the request kept while tuning was busy (the tuner's decision
    // said so), unless it is the channel on air or tuning is refused.
    void replayRequest(const char* func);
    // The channel the status bar named before the tune in flight, which
    // names its target while it runs: shown again if the tune fails.
    struct ShownChannel {
        int values[9] = {};
        QString name;
    };
    ShownChannel m_shownBeforeTune;
    void finishSetChannel(int result, int remoconID, int subChannel, int fullSegChannelId, int oneSegChannelId,
                          int segType, int previousSegType, bool polling);
    void switchSegType(int segType);
    // The player cannot take a tune, logged: it is absent, or the launcher
    // stopped the service. Asked by the tune itself (setChannel) and by the
    // reports of a tune's or a search's end.
    bool tuneRefused(const char* func) const;
    // The channel-information clock.
    std::unique_ptr<ClockFeature> m_pClock;
    // The reading of the service on air posted last.
    EngineTicket m_channelInfoCall;

    // --- scan ---
    // The scan that runs (or ran last): its kind, options and progress.
    ScanRun m_scan;
    // Leaves a scan that never started: tuning back on, the service again.
    void restoreAfterRefusedScan(const char* what);
    void startScanCall(int type, const char* what);
    // Tunes the channel after a scan or a failed search: the current one when
    // asked for and possible, else the first station.
    void reselectChannel(bool tryCurrent);

    // --- reception ---
    friend class EngineReceptionHost;
    // Made on first use (shared pointers: the types are complete only there).
    std::shared_ptr<EngineReceptionHost> m_pReceptionHost;
    std::shared_ptr<ReceptionMonitor> m_pReception;
    ReceptionMonitor* reception();
    // Posts the poll's reading of the signal (`id` the monitor's number for
    // it) unless one is out or the lane is busy; false when not posted.
    bool requestSignalReading(unsigned id);
    // A reading has come back: the monitor's sample, then the station
    // searches it may call for.
    void takeSignalReading(unsigned id, float cnr, const int* values);
    // The poll's reading of the signal posted last.
    EngineTicket m_signalCall;
    // The antenna pin as last read (getAntenaOpen), and its reading posted last.
    int m_nAntenaOpen = 0;
    EngineTicket m_antenaOpenCall;
    bool m_bPolling = false;
    // The screen was told of weak reception and not told of its end.
    bool m_bWeakAnnounced = false;
    bool m_bEngScreenStatus = false;
    int m_nAntPortCnr[4] = {0, 0, 0, 0};

    // --- handover ---
    // A scan or a station search holds the live screen from its
    // announcement (before its call has entered the engine) to its end:
    // what the tune before it still reports does not end its panel.
    bool searchOrScanHoldsScreen();
    // The wait before a search, the supervision of a running one and the
    // player's stops of it, with who waits for their answers.
    friend class EngineStationSearchHost;
    std::shared_ptr<EngineStationSearchHost> m_pSearchHost;
    std::unique_ptr<StationSearch> m_pSearch;
    StationSearch* makeStationSearch();
    // Ends a station search the service's stop outlives.
    void endSearchWithService();

    // --- audio ---
    // The audio label, its rebuild window and the caption gate.
    std::unique_ptr<AudioFeature> m_pAudio;
    // For a while after a tune or a segment switch the audio label is
    // rebuilt at each channel-information refresh.
    void startBilingualUpdate();
    void refreshBilingualWhileUpdatable();
    // The player's audio record as it stands (empty without a player).
    BilingualInfo bilingualInfo() const;

    // --- display ---
    // The screens, the HDMI list, the output size and the video-error watchdog.
    std::unique_ptr<DisplayFeature> m_pDisplay;

    // --- guide ---
    // The guide's refresh and the station logos' fetch.
    std::unique_ptr<GuideFeature> m_pGuide;

    QString m_sImageRootDir;
    int m_nCurrAvailSegType = -1;
    bool m_bFactoryReset = false;
    bool m_bStartServiceDone = false;
    bool m_bAvRenderOn = true;
    int m_nUsbDetection = 0;
    // The log export under way, by its ticket: the continuations of its
    // steps (the archive on the shell worker, the engine's copy, the flush
    // of the stick) hold it, and keys are refused while it lives and has not
    // ended. However its last step ends (its continuation ran, was cancelled
    // or was dropped with its call) the ticket goes with it and the export
    // ends: no flag is left behind to refuse keys, POWER included.
    struct LogExport;
    std::weak_ptr<LogExport> m_logExport;
    // A power-off ends the export under way: nothing its steps would start
    // follows.
    void endLogExport();
    // The export's end, however it came: the screen is told, the service
    // starts again on a box that is on, the launcher watches the program.
    void logExportEnded(bool result);

    // --- settings ---
    ISDBtBootLogoThread* m_pBootLogoThread = nullptr;
    ISDBtDevDetectHandler* m_pDevDetectHandler = nullptr;
};
