/*
 * Builds and runs the application engine of the broadcast-reception app. The constructor gathers
 * the shared singletons (data managers, player, database manager, signal and threshold items),
 * creates the QML view, translator, file helper, job thread and named timers, and hands several of
 * those timers to feature objects. init() then connects the job thread (queued), the player, the
 * database manager and the data manager to the engine's handlers. start() calls powerOnAtStart,
 * shows the boot logo, loads the QML and reports to the launcher over D-Bus. The property setters
 * store or forward a value and emit its change signal, and the destructor waits a bounded time for
 * the job thread before freeing what the engine owns.
 */
#include "ISDBtAppEngine.h"

#include "FileIO.h"
#include "ISDBtDataManager.h"
#include "ISDBtFactoryDataManager.h"
#include "ISDBtThread.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegDBManager.h"
#include "KvrOzbFSegPlayer.h"
#include "SignalInfoItem.h"
#include "ThresholdItem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTranslator>

namespace {

// Main QML file, loaded from the Qt resource system.
const char kMainQml[] = "qrc:/main.qml";
const char kModelName[] = "QM_NRV2Z_MAX";
// Indexed by the value deviceResolution returns, which is always 0, 1 or 2, so every index stays
// in range.
const char* const kResolutionNames[] = {"480P", "720P", "1080P"};

}  // namespace

ISDBtAppEngine::ISDBtAppEngine(int appId, QQmlEngine* engine, QObject* parent)
    : AppEngineIF(parent)
    , m_pEngine(engine)
{
    LOG_I("[%s]==================== ISDBtAppEngine Start ====================", "ISDBtAppEngine");
    // The engine filters its own events; eventFilter hands each one to the base class unchanged.
    installEventFilter(this);

    // A null QML engine leaves the root context null, and setContextProperty then returns without
    // publishing anything.
    m_pRootContext = m_pEngine != nullptr ? m_pEngine->rootContext() : nullptr;
    m_pView = new QQuickView(m_pEngine, nullptr);
    m_pScreen = QGuiApplication::primaryScreen();
    m_pTranslator = new QTranslator(nullptr);
    m_pDataManager = ISDBtDataManager::getInstance();
    m_pFactoryDataManager = ISDBtFactoryDataManager::getInstance();
    // The job thread is parented to the caller's parent, not to the engine; the destructor deletes
    // it itself only when the thread ends within its bound.
    m_pJobThread = new ISDBtThread(parent);
    m_pSignalInfo = SignalInfoItem::getInstance();
    m_pThreshold = ThresholdItem::getInstance();
    m_pOzbDBManager = KvrOzbFSegDBManager::getInstance();
    m_pPlayer = KvrOzbFSegPlayer::getInstance();
    // Records the player's engine generation as it stands when the engine is constructed.
    m_nPreparedTaken = m_pPlayer->engineGeneration();
    m_pFileIO = new FileIO(nullptr);

    // Reception thresholds of the automatic segment switch.
    m_pThreshold->setThresholdAutoMode1toF(15.5f, 25, 5);
    m_pThreshold->setThresholdAutoModeFto1(0, 5, 2);
    m_pThreshold->setThresholdOp1AutoMode1toF(1, 10, 2);
    m_pThreshold->setThresholdOp1AutoModeFto1(0, 1, 1);
    m_pThreshold->setThresholdOpFAutoMode1toF(1, 10, 2);
    m_pThreshold->setThresholdOpFAutoModeFto1(0, 5, 1);

    // The box is not started yet; it goes where the stored power says.
    m_powerTarget = m_pDataManager->getPowerOn() ? PowerTarget::On : PowerTarget::Off;

    using E = ISDBtAppEngine;
    // makeTimer arguments are name, interval in ms, repeating flag and handler: the channel-info
    // timer fires every 1000 ms, while the alive check fires once, 500 ms after each start.
    m_pChannelInfoUpdateTimer = makeTimer("channelInfoUpdateTimer", 1000, true, &E::channelInfoUpdateTimerHandler);
    m_pSignalCheckTimer = makeTimer("signalCheckTimer", 200, true, &E::signalCheckTimerHandler);
    m_pAliveCheckTimer = makeTimer("aliveCheckTimer", 500, false, &E::aliveCheckTimerHandler);
    m_pSearch.reset(makeStationSearch());
    // The audio feature gets two single-shot timers; both stay children of the engine, so the
    // engine's object tree deletes them.
    m_pAudio = std::make_unique<AudioFeature>(
        makeTimer("bilingualUpdateExpireTimer", 5000, false, &E::bilingualUpdateExpireTimerHandler),
        makeTimer("subtitleTimer", 1000, false, &E::subtitleTimerHandler));
    m_pEnableHomeListTimer = makeTimer("enableHomeListTimer", 500, false, &E::enableHomeListTimerHandler);
    m_pInputs.reset(makeInputs());
    m_pGuide = std::make_unique<GuideFeature>(makeTimer("epgUpdateTimer", 10000, true, &E::epgUpdateTimerHandler));
    m_pScanCompleteTimer = makeTimer("scanCompleteTimer", 500, false, &E::scanCompleteTimerHandler);
    m_pDisplay = std::make_unique<DisplayFeature>(
        makeTimer("checkVideoErrTimer", 10000, false, &E::checkVideoErrTimerHandler));
    m_pClock = std::make_unique<ClockFeature>();
    // Not one of the engine's timers: it belongs to the power-off's bound,
    // which a coarse timer would overrun by up to 5%.
    m_pPowerOffTimer = new QTimer();
    // This timer has no parent, so the destructor deletes it explicitly.
    m_pPowerOffTimer->setSingleShot(true);
    m_pPowerOffTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pPowerOffTimer, &QTimer::timeout, this, &E::powerOffTimerHandler);

    const int language = m_pDataManager->m_nLanguage;
    // A failed translator load or install is only logged; construction goes on with the
    // untranslated texts.
    if (!setTranslator(language))
        LOG_I("[%s] Translator install fail - currLanguage : [%d]", __func__, language);

    // Sets the image root to "qrc:/image/" and emits notifyImageRootDirChanged.
    setImageRootDir(QStringLiteral("%1%2").arg(QStringLiteral("qrc:"), QStringLiteral("/image/")));

    // Runs last, once every member above has been set.
    initAppEngineIF(appId);
}

ISDBtAppEngine::~ISDBtAppEngine()
{
    // A QThread must not be destroyed while its loop runs. After release()
    // the running job has had its share of the program's bound already; a
    // job still inside keeps its thread, which ends when the job returns and
    // is left to the process's end (kept where it can be found, not leaked).
    // Without a release the job gets a bound of its own.
    if (m_pJobThread->endJobThread(QDeadlineTimer(m_bReleased ? 0 : m_nReleaseWaitMs))) {
        // Reached only when endJobThread reports that the thread ended within the deadline.
        delete m_pJobThread;
    } else {
        LOG_H_ERROR("[%s] the job thread's running job has not returned: left to the process's end", __func__);
        // The static list is never freed, so a thread that is still running stays reachable after
        // the engine is gone.
        static auto* leftRunning = new QList<ISDBtThread*>;
        leftRunning->append(m_pJobThread);
    }
    // The view, the translator and the file helper have no parent and are deleted here; the timers
    // made by makeTimer are children of this and go with the QObject destruction.
    delete m_pPowerOffTimer;
    // The view lives on the QML engine, which the start-up code deletes after us.
    delete m_pView;
    // The translator is removed only if installTranslator succeeded earlier, as tracked by
    // m_bTranslatorInstalled.
    if (m_bTranslatorInstalled)
        QCoreApplication::removeTranslator(m_pTranslator);
    delete m_pTranslator;
    delete m_pFileIO;
}

// Creates a timer parented to the engine and connects its timeout to the handler, without starting
// it; repeating false makes it single-shot, so ("scanCompleteTimer", 500, false) fires once, 500
// ms after each start.
QTimer* ISDBtAppEngine::makeTimer(const char* name, int intervalMs, bool repeating,
                                  void (ISDBtAppEngine::*handler)())
{
    QTimer* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    timer->setSingleShot(!repeating);
    connect(timer, &QTimer::timeout, this, handler);
    return timer;
}

void ISDBtAppEngine::init()
{
    LOG_I("[%s]==================== ISDBtAppEngine init ====================", __func__);
    // Signal connections are made before the D-Bus manager is initialised.
    setObjectConnect();
    InitializeDBusManager();
}

void ISDBtAppEngine::setObjectConnect()
{
    using E = ISDBtAppEngine;
    // The job thread's results cross from its own thread.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    ISDBtThread* job = m_pJobThread;
    connect(job, &ISDBtThread::sendPowerOn, this, &E::onSendPowerOn, queued);
    connect(job, &ISDBtThread::sendCompleteThreadAndPowerOff, this, &E::onSendCompleteThreadAndPowerOff, queued);
    connect(job, &ISDBtThread::sendEPGGetModeComplete, this, &E::onSendEPGGetModeComplete, queued);
    connect(job, &ISDBtThread::sendCurrentEPGGetModeComplete, this, &E::onSendCurrentEPGGetModeComplete, queued);
    connect(job, &ISDBtThread::sendEPGUpdateModeComplete, this, &E::onSendEPGUpdateModeComplete, queued);
    connect(job, &ISDBtThread::sendEPGModeCanceled, this, &E::onSendEPGModeCanceled, queued);
    connect(job, &ISDBtThread::sendChannelUpdateMode, this, &E::onSendChannelUpdateMode, queued);
    connect(job, &ISDBtThread::sendOtherChannelUpdate2TsComplete, this, &E::onSendOtherChannelUpdate2TsComplete,
            queued);

    // The player wrapper emits on the broadcast engine's listener threads;
    // automatic connections queue those into the GUI thread.
    using P = KvrOzbFSegPlayer;
    // The connections below use the default connection type, so a signal emitted on another thread
    // is delivered in the engine's thread.
    P* p = m_pPlayer;
    // Results of the calls posted to the player's engine call lane.
    connect(p, &P::notifyAntenaShortStatus, this, &E::onNotifyAntenaShortStatus);
    connect(p, &P::notifyPrepared, this, &E::onNotifyPrepared);
    connect(p, &P::notifySearchPercent, this, &E::onNotifySearchPercent);
    connect(p, &P::notifySearchComplete, this, &E::onNotifySearchComplete);
    connect(p, &P::notifyVideoOutput, this, &E::onNotifyVideoOutput);
    connect(p, &P::notifyBilingualInfoUpdate, this, &E::onNotifyBilingualInfoUpdate);
    connect(p, &P::notifyChannelChanged, this, &E::onNotifyChannelChanged);
    connect(p, &P::notifySubtitleUpdate, this, &E::onNotifySubtitleUpdate);
    connect(p, &P::notifyHandoverComplete, this, &E::onNotifyHandoverComplete);
    connect(p, &P::notifyHandoverChannel, this, &E::onNotifyHandoverChannel);
    connect(p, &P::notifyChannelUpdate, this, &E::onNotifyChannelUpdate);
    connect(p, &P::notifyVideoDefinitionUpdate, this, &E::onNotifyVideoDefinitionUpdate);
    connect(p, &P::notify2TsHandoverResult, this, &E::onNotify2TsHandoverResult);
    connect(p, &P::notify2TsComparisonStatus, this, &E::onNotify2TsComparisonStatus);
    connect(p, &P::notify2TsChannelUpdateRemove, this, &E::onNotify2TsChannelUpdateRemove);
    connect(p, &P::notify2TsChannelUpdateAdd, this, &E::onNotify2TsChannelUpdateAdd);
    connect(p, &P::notifyEventRelay, this, &E::onNotifyEventRelay);
    connect(p, &P::notifyEmergencyInfo, this, &E::onNotifyEmergencyInfo);
    connect(p, &P::notifyEpgUpdate, this, &E::onNotifyEpgUpdate);
    connect(p, &P::notifyLogoImageCreated, this, &E::onNotifyLogoImageCreated);
    connect(p, &P::notifyBilingualModeChanged, this, &E::onNotifyBilingualModeChanged);
    connect(p, &P::notiryEventVideoError, this, &E::onNotiryEventVideoError);

    using D = KvrOzbFSegDBManager;
    connect(m_pOzbDBManager, &D::notifyStationDataChanged, this, &E::onNotifyStationDataChanged);
    connect(m_pOzbDBManager, &D::notifyChannelListChanged, this, &E::onNotifyChannelListChanged);

    using S = ISDBtDataManager;
    connect(m_pDataManager, &S::notifyCurrStrTimeChanged, this, &E::onNotifyCurrStrTimeChanged);
    connect(m_pDataManager, &S::notifyCurrProgramNameChanged, this, &E::onNotifyCurrProgramNameChanged);
    connect(m_pDataManager, &S::notifyCurrServiceIDChanged, this, &E::onNotifyCurrServiceIDChanged);
    LOG_I("[%s] done", __func__);
}

bool ISDBtAppEngine::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the engine itself; it lets everything through.
    return AppEngineIF::eventFilter(watched, event);
}

void ISDBtAppEngine::start()
{
    LOG_H("[%s]==================== start ====================", __func__);
    // Power-on comes first, then the boot logo, then the QML load, and only then the launcher is
    // told the app is running and asked for power mode 0.
    powerOnAtStart();

    // --- settings ---
    showBootLogo();

    loadQMLSource();

    // --- launcher ---
    SendDBusSetRunning(1);
    SendDBusRequestPowerMode(0, 0);
}

bool ISDBtAppEngine::setTranslator(int language)
{
    LOG_I("[%s] ucLanguage(%d)", __func__, language);
    if (m_pTranslator == nullptr)
        return false;
    // Language 1 loads ":/ISDBt_en", 2 loads ":/ISDBt_ko", and any other value, including 0 or a
    // negative number, loads ":/ISDBt_ja".
    const QString name = language == 1   ? QStringLiteral(":/ISDBt_en")
                         : language == 2 ? QStringLiteral(":/ISDBt_ko")
                                         : QStringLiteral(":/ISDBt_ja");
    if (!m_pTranslator->load(name)) {
        LOG_I("[%s] TranslatorFile load fail - ucLanguage(%d)", __func__, language);
        return false;
    }
    // load() refills the translator that is already installed, so a language change needs no
    // second install.
    if (m_bTranslatorInstalled)
        return true;
    m_bTranslatorInstalled = QCoreApplication::installTranslator(m_pTranslator);
    // When the install fails, the flag stays false and false is returned, so the destructor does
    // not try to remove the translator.
    if (!m_bTranslatorInstalled) {
        LOG_I("[%s] TranslatorFile load success - ucLanguage(%d)", __func__, language);
        return false;
    }
    return true;
}

void ISDBtAppEngine::loadQMLSource()
{
    LOG_I("[%s]==================== ISDBtAppEngine loadQMLSource====================", __func__);
    // The context properties are published before the component is created, so the QML can resolve
    // them while it is being created.
    setContextProperty();
    setViewContent(m_pView, QUrl(QString::fromLatin1(kMainQml)), m_pRootContext);
    m_pView->setClearBeforeRendering(true);
    m_pView->setColor(Qt::transparent);
    // With persistence off, Qt may release the GL context and scene graph while the view is
    // hidden.
    m_pView->setPersistentOpenGLContext(false);
    m_pView->setPersistentSceneGraph(false);
    m_pView->show();
    focusView();
}

// Picks a resolution class and may rewrite the size: with width at most 1920 and height at least
// 1, a height of 500 or less gives 0, a width above 1280 gives 2, otherwise 1 (1920x1080 gives 2,
// 1280x720 gives 1, 800x480 gives 0). Any other size, such as 0x0, is replaced by 720x480 and
// returns 1.
int ISDBtAppEngine::deviceResolution(int& width, int& height)
{
    if (width <= 1920 && height >= 1) {
        if (height <= 500)
            return 0;
        return width > 1280 ? 2 : 1;
    }
    width = 720;
    height = 480;
    return 1;
}

void ISDBtAppEngine::setContextProperty()
{
    if (m_pRootContext == nullptr)
        return;
    LOG_I("[%s]==================== ISDBtAppEngine setContextProperty ====================", __func__);
    m_pRootContext->setContextProperty(QStringLiteral("ISDBtEngine"), this);
    m_pRootContext->setContextProperty(QStringLiteral("ISDBtData"), m_pDataManager);
    m_pRootContext->setContextProperty(QStringLiteral("ISDBtSingalInfo"), m_pSignalInfo);
    m_pRootContext->setContextProperty(QStringLiteral("ISDBtThreshold"), m_pThreshold);
    m_pRootContext->setContextProperty(QStringLiteral("ISDBtFileIO"), m_pFileIO);
    const int mode = m_pDataManager->getMode();
    m_pRootContext->setContextProperty(QStringLiteral("StationListModel"),
                                       m_pOzbDBManager->getStationProxyModel(mode));
    m_pRootContext->setContextProperty(QStringLiteral("ChannelListModel"),
                                       m_pOzbDBManager->getChannelProxyModel(mode));
    m_pRootContext->setContextProperty(QStringLiteral("EpgListModel"), m_pOzbDBManager->getEpgListModel(mode));
    m_pRootContext->setContextProperty(QStringLiteral("EpgDayListModel"), m_pOzbDBManager->getEpgDayListModel());
    // Publishes eight models, EpgDay0TimeListModel through EpgDay7TimeListModel.
    for (int day = 0; day < 8; ++day) {
        m_pRootContext->setContextProperty(QStringLiteral("EpgDay%1TimeListModel").arg(day),
                                           m_pOzbDBManager->getEpgDayTimeListModel(day));
    }
    m_pRootContext->setContextProperty(QStringLiteral("FactoryData"), m_pFactoryDataManager);

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        LOG_I("[%s] [%d][%s]screen info : %d x %d", __func__, i,
             screens[i]->name().toLocal8Bit().constData(), g.width(), g.height());
    }

    int width = 0;
    int height = 0;
    // QRect edges are inclusive, hence the +1; without a primary screen the size stays 0x0 and
    // falls to the default.
    if (m_pScreen != nullptr) {
        const QRect g = m_pScreen->geometry();
        width = g.right() - g.left() + 1;
        height = g.bottom() - g.top() + 1;
    }
    // Taken before deviceResolution, because that call may overwrite width and height.
    const bool inRange = width <= 1920 && height >= 1;
    m_pDisplay->setDeviceResolution(deviceResolution(width, height));
    // The class is read back from the display feature rather than taken from the return value.
    const int resolution = m_pDisplay->deviceResolution();
    m_pRootContext->setContextProperty(QStringLiteral("DEVICE_WIDTH"), width);
    m_pRootContext->setContextProperty(QStringLiteral("DEVICE_HEIGHT"), height);
    m_pRootContext->setContextProperty(QStringLiteral("DEVICE_RESOLUTION"), resolution);
    if (inRange)
        LOG_I("[%s] Set screen info : %d x %d (%s)", __func__, width, height, kResolutionNames[resolution]);
    else
        LOG_I("[%s] W(%d)/H(%d) is out of range. Set default screen info : %d x %d (%s)", __func__,
             width, height, width, height, kResolutionNames[resolution]);

    m_pRootContext->setContextProperty(QStringLiteral("MODEL_NAME"), QString::fromLatin1(kModelName));

    // The shared tables are published after every other property.
    publishSharedTables();
}

// The component is parented to the view; on a load error nothing is set, and on a creation error
// the object is deleted, leaving the view without content in both cases.
void ISDBtAppEngine::setViewContent(QQuickView* view, const QUrl& url, QQmlContext* context)
{
    QQmlComponent* component = new QQmlComponent(view->engine(), url, view);
    if (component->isError()) {
        for (const QQmlError& e : component->errors())
            LOG_I("[%s] QQmlComponent - error [%s][%d]", __func__,
                 e.url().toString().toLocal8Bit().constData(), e.line());
        return;
    }
    QObject* object = component->create(context);
    if (component->isError()) {
        for (const QQmlError& e : component->errors())
            LOG_I("[%s] QQmlComponent - error [%s][%d]", __func__,
                 e.url().toString().toLocal8Bit().constData(), e.line());
        // The object is deleted because it was never handed to the view.
        delete object;
        return;
    }
    view->setContent(url, component, object);
}

void ISDBtAppEngine::AppDebug(QString message, bool highlight)
{
    if (highlight)
        LOG_H("== [%s] %s", "AppDebug", message.toLocal8Bit().constData());
    else
        LOG_I("== [%s] %s", "AppDebug", message.toLocal8Bit().constData());
}

void ISDBtAppEngine::setChangeChByKey(bool byKey)
{
    // The change by key is told, not kept: what it changes is the wait
    // before the next station search.
    emit notifyChangeChByKeyChanged(byKey ? 1 : 0);
    // The wait is chosen from the byKey flag and the stored station-search time.
    m_pSearch->chooseWait(byKey, m_pDataManager->m_nStationSearchTime);
}

void ISDBtAppEngine::pushScreen(QString screenName)
{
    // The whole stack is logged from bottom to top after the push.
    m_pDisplay->pushScreen(screenName);
    const QStack<QString>& stack = m_pDisplay->screens();
    LOG_I("[%s] m_qmlStack.count(%d) : [%s]", __func__, stack.count(), screenName.toLocal8Bit().constData());
    for (int i = 0; i < stack.count(); ++i)
        LOG_I("[%s] m_qmlStack[%d] : [%s]", __func__, i, stack.at(i).toLocal8Bit().constData());
}

QString ISDBtAppEngine::popScreen()
{
    const QStack<QString>& stack = m_pDisplay->screens();
    // An empty stack returns an empty string and leaves the display feature alone.
    if (stack.isEmpty()) {
        LOG_I("[%s] screenName : %s", __func__, "");
        return QString();
    }
    for (int i = 0; i < stack.count(); ++i)
        LOG_I("[%s] m_qmlStack[%d] : [%s]", __func__, i, stack.at(i).toLocal8Bit().constData());
    return m_pDisplay->popScreen();
}

void ISDBtAppEngine::setMainState(QString state)
{
    LOG_I("[%s] %s", __func__, state.toLocal8Bit().constData());
    m_pDisplay->setCurrentScreen(state);
    // The touch entry counts touches on the live-TV screen only: touches of
    // a step split by another screen are not one repeat.
    m_pInputs->screenChanged(state == QLatin1String(kPlayerMain));
    // Entering the station list screen re-checks the program names shown there.
    if (state == QLatin1String("ISDBtStationListMain"))
        checkProgramNameStationList();
}

void ISDBtAppEngine::setImageRootDir(const QString& sVal)
{
    m_sImageRootDir = sVal;
    emit notifyImageRootDirChanged(sVal);
}

void ISDBtAppEngine::setEngMode(bool bVal)
{
    // The flag is kept by the input feature, not by the engine.
    m_pInputs->setEngMode(bVal);
    emit notifyEngModeChanged(bVal);
}

void ISDBtAppEngine::setCurrAvailSegType(int nVal)
{
    // Each of these setters emits on every call, even when the value has not changed.
    m_nCurrAvailSegType = nVal;
    emit notifyCurrAvailSegTypeChanged(nVal);
}

void ISDBtAppEngine::setBilingualText(const QString& sVal)
{
    // The label is kept by the audio feature; the engine only forwards it and emits the change.
    m_pAudio->setLabel(sVal);
    emit notifyBilingualTextChanged(sVal);
}

void ISDBtAppEngine::setFactoryReset(bool bVal)
{
    m_bFactoryReset = bVal;
    emit notifyFactoryResetChanged(bVal);
}

void ISDBtAppEngine::setStartServiceDone(bool bVal)
{
    m_bStartServiceDone = bVal;
    emit notifyStartServiceDoneChanged(bVal);
}

void ISDBtAppEngine::setAvRenderOn(bool bVal)
{
    m_bAvRenderOn = bVal;
    emit notifyAvRenderOnChanged(bVal);
}

void ISDBtAppEngine::setUsbDetection(int nVal)
{
    m_nUsbDetection = nVal;
    emit notifyUsbDetectionChanged(nVal);
}

