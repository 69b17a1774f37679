// Settings commands of the engine (clock display, event relay, ACC-on), the log copy to the USB stick, the hidden
// entry into the engineering and factory modes, the boot logo and the USB
// detector.

#include "ISDBtAppEngine.h"

#include "DevRoot.h"
#include "ISDBtBootLogoThread.h"
#include "ISDBtDataManager.h"
#include "ISDBtDevDetectHandler.h"
#include "ISDBtFactoryDataManager.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegPlayer.h"
#include "ShellWorker.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
const char kUsbMount[] = "/run/media/sda1/";
const char kFactoryUsbMarker[] = "/run/media/sda1/qmnrv2z-max.txt";

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

}  // namespace

void ISDBtAppEngine::execClockDisplayChange(int value)
{
    LOG_I("[%s] val : %d", __func__, value);
    if (!inRange(value, 0, 2)) {
        LOG_I("[%s] value(%d) is invalid", __func__, value);
        return;
    }
    m_pDataManager->setShowTime(value);
}

void ISDBtAppEngine::execEventRelayChange(int value)
{
    LOG_I("[%s] val : %d", __func__, value);
    if (!inRange(value, 0, 1)) {
        LOG_I("[%s] value(%d) is invalid", __func__, value);
        return;
    }
    m_pDataManager->setEventRelay(value);
}

void ISDBtAppEngine::execAccOpChange(int value)
{
    LOG_I("[%s] val : %d", __func__, value);
    const int startPower = value > 0 ? 1 : 0;
    m_pDataManager->setStartPower(startPower);
    SendDBusRequestPowerMode(1, startPower);
}

// A log export from its start to its end, held by what follows each of its
// steps. Dropped by the last of them before its end came (a continuation
// cancelled or let go with its call), it ends the export all the same; the
// end is queued, as a continuation may be let go inside its call's lock.
struct ISDBtAppEngine::LogExport {
    explicit LogExport(ISDBtAppEngine* owner)
        : engine(owner)
    {
    }
    ~LogExport()
    {
        if (ended || engine.isNull())
            return;
        LOG_I("[%s] the log export's last step was dropped: the export ends", "execLogCopy");
        const QPointer<ISDBtAppEngine> owner = engine;
        QMetaObject::invokeMethod(
            owner.data(),
            [owner] {
                if (owner)
                    owner->logExportEnded(false);
            },
            Qt::QueuedConnection);
    }
    LogExport(const LogExport&) = delete;
    LogExport& operator=(const LogExport&) = delete;

    QPointer<ISDBtAppEngine> engine;
    // Its end has been told (its last step, or a power-off): what is still
    // on its way acts no more.
    bool ended = false;
};

bool ISDBtAppEngine::getInCopyingLog() const
{
    const std::shared_ptr<LogExport> running = m_logExport.lock();
    return running && !running->ended;
}

void ISDBtAppEngine::execLogCopy()
{
    LOG_I("[%s]", __func__);
    // Started by the screen's timer after the viewer's OK: POWER, a hot-plug
    // or a power-down that came since has the box going off, and nothing
    // starts on it. The screen hears of it as of a failed export.
    if (!mayAct(Input::Work, __func__)) {
        emit sendCompleteLogCopy(false);
        return;
    }
    if (getInCopyingLog()) {
        LOG_I("[%s] an export is under way: its end is the answer", __func__);
        return;
    }
    if (!sutil::DirectoryExists(devroot::path(kUsbMount).c_str())) {
        emit sendToastMessage(QStringLiteral("USB is not accessable!"));
        emit sendCompleteLogCopy(false);
        return;
    }
    // The copy takes long: the launcher must not take it for a hang, and keys
    // are refused meanwhile.
    SendDBusSetCheckAlive(0);
    const auto ticket = std::make_shared<LogExport>(this);
    m_logExport = ticket;
    emit notifyInCopyingLogChanged(1);
    stopService();

    const auto finish = [this](const std::shared_ptr<LogExport>& done, bool result) {
        done->ended = true;
        logExportEnded(result);
    };
    // The application's archive, then the engine's copy (on its own thread,
    // behind the stop), then the flush of the stick, each started by the
    // result of the one before; each holds the ticket, and none acts once
    // the export has ended.
    const auto engineCopy = [this, ticket, finish](const ShellWorker::Result& app) {
        if (ticket->ended)
            return;
        const int resultApp = app.exitStatus;
        KvrOzbFSegPlayer* player = m_pPlayer;
        callPlayer(
            EngineCall::Kind::LogCopy, "copyLogFilesToUsb", [player] { return player->copyLogFilesToUsb(); },
            [this, ticket, resultApp, finish](int resultOzb) {
                if (ticket->ended)
                    return;
                if (resultApp != 0 || resultOzb != 0) {
                    LOG_I("[%s] fail!! resultApp(%d) resultOzb(%d)", "execLogCopy", resultApp, resultOzb);
                    emit sendToastMessage(QStringLiteral("Log Export Fail!"));
                    finish(ticket, false);
                    return;
                }
                ShellWorker::instance().postSync(this, [this, ticket, finish](const ShellWorker::Result& sync) {
                    if (ticket->ended)
                        return;
                    if (!sync.ok()) {
                        std::printf("[isdbt] [%s] runCmd(sync) fail!!\n", "execLogCopy");
                        std::fflush(stdout);
                    }
                    emit sendToastMessage(QStringLiteral("Log Export Succeed!"));
                    finish(ticket, true);
                });
            },
            CallOptions{});
    };
    ShellWorker::instance().postWork("copyLogFilesToUsb", [] { return kelp_app_log_copy_log_files_to_usb(); }, this,
                                     engineCopy);
}

void ISDBtAppEngine::endLogExport()
{
    const std::shared_ptr<LogExport> running = m_logExport.lock();
    if (!running || running->ended)
        return;
    // Its steps still on their way (the archive, the engine's copy, the
    // flush of the stick) find it ended: nothing is started on a box going
    // off.
    LOG_I("[%s] the log export ends with the power", __func__);
    running->ended = true;
    logExportEnded(false);
}

void ISDBtAppEngine::logExportEnded(bool result)
{
    // A dropped export's end that comes while a later one runs: that one's
    // own end answers the screen and the launcher.
    if (getInCopyingLog())
        return;
    emit notifyInCopyingLogChanged(0);
    emit sendCompleteLogCopy(result);
    if (mayAct(Input::Work, "execLogCopy"))
        startService(false);
    SendDBusSetCheckAlive(1);
}

void ISDBtAppEngine::printLog(QString)
{
}

void ISDBtAppEngine::printLogAll(QString text)
{
    kelp_app_log(LOG_LEVEL_VERBOSE, KELP_COLOR_MAGENTA, KELP_FILE_NAME, __LINE__, "[Q]", "%s", qPrintable(text));
}

bool ISDBtAppEngine::checkEngModeByKey(int key, int status)
{
    return m_pInputs->engKey(key, status, currentScreen() == QLatin1String(kPlayerMain));
}

void ISDBtAppEngine::engKeyCheckTimerHandler()
{
    m_pInputs->engKeyExpired();
}

bool ISDBtAppEngine::checkEngMode(int x, int y)
{
    return m_pInputs->engTouch(x, y, currentScreen() == QLatin1String(kPlayerMain));
}

void ISDBtAppEngine::engChenckTimerHandler()
{
    m_pInputs->engTouchExpired();
}

bool ISDBtAppEngine::checkFactoryModeByKey(int key, int status)
{
    return m_pInputs->factoryKey(key, status);
}

void ISDBtAppEngine::factoryKeyCheckTimerHandler()
{
    m_pInputs->factoryKeyExpired();
}

void ISDBtAppEngine::showBootLogo()
{
    LOG_I("[%s]", __func__);
    if (m_pBootLogoThread == nullptr)
        m_pBootLogoThread = new ISDBtBootLogoThread(this);
    if (!m_pBootLogoThread->isRunning())
        m_pBootLogoThread->start();
}

void ISDBtAppEngine::execStartUsbDetect()
{
    LOG_I("[%s]", __func__);
    if (m_pDevDetectHandler == nullptr) {
        m_pDevDetectHandler = new ISDBtDevDetectHandler(this);
        connect(m_pDevDetectHandler, &ISDBtDevDetectHandler::sendUsbDetectStatus, this,
                &ISDBtAppEngine::onSendUsbDetectStatus);
    }
    m_pDevDetectHandler->setCheckUsb(true);
    m_pDevDetectHandler->startDetect();
}

void ISDBtAppEngine::stopUsbDetect()
{
    if (m_pDevDetectHandler != nullptr && m_pDevDetectHandler->isRunning())
        m_pDevDetectHandler->stop();
}

bool ISDBtAppEngine::execFactoryCheckUsbAccess()
{
    LOG_I("[%s]", __func__);
    const std::string path = devroot::path(kFactoryUsbMarker);
    if (sutil::AccessFile(path.c_str()))
        return true;
    LOG_I("[%s] (%s) is not exist!!", __func__, kFactoryUsbMarker);
    return false;
}

void ISDBtAppEngine::onSendUsbDetectStatus(int status)
{
    LOG_I("[%s] status(%d)", __func__, status);
    setUsbDetection(status);
}
