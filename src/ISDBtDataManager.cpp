/*
 * Keeps the settings and live status of a broadcast receiver in one QObject: integer settings live
 * in an INI file through SettingsFile and are mirrored in member fields, while channel, clock,
 * signal and version status live only in memory. Construction or reopen() forces power and output
 * on, loads every key with its default and range rules, repairs the one-touch button maps, sends
 * the stored volume to the mixer and reads three version strings. Setters go through three
 * helpers: store and signal, persist and save, or range-check then persist. Saving syncs the file,
 * can rewrite the boot record on the misc partition, and queues a disk flush on ShellWorker.
 */
#include "ISDBtDataManager.h"

#include "DevRoot.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "SettingsFile.h"
#include "ShellWorker.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Names of the keys in settings.ini. The last two are prefixes: a one-touch button's key is the
// prefix followed by its number, e.g. "home_remoconID_3".
const QString ISDBtDataManager::KEY_INITIALIZED = QStringLiteral("initialized");
const QString ISDBtDataManager::KEY_STARTPOWER = QStringLiteral("startPower");
const QString ISDBtDataManager::KEY_POWERON = QStringLiteral("powerOn");
const QString ISDBtDataManager::KEY_AVRENDERON = QStringLiteral("avRenderOn");
const QString ISDBtDataManager::KEY_LANGUAGE = QStringLiteral("language");
const QString ISDBtDataManager::KEY_MODE = QStringLiteral("mode");
const QString ISDBtDataManager::KEY_SCANTYPE = QStringLiteral("scanType");
const QString ISDBtDataManager::KEY_HOMEREMOCONID = QStringLiteral("homeRemoconID");
const QString ISDBtDataManager::KEY_HOMESUBCHANNEL = QStringLiteral("homeSubChannel");
const QString ISDBtDataManager::KEY_DRIVERREMOCONID = QStringLiteral("driveRemoconID");
const QString ISDBtDataManager::KEY_DRIVERSUBCHANNEL = QStringLiteral("driveSubChannel");
const QString ISDBtDataManager::KEY_SEGMODE = QStringLiteral("segMode");
const QString ISDBtDataManager::KEY_SEGMODEPRIORITY = QStringLiteral("segModePriority");
const QString ISDBtDataManager::KEY_SHOWCHANNELINFO = QStringLiteral("showChannelInfo");
const QString ISDBtDataManager::KEY_STATIONSEARCHTYPE = QStringLiteral("stationSearchType");
const QString ISDBtDataManager::KEY_STATIONSEARCHTIME = QStringLiteral("stationSearchTime");
const QString ISDBtDataManager::KEY_SUBTITLE = QStringLiteral("subtitle");
const QString ISDBtDataManager::KEY_SUPERIMPOSE = QStringLiteral("superImpose");
const QString ISDBtDataManager::KEY_BILINGUAL = QStringLiteral("bilingual");
const QString ISDBtDataManager::KEY_AUDIOLEVEL = QStringLiteral("audioLevel");
const QString ISDBtDataManager::KEY_SHOWTIME = QStringLiteral("showTime");
const QString ISDBtDataManager::KEY_SCREENRATIO = QStringLiteral("screenRatio");
const QString ISDBtDataManager::KEY_SCREENSCALE = QStringLiteral("screenScale");
const QString ISDBtDataManager::KEY_VIDEODELAY = QStringLiteral("videoDelay");
const QString ISDBtDataManager::KEY_VIDEOTYPE = QStringLiteral("videoType");
const QString ISDBtDataManager::KEY_HDMIMODE = QStringLiteral("HDMIMode");
const QString ISDBtDataManager::KEY_BACKGROUNDSEARCH = QStringLiteral("backgroundSearch");
const QString ISDBtDataManager::KEY_EVENTRELAY = QStringLiteral("EventRelay");
const QString ISDBtDataManager::KEY_CURRENTCHANNELNUMBER = QStringLiteral("curretChannelNumber");
const QString ISDBtDataManager::KEY_CURRENTSERVICEID = QStringLiteral("currentServiceID");
const QString ISDBtDataManager::KEY_CURRENTSEGTYPE = QStringLiteral("currentSegType");
const QString ISDBtDataManager::KEY_HOMEREMOCONID_ = QStringLiteral("home_remoconID_");
const QString ISDBtDataManager::KEY_DRIVEREMOCONID_ = QStringLiteral("drive_remoconID_");

// Starts null; nothing in this file assigns it.
ISDBtDataManager* ISDBtDataManager::m_pInstance = nullptr;

namespace {

// Decimal digits with an optional sign, as a hand-edited file writes a number.
bool isDecimalNumber(const QString& text)
{
    // Surrounding spaces are ignored, so " 42 " counts as a number.
    const QString t = text.trimmed();
    // i skips one leading sign. A lone "+" or "-", or an empty string, leaves i at the end and is
    // rejected below.
    int i = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i >= t.size())
        return false;
    for (; i < t.size(); ++i) {
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A stored setting as an int. A number that an int cannot hold is outside
// every range (`fits` false), where Qt's conversion of the text would cut it
// to 32 bits; text that is no number converts as Qt converts it (to 0).
int storedInt(const QVariant& value, bool* fits)
{
    *fits = true;
    // Not text: the default of a missing key.
    if (value.type() != QVariant::String)
        return value.toInt();
    // Example: "99999999999" fails toInt, passes isDecimalNumber, and so reports fits false with
    // 0; "abc" fails both and falls through to Qt's own conversion.
    const QString text = value.toString().trimmed();
    bool ok = false;
    // Base 10 is given explicitly, so a leading zero or "0x" is not read as octal or hex.
    const int n = text.toInt(&ok, 10);
    if (ok)
        return n;
    if (isDecimalNumber(text)) {
        *fits = false;
        return 0;
    }
    return value.toInt();
}

}  // namespace

// One entry per whole CNR value 0..38; getAntStrengthLevel clamps its index into this range.
// Example: a CNR of 12.7 reads entry 12, which is 25.
const int antStrengthTable[39] = {
    0,  0,  0,  0,  5,  5,  10, 10, 15, 15, 20, 20, 25, 25, 30, 30, 35, 40, 45, 50,
    55, 55, 60, 60, 65, 65, 70, 70, 75, 75, 80, 80, 85, 85, 90, 90, 95, 95, 100,
};

namespace {

const char kSettingsFile[] = "/home/root/isdbt/settings.ini";
const char kMiscPartition[] = "/dev/disk/by-partlabel/misc";
const char kSwVersionFile[] = "/etc/.version";
const char kMicomVersionFile[] = "/home/root/micom_ver.ini";
const char kChrontelI2cDevice[] = "/dev/i2c-3";
const int kChrontelSlaveAddress = 0x78;
// The record is zero-filled, the cable name goes at byte 0 and the HDMI name at byte 16; the
// longest name is 10 characters, so each is followed by at least one zero byte.
const int kMiscRecordSize = 512;
const int kVideoTypeOffset = 0;
const int kHdmiModeOffset = 16;
// One-touch buttons 1..12: the repair, the clear and the print look at these keys only.
const int kOneTouchCount = 12;

// Mixer value for each volume step 0..20.
const int kMixerLevels[21] = {0,   101, 121, 138, 153, 165, 175, 182, 189, 196, 203,
                              210, 215, 220, 225, 230, 235, 240, 245, 250, 255};

// Every value other than 0, including invalid ones, is logged as DRIVE.
const char* modeName(int mode)
{
    return mode == 0 ? "HOME" : "DRIVE";
}

// First line of a small text file, or "N/A" when the file is missing or empty.
QString firstLineOf(const char* func, const char* boardPath)
{
    // Callers compare the result with this text, so a file whose first line is "N/A" also counts
    // as absent.
    QString text = QStringLiteral("N/A");
    QFile file(QString::fromStdString(devroot::path(boardPath)));
    if (!file.exists()) {
        LOG_I("[%s] file is not exist !! ", func);
        return text;
    }
    // When the open fails, nothing is logged and "N/A" is returned.
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        QStringList lines;
        // The whole file is read, but only the first line is used.
        while (!in.atEnd())
            lines.append(in.readLine());
        file.close();
        if (lines.isEmpty())
            LOG_I("[%s] file is empty !! ", func);
        else
            text = lines.first();
    }
    return text;
}

}  // namespace

ISDBtDataManager::ISDBtDataManager(QObject* parent)
    : QObject(parent)
{
    LOG_I("[%s]==================== ISDBtDataManager Start ====================", __func__);
    // The object owns this SettingsFile; reopen() and the destructor delete it.
    m_pSettings = new SettingsFile(QString::fromStdString(devroot::path(kSettingsFile)));
    initialize();
}

ISDBtDataManager::~ISDBtDataManager()
{
    delete m_pSettings;
}

void ISDBtDataManager::reopen()
{
    // Drops the current SettingsFile and builds a new one on the same path, so everything is read
    // again from disk, including the versions, and power and output are forced on again.
    delete m_pSettings;
    m_pSettings = new SettingsFile(QString::fromStdString(devroot::path(kSettingsFile)));
    initialize();
}

void ISDBtDataManager::initialize()
{
    // The application always starts powered with its output on; the stored
    // power state only matters while it runs.
    m_pSettings->setValue(KEY_AVRENDERON, 1);
    // Both are written before loadProperties so that its reads return 1 for these keys.
    m_pSettings->setValue(KEY_POWERON, 1);
    loadProperties();
    loadSwVersion();
    loadMicomVersion();
    // Versions are read last; a failure in any of them only logs and keeps the field's previous
    // value.
    loadChrontelVersion();
}

void ISDBtDataManager::loadProperties()
{
    // Keys read as stored.
    auto readInt = [this](const QString& key, int def) {
        // No range check: a value outside the int range or non-numeric text converts the way Qt
        // converts it.
        return m_pSettings->value(key, def).toInt();
    };
    // Keys with a range or a load rule: a number that does not fit an int
    // gives the key's default. `unfit`, when given, tells that it did so.
    auto readChecked = [this](const QString& key, int def, bool* unfit) {
        bool fits = true;
        const int n = storedInt(m_pSettings->value(key, def), &fits);
        if (unfit != nullptr)
            *unfit = !fits;
        // Only an unfit number is replaced by def. A value that fits but is out of range is
        // returned as read, and each caller checks its own range.
        return fits ? n : def;
    };
    // Only a stored 1 counts as true; 2 or -1 loads as false.
    m_bPowerOn = readChecked(KEY_POWERON, 1, nullptr) == 1;
    m_bAvRenderOn = readChecked(KEY_AVRENDERON, 1, nullptr) == 1;
    m_bInitialized = readChecked(KEY_INITIALIZED, 0, nullptr) == 1;
    m_nStartPower = readInt(KEY_STARTPOWER, 0);
    m_nLanguage = readInt(KEY_LANGUAGE, 0);
    // Mode is not range-checked here; a stored 5 stays 5, and getChannel and setChannel then touch
    // neither the home nor the drive channel.
    m_nMode = readChecked(KEY_MODE, 1, nullptr);
    m_nScanType = readChecked(KEY_SCANTYPE, 0, nullptr);
    m_nHomeRemoconID = readInt(KEY_HOMEREMOCONID, 0);
    m_nHomeSubChannel = readInt(KEY_HOMESUBCHANNEL, 0);
    m_nDriveRemoconID = readInt(KEY_DRIVERREMOCONID, 0);
    m_nDriveSubChannel = readInt(KEY_DRIVERSUBCHANNEL, 0);
    bool segModeUnfit = false;
    // Example: a stored segMode of 2 fails the check below and is rewritten as 4 in memory and in
    // the file; an unfit number such as 9999999999 also becomes 4 through segModeUnfit.
    m_nSegMode = readChecked(KEY_SEGMODE, 4, &segModeUnfit);
    // Only the two priority modes and fixed one-segment survive a restart;
    // everything else starts as automatic with full-segment priority.
    if (segModeUnfit || (m_nSegMode != 1 && m_nSegMode != 3 && m_nSegMode != 4)) {
        // The fixed value is written back immediately but not synced here; a later save writes it
        // to disk.
        m_nSegMode = 4;
        m_pSettings->setValue(KEY_SEGMODE, m_nSegMode);
    }
    m_nShowChannelInfo = readChecked(KEY_SHOWCHANNELINFO, 0, nullptr);
    m_nStationSearchType = readChecked(KEY_STATIONSEARCHTYPE, 0, nullptr);
    m_nStationSearchTime = readChecked(KEY_STATIONSEARCHTIME, 60, nullptr);
    m_nSubtitle = readChecked(KEY_SUBTITLE, 0, nullptr);
    m_nSuperImpose = readChecked(KEY_SUPERIMPOSE, 0, nullptr);
    m_nBilingual = readChecked(KEY_BILINGUAL, 0, nullptr);
    m_nAudioLevel = readChecked(KEY_AUDIOLEVEL, 15, nullptr);
    // A stored 25 or -3 loads as 15, which keeps getRealAudioLevel inside its table. Unlike
    // segMode, the corrected value is not written back.
    if (m_nAudioLevel < 0 || m_nAudioLevel > 20)
        m_nAudioLevel = 15;
    m_nShowTime = readChecked(KEY_SHOWTIME, 0, nullptr);
    m_nScreenRatio = readChecked(KEY_SCREENRATIO, 0, nullptr);
    m_nScreenScale = readInt(KEY_SCREENSCALE, 100);
    m_nVideoDelay = readInt(KEY_VIDEODELAY, 0);
    m_nVideoType = readInt(KEY_VIDEOTYPE, 0);
    m_nHDMIMode = readInt(KEY_HDMIMODE, 1);
    m_nBackgroundSearch = readChecked(KEY_BACKGROUNDSEARCH, 2, nullptr);
    m_nEventRelay = readChecked(KEY_EVENTRELAY, 1, nullptr);
    m_nCurrChannelNumber = readInt(KEY_CURRENTCHANNELNUMBER, 0);
    m_nCurrServiceID = readInt(KEY_CURRENTSERVICEID, 0);
    m_nCurrSegType = readInt(KEY_CURRENTSEGTYPE, 0);

    // Repairs both one-touch maps before the volume is applied and before the printout, so the log
    // shows the repaired keys.
    initUIRemoconID(0);
    initUIRemoconID(1);
    // The stored volume reaches the mixer on every load, whether or not audio is muted.
    audioLevelSet(getRealAudioLevel(m_nAudioLevel));
    printProperties();
}

void ISDBtDataManager::printProperties()
{
    LOG_I("[%s]==================== Properties ====================", __func__);
    LOG_I("[%s] PowerOn = %d", __func__, m_bPowerOn);
    LOG_I("[%s] AvRenderOn = %d", __func__, m_bAvRenderOn);
    LOG_I("[%s] Initialized = %d", __func__, m_bInitialized);
    LOG_I("[%s] AccPower = %d", __func__, m_nStartPower);
    LOG_I("[%s] Mode = %d", __func__, m_nMode);
    LOG_I("[%s] ScanType = %d", __func__, m_nScanType);
    LOG_I("[%s] HomeRemoconID = %d", __func__, m_nHomeRemoconID);
    LOG_I("[%s] HomeSubChannel = %d", __func__, m_nHomeSubChannel);
    LOG_I("[%s] DriveRemoconID = %d", __func__, m_nDriveRemoconID);
    LOG_I("[%s] DriveSubChannel = %d", __func__, m_nDriveSubChannel);
    LOG_I("[%s] SegMode = %d", __func__, m_nSegMode);
    LOG_I("[%s] ShowChannelInfo = %d", __func__, m_nShowChannelInfo);
    LOG_I("[%s] StationSearchType = %d", __func__, m_nStationSearchType);
    LOG_I("[%s] StationSearchTime = %d", __func__, m_nStationSearchTime);
    LOG_I("[%s] Subtitle = %d", __func__, m_nSubtitle);
    LOG_I("[%s] SuperImpose = %d", __func__, m_nSuperImpose);
    LOG_I("[%s] Bilingual = %d", __func__, m_nBilingual);
    LOG_I("[%s] AudioLevel = %d", __func__, m_nAudioLevel);
    LOG_I("[%s] ShowTime = %d", __func__, m_nShowTime);
    LOG_I("[%s] ScreenRatio = %d", __func__, m_nScreenRatio);
    LOG_I("[%s] ScreenScale = %d", __func__, m_nScreenScale);
    LOG_I("[%s] VideoType = %d", __func__, m_nVideoType);
    LOG_I("[%s] HDMIMode = %d", __func__, m_nHDMIMode);
    LOG_I("[%s] BackgroundSearch = %d", __func__, m_nBackgroundSearch);
    LOG_I("[%s] EventRelay = %d", __func__, m_nEventRelay);
    LOG_I("[%s] CurrChannelNumber = %d", __func__, m_nCurrChannelNumber);
    LOG_I("[%s] CurrServiceID = %d", __func__, m_nCurrServiceID);
    LOG_I("[%s] CurrSegType = %d", __func__, m_nCurrSegType);
    // Only buttons 1..12 that have a key are printed; keys with other numbers are left out.
    for (const QString& prefix : {KEY_HOMEREMOCONID_, KEY_DRIVEREMOCONID_}) {
        for (int n = 1; n <= kOneTouchCount; ++n) {
            const QString key = prefix + QString::number(n);
            if (m_pSettings->contains(key))
                LOG_I("[%s] %s%d = %d", __func__, prefix.toLocal8Bit().constData(), n,
                     m_pSettings->value(key, n).toInt());
        }
    }
}

// writeRecord is true only for changes the boot loader must see (video type, HDMI mode, reset);
// other saves leave the misc partition alone.
void ISDBtDataManager::saveProperty(bool writeRecord)
{
    m_pSettings->sync();
    if (writeRecord)
        writeMiscRecord();
    // The file's write and the flush of the disks run behind the screen
    // thread, in this order; whatever relies on them (a reboot) is posted
    // behind them on the same worker.
    ShellWorker::instance().postSync();
}

void ISDBtDataManager::saveUnsavedData()
{
    // Writes the settings file without touching the misc record and without queuing a flush on
    // ShellWorker.
    m_pSettings->sync();
}

void ISDBtDataManager::writeMiscRecord()
{
    // The boot loader reads the video output and the HDMI resolution from the
    // first 512 bytes of the misc partition.
    char record[kMiscRecordSize];
    std::memset(record, 0, sizeof(record));
    // Video type 0 gives CABLE_SLCT, 1 gives CABLE_CVBS, any other value CABLE_HDMI. HDMI mode 0
    // gives 1080P, 1 gives 720P, any other value 480P.
    const char* cable = m_nVideoType == 0 ? "CABLE_SLCT" : m_nVideoType == 1 ? "CABLE_CVBS" : "CABLE_HDMI";
    const char* hdmi = m_nHDMIMode == 0 ? "HDMI_1080P" : m_nHDMIMode == 1 ? "HDMI_720P" : "HDMI_480P";
    // strlen leaves out the terminator; the memset above supplies the zero after each name.
    std::memcpy(record + kVideoTypeOffset, cable, std::strlen(cable));
    std::memcpy(record + kHdmiModeOffset, hdmi, std::strlen(hdmi));

    const std::string device = devroot::path(kMiscPartition);
    // A freshly opened descriptor starts at offset 0, so the record replaces the first 512 bytes
    // of the partition.
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK);
    // If the partition cannot be opened, the record is skipped without a log, and saveProperty
    // still syncs the file and queues the flush.
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, record, sizeof(record));
    (void)written;
    ::close(fd);
}

void ISDBtDataManager::reset()
{
    // These writes only change the file; apart from the event relay, video type and HDMI mode, the
    // member fields keep their current values until the next loadProperties.
    m_pSettings->setValue(KEY_POWERON, 1);
    m_pSettings->setValue(KEY_AVRENDERON, 1);
    m_pSettings->setValue(KEY_INITIALIZED, 0);
    m_pSettings->setValue(KEY_STARTPOWER, 0);
    m_pSettings->setValue(KEY_LANGUAGE, 0);
    m_pSettings->setValue(KEY_MODE, 1);
    m_pSettings->setValue(KEY_SCANTYPE, 0);
    m_pSettings->setValue(KEY_HOMEREMOCONID, 0);
    m_pSettings->setValue(KEY_HOMESUBCHANNEL, 0);
    m_pSettings->setValue(KEY_DRIVERREMOCONID, 0);
    m_pSettings->setValue(KEY_DRIVERSUBCHANNEL, 0);
    m_pSettings->setValue(KEY_SEGMODE, 4);
    m_pSettings->setValue(KEY_SHOWCHANNELINFO, 0);
    m_pSettings->setValue(KEY_STATIONSEARCHTYPE, 0);
    m_pSettings->setValue(KEY_STATIONSEARCHTIME, 60);
    m_pSettings->setValue(KEY_SUBTITLE, 0);
    m_pSettings->setValue(KEY_SUPERIMPOSE, 0);
    m_pSettings->setValue(KEY_BILINGUAL, 0);
    m_pSettings->setValue(KEY_AUDIOLEVEL, 15);
    m_pSettings->setValue(KEY_SHOWTIME, 0);
    m_pSettings->setValue(KEY_SCREENRATIO, 0);
    m_pSettings->setValue(KEY_SCREENSCALE, 100);
    m_pSettings->setValue(KEY_VIDEODELAY, 0);
    m_pSettings->setValue(KEY_HDMIMODE, 1);
    m_pSettings->setValue(KEY_BACKGROUNDSEARCH, 2);
    m_pSettings->setValue(KEY_EVENTRELAY, 1);
    // The key was written just above; this call also updates m_nEventRelay and signals, but only
    // when the member was not already 1, and then it saves without the record.
    setEventRelay(1);
    m_pSettings->setValue(KEY_CURRENTCHANNELNUMBER, 0);
    m_pSettings->setValue(KEY_CURRENTSERVICEID, 0);
    m_pSettings->setValue(KEY_CURRENTSEGTYPE, 0);
    // Removes buttons 1..12 for both modes; each clear also syncs the file.
    clearUIRemoconID(0);
    clearUIRemoconID(1);
    // The record must name the defaults the board boots with after the reset;
    // the "videoType" key itself keeps the user's choice.
    m_nVideoType = 0;
    m_nHDMIMode = 1;
    // One final sync, with the record, covers every value written above.
    saveProperty(true);
}

void ISDBtDataManager::getChannel(int* remoconID, int* subChannel)
{
    // When the mode is neither 0 nor 1, both outputs are left as the caller set them.
    if (m_nMode == 0) {
        *remoconID = m_nHomeRemoconID;
        *subChannel = m_nHomeSubChannel;
    } else if (m_nMode == 1) {
        *remoconID = m_nDriveRemoconID;
        *subChannel = m_nDriveSubChannel;
    }
}

// The remote ID and subchannel are saved for the current mode without a signal. fullSegID and
// oneSegID are kept in memory only.
void ISDBtDataManager::setChannel(int remoconID, int subChannel, int fullSegID, int oneSegID)
{
    if (m_nMode == 0) {
        m_nHomeRemoconID = remoconID;
        m_nHomeSubChannel = subChannel;
        m_pSettings->setValue(KEY_HOMEREMOCONID, remoconID);
        m_pSettings->setValue(KEY_HOMESUBCHANNEL, subChannel);
    } else if (m_nMode == 1) {
        m_nDriveRemoconID = remoconID;
        m_nDriveSubChannel = subChannel;
        m_pSettings->setValue(KEY_DRIVERREMOCONID, remoconID);
        m_pSettings->setValue(KEY_DRIVERSUBCHANNEL, subChannel);
    }
    LOG_I("[%s] R(%d_%d) fullSegID(%d) oneSegID(%d)", __func__, remoconID, subChannel, fullSegID,
         oneSegID);
    this->fullSegID = fullSegID;
    this->oneSegID = oneSegID;
    // Saves without the misc record; the flush is still queued.
    saveProperty(false);
}

// Like setChannel, but also saves the channel number and service ID in the file. Unlike
// setCurrChannelNumber and setCurrServiceID, it emits no signal.
void ISDBtDataManager::setCurrChannel(int remoconID, int subChannel, int channelNumber, int serviceID)
{
    m_nCurrChannelNumber = channelNumber;
    m_nCurrServiceID = serviceID;
    m_pSettings->setValue(KEY_CURRENTCHANNELNUMBER, channelNumber);
    m_pSettings->setValue(KEY_CURRENTSERVICEID, serviceID);
    if (m_nMode == 0) {
        m_nHomeRemoconID = remoconID;
        m_nHomeSubChannel = subChannel;
        m_pSettings->setValue(KEY_HOMEREMOCONID, remoconID);
        m_pSettings->setValue(KEY_HOMESUBCHANNEL, subChannel);
    } else if (m_nMode == 1) {
        m_nDriveRemoconID = remoconID;
        m_nDriveSubChannel = subChannel;
        m_pSettings->setValue(KEY_DRIVERREMOCONID, remoconID);
        m_pSettings->setValue(KEY_DRIVERSUBCHANNEL, subChannel);
    }
    saveProperty(false);
}

// Memory only: no signal and no save.
void ISDBtDataManager::setEPGTable(int channelNumber, int serviceID)
{
    epgChannelNumber = channelNumber;
    epgServiceID = serviceID;
}

QString ISDBtDataManager::remoconPrefix(int mode) const
{
    return mode == 0 ? KEY_HOMEREMOCONID_ : KEY_DRIVEREMOCONID_;
}

// Counts every key that starts with the prefix, including numbers outside 1..12, so it is an upper
// bound on how long a chain can be.
int ISDBtDataManager::remoconKeyCount(const QString& prefix) const
{
    int count = 0;
    for (const QString& key : m_pSettings->childKeys()) {
        if (key.startsWith(prefix))
            ++count;
    }
    return count;
}

// Follows the map from id (button id shows as the stored value, and so on) until a button has no
// key or maps to itself, and returns that button. It returns 0 when the chain comes back to
// origin, because the cycle is already closed.
int ISDBtDataManager::checkUIRemoconID(int mode, int id, int origin)
{
    const QString prefix = remoconPrefix(mode);
    // A well-formed map closes every chain within as many steps as it has
    // keys. A hand-edited file can hold a loop that never comes back to the
    // origin; the walk then gives up with -1 and the caller writes nothing.
    const int maxSteps = remoconKeyCount(prefix) + 1;
    // Example with home keys 3=5 and 5=7: checkUIRemoconID(0, 5, 3) reads 5 to 7, finds no key 7
    // and returns 7, and initUIRemoconID then writes 7=3 to close the swap.
    for (int step = 0; step < maxSteps; ++step) {
        const QString key = prefix + QString::number(id);
        if (!m_pSettings->contains(key))
            return id;
        const int v = m_pSettings->value(key, id).toInt();
        if (v == id)
            return id;
        if (v == origin)
            return 0;
        id = v;
    }
    LOG_W_ERROR("[%s] mode(%s) chain from %d does not end, left as it is", __func__, modeName(mode), origin);
    return -1;
}

// Only the home map renumbers buttons; in drive mode every id is returned unchanged. A button
// without a key shows as its own number.
int ISDBtDataManager::getUIRemoconID(int mode, int id)
{
    if (mode != 0)
        return id;
    const QString key = KEY_HOMEREMOCONID_ + QString::number(id);
    if (!m_pSettings->contains(key))
        return id;
    return m_pSettings->value(key, id).toInt();
}

void ISDBtDataManager::initUIRemoconID(int mode)
{
    LOG_I("[%s] mode(%s)  ", __func__, modeName(mode));
    const QString prefix = remoconPrefix(mode);
    // Buttons are repaired in number order, and a repair made for one button is already visible
    // when later buttons are checked.
    for (int n = 1; n <= kOneTouchCount; ++n) {
        const QString key = prefix + QString::number(n);
        if (!m_pSettings->contains(key))
            continue;
        const int v = m_pSettings->value(key, n).toInt();
        if (v == n) {
            // A button that maps to itself needs no key, so the redundant key is removed.
            m_pSettings->remove(key);
            continue;
        }
        const int r = checkUIRemoconID(mode, v, n);
        // -1 (an endless chain) and 0 (an already closed cycle) both leave the file unchanged.
        if (r >= 1)
            m_pSettings->setValue(prefix + QString::number(r), n);
    }
}

void ISDBtDataManager::clearUIRemoconID(int mode)
{
    LOG_I("[%s] mode(%s)", __func__, modeName(mode));
    const QString prefix = remoconPrefix(mode);
    for (int n = 1; n <= kOneTouchCount; ++n) {
        const QString key = prefix + QString::number(n);
        if (m_pSettings->contains(key))
            m_pSettings->remove(key);
    }
    m_pSettings->sync();
}

// Moves home button dbID to uiID and gives the button where the chain from uiID ends the old value
// of dbID, so the map stays one-to-one. Example with no keys: setUIRemoconID(0, 2, 5) writes 2=5,
// walks from 5 to find no key, and writes 5=2.
void ISDBtDataManager::setUIRemoconID(int mode, int dbID, int uiID)
{
    LOG_I("[%s] mode(%s), dbID(%d), uiID(%d)", __func__, modeName(mode), dbID, uiID);
    // The drive map is never changed here, which matches getUIRemoconID ignoring it.
    if (mode != 0)
        return;
    const QString prefix = KEY_HOMEREMOCONID_;
    // A button without a key maps to itself, so old defaults to dbID.
    const int old = m_pSettings->value(prefix + QString::number(dbID), dbID).toInt();
    m_pSettings->setValue(prefix + QString::number(dbID), uiID);
    const int r = checkUIRemoconID(0, uiID, old);
    // When r is 0 the chain already returned to old and nothing more is written; -1 also skips the
    // write.
    if (r > 0) {
        LOG_I("[%s] set remoconID_%d = %d  ", __func__, r, old);
        m_pSettings->setValue(prefix + QString::number(r), old);
    }
    m_pSettings->sync();
}

void ISDBtDataManager::audioLevelSet(int mixerLevel)
{
    // "amixer sset kvrvol " is 19 characters, so a level of up to three digits fits in 32 bytes.
    char cmd[32];
    std::snprintf(cmd, sizeof(cmd), "amixer sset kvrvol %d", mixerLevel);
    // Only the last level of a burst of volume keys needs to reach the mixer.
    ShellWorker::instance().postLevel("kvrvol", cmd);
}

// Maps a volume step to a mixer value. Example: step 10 gives 203. Below 0 gives 0 and above 20
// gives 255, so the table is never indexed out of range.
int ISDBtDataManager::getRealAudioLevel(int level)
{
    LOG_I("[%s] audioLevel : %d", __func__, level);
    if (level < 0)
        return 0;
    if (level > 20)
        return 255;
    return kMixerLevels[level];
}

void ISDBtDataManager::audioFixedLevelSet()
{
    // Sets the mixer directly, without changing m_nAudioLevel, the mute flag or the file.
    audioLevelSet(190);
}

void ISDBtDataManager::setAudioMute(bool bVal)
{
    // Repeating the same state does nothing, so there is no extra mixer command and no extra
    // signal.
    if (m_bAudioMute == bVal)
        return;
    m_bAudioMute = bVal;
    // Unmuting goes back to the stored step, not to the last value sent to the mixer.
    audioLevelSet(bVal ? 0 : getRealAudioLevel(m_nAudioLevel));
    emit notifyAudioMuteChanged(m_bAudioMute);
}

void ISDBtDataManager::setAudioLevel(int nVal)
{
    // A volume key while muted only brings the sound back at the old level.
    if (m_bAudioMute) {
        // nVal is ignored in this case, and the stored level and the file stay unchanged.
        setAudioMute(false);
        return;
    }
    // No range check here; a step outside 0..20 is saved as given, is clamped for the mixer, and
    // loadProperties later resets it to 15.
    audioLevelSet(getRealAudioLevel(nVal));
    m_nAudioLevel = nVal;
    m_pSettings->setValue(KEY_AUDIOLEVEL, nVal);
    emit notifyAudioLevelChanged(m_nAudioLevel);
    // Unlike the persistChanged setters, this one signals and saves even when the level has not
    // changed.
    saveProperty(false);
}

// Only memory fields change. Each setter signals only when its value changes, and the signals fire
// in the order of these calls.
void ISDBtDataManager::setCurrentChannelInfo(int remoconID, int subChannel, int dispSubChannel,
                                             int serviceID, int channelNumber, int threeDigitNumber,
                                             int stationIndex, int networkID, QString chName,
                                             int remoconIdCount)
{
    LOG_I("[%s] R(%d-%d(%d)) ", __func__, remoconID, subChannel, dispSubChannel);
    setCurrRemoconID(remoconID);
    setCurrSubChannel(subChannel);
    setCurrDispSubChannel(dispSubChannel);
    setCurrServiceID(serviceID);
    setCurrChannelNumber(channelNumber);
    setCurrThreeDigitNumber(threeDigitNumber);
    setCurrStationIndex(stationIndex);
    setCurrChName(chName);
    setCurrNetworkID(networkID);
    setCurrRemoconIdCount(remoconIdCount);
}

void ISDBtDataManager::setCurrentDataTime(int mjd, int secondsOfDay)
{
    {
        // The lock covers both fields, so broadcastClock never sees a date from one update and a
        // time from another.
        QMutexLocker lock(&m_clockLock);
        m_nCurrMJD = mjd;
        m_nCurrSecondsOfDay = secondsOfDay;
    }
    setCurrStrDate(sutil::GetDateString(mjd));
    // Example: 45296 seconds gives 12 hours, and 2096 remaining seconds give 34 minutes, shown as
    // "12:34".
    const int hour = secondsOfDay / 3600;
    const int minute = (secondsOfDay % 3600) / 60;
    setCurrStrTime(QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
}

bool ISDBtDataManager::broadcastClock(int* mjd, int* secondsOfDay) const
{
    QMutexLocker lock(&m_clockLock);
    *mjd = m_nCurrMJD;
    *secondsOfDay = m_nCurrSecondsOfDay;
    // The outputs are always filled; the result is false while either value is negative.
    return m_nCurrMJD >= 0 && m_nCurrSecondsOfDay >= 0;
}

int ISDBtDataManager::getAntStrengthLevel(double cnr)
{
    // Compare before converting: a huge ratio must not overflow the int.
    int index;
    // This test also sends NaN and negative ratios to index 0, because every comparison with NaN
    // is false.
    if (!(cnr > 0.0))
        index = 0;
    else if (cnr >= 38.0)
        index = 38;
    else
        index = static_cast<int>(cnr);
    return antStrengthTable[index];
}

void ISDBtDataManager::updateAntStrengthLevel(double cnr)
{
    setAntStrengthLevel(getAntStrengthLevel(cnr));
}

void ISDBtDataManager::loadSwVersion()
{
    const QString text = firstLineOf(__func__, kSwVersionFile);
    // "N/A" keeps the previous version, which is also what gets logged.
    if (text != QLatin1String("N/A"))
        setSwVer(text);
    LOG_I("[%s] %s", __func__, m_sSwVer.toLocal8Bit().constData());
}

void ISDBtDataManager::loadMicomVersion()
{
    const QString text = firstLineOf(__func__, kMicomVersionFile);
    if (text != QLatin1String("N/A"))
        setMicomVer(text);
    LOG_I("[%s] %s", __func__, m_sMicomVer.toLocal8Bit().constData());
}

void ISDBtDataManager::loadChrontelVersion()
{
    const std::string device = devroot::path(kChrontelI2cDevice);
    const int fd = ::open(device.c_str(), O_RDWR);
    if (fd < 0) {
        // The log names the fixed device even when devroot::path maps it to another path.
        LOG_H_ERROR("[%s] /dev/i2c-3 open error!!!", __func__);
        return;
    }
    if (::ioctl(fd, I2C_SLAVE, kChrontelSlaveAddress) < 0) {
        LOG_H_ERROR("[%s] ioctl error!!!", __func__);
        ::close(fd);
        return;
    }
    const unsigned char page[2] = {0x00, 0x02};
    // The two bytes and the register offset are sent as separate writes, in this order, before the
    // read. Each failure closes the descriptor and leaves the version unchanged.
    ssize_t io = ::write(fd, page, sizeof(page));
    if (io == -1) {
        LOG_I("[%s] write Page No - ioReturn : %d", __func__, static_cast<int>(io));
        ::close(fd);
        return;
    }
    const unsigned char reg = 0xC4;
    io = ::write(fd, &reg, 1);
    if (io == -1) {
        LOG_I("[%s] write Address Offset - ioReturn : %d", __func__, static_cast<int>(io));
        ::close(fd);
        return;
    }
    unsigned char version[2] = {0, 0};
    // The descriptor is closed before the result is checked, so this path never needs its own
    // close.
    io = ::read(fd, version, sizeof(version));
    ::close(fd);
    // A short read is not treated as an error; bytes that were not read stay 0.
    if (io == -1) {
        LOG_I("[%s] read Version - ioReturn : %d", __func__, static_cast<int>(io));
        return;
    }
    // Example: bytes 0x35 and 7 give "3.5.7", with the high and low nibbles of the first byte,
    // then the second byte in decimal.
    const QString text = QStringLiteral("%1.%2.%3")
                             .arg(version[0] >> 4)
                             .arg(version[0] & 0x0F)
                             .arg(version[1]);
    setChrontelVer(text);
    LOG_I("[%s] %s", __func__, text.toLocal8Bit().constData());
}

// ---- Setters of the settings table, then of the live status ----

template <typename T, typename Arg>
void ISDBtDataManager::storeChanged(T& member, const T& value, void (ISDBtDataManager::*notify)(Arg))
{
    // Memory only: the value is assigned and signalled only when it differs; a double is compared
    // exactly.
    if (member == value)
        return;
    member = value;
    emit(this->*notify)(member);
}

template <typename T>
void ISDBtDataManager::persistChanged(T& member, T value, const QString& key,
                                      void (ISDBtDataManager::*notify)(T), bool writeRecord)
{
    // No change means no write, no signal and no save, so setting the same value twice costs
    // nothing.
    if (member == value)
        return;
    member = value;
    // Every value in settings.ini is an integer; a bool is stored as 1 or 0.
    m_pSettings->setValue(key, static_cast<int>(value));
    // The signal fires before the save, so slots already see the new member while the file is
    // still being synced.
    emit(this->*notify)(member);
    saveProperty(writeRecord);
}

void ISDBtDataManager::persistInRange(const char* setter, int& member, int nVal, unsigned maxValue,
                                      const QString& key, void (ISDBtDataManager::*notify)(int))
{
    // Compared as unsigned, so a negative value is out of range too.
    if (static_cast<unsigned>(nVal) > maxValue) {
        // A rejected value leaves the member and the file untouched, and no signal is emitted.
        LOG_H_ERROR("[%s] value is invalid %d", setter, nVal);
        return;
    }
    persistChanged(member, nVal, key, notify);
}

void ISDBtDataManager::setInitialized(bool bVal)
{
    persistChanged(m_bInitialized, bVal, KEY_INITIALIZED, &ISDBtDataManager::notifyInitializedChanged);
}

void ISDBtDataManager::setStartPower(int nVal)
{
    persistChanged(m_nStartPower, nVal, KEY_STARTPOWER, &ISDBtDataManager::notifyStartPowerChanged);
}

void ISDBtDataManager::setPowerOn(bool bVal)
{
    LOG_I("[%s] power (%s)", __func__, bVal ? "ON" : "OFF");
    persistChanged(m_bPowerOn, bVal, KEY_POWERON, &ISDBtDataManager::notifyPowerOnChanged);
}

void ISDBtDataManager::setAvRenderOn(bool bVal)
{
    LOG_I("[%s] avRenderOn (%s)", __func__, bVal ? "ON" : "OFF");
    persistChanged(m_bAvRenderOn, bVal, KEY_AVRENDERON, &ISDBtDataManager::notifyAvRenderOnChanged);
}

void ISDBtDataManager::setLanguage(int nVal)
{
    persistChanged(m_nLanguage, nVal, KEY_LANGUAGE, &ISDBtDataManager::notifyLanguageChanged);
}

void ISDBtDataManager::setMode(int nVal)
{
    // Accepts 0..1 (home or drive).
    persistInRange(__func__, m_nMode, nVal, 1, KEY_MODE, &ISDBtDataManager::notifyModeChanged);
}

void ISDBtDataManager::setScanType(int nVal)
{
    persistInRange(__func__, m_nScanType, nVal, 1, KEY_SCANTYPE, &ISDBtDataManager::notifyScanTypeChanged);
}

void ISDBtDataManager::setSegMode(int nVal)
{
    // Accepts 0..4, but loadProperties keeps only 1, 3 and 4, so a 0 or 2 chosen here becomes 4
    // after a restart.
    persistInRange(__func__, m_nSegMode, nVal, 4, KEY_SEGMODE, &ISDBtDataManager::notifySegModeChanged);
}

void ISDBtDataManager::setShowChannelInfo(int nVal)
{
    persistInRange(__func__, m_nShowChannelInfo, nVal, 2, KEY_SHOWCHANNELINFO,
                   &ISDBtDataManager::notifyShowChannelInfoChanged);
}

void ISDBtDataManager::setStationSearchType(int nVal)
{
    persistInRange(__func__, m_nStationSearchType, nVal, 1, KEY_STATIONSEARCHTYPE,
                   &ISDBtDataManager::notifyStationSearchTypeChanged);
}

void ISDBtDataManager::setStationSearchTime(int nVal)
{
    // Accepts 0..120; the load default is 60.
    persistInRange(__func__, m_nStationSearchTime, nVal, 120, KEY_STATIONSEARCHTIME,
                   &ISDBtDataManager::notifyStationSearchTimeChanged);
}

void ISDBtDataManager::setSubtitle(int nVal)
{
    persistInRange(__func__, m_nSubtitle, nVal, 2, KEY_SUBTITLE, &ISDBtDataManager::notifySubtitleChanged);
}

void ISDBtDataManager::setSuperImpose(int nVal)
{
    persistInRange(__func__, m_nSuperImpose, nVal, 2, KEY_SUPERIMPOSE, &ISDBtDataManager::notifySuperImposeChanged);
}

void ISDBtDataManager::setBilingual(int nVal)
{
    persistInRange(__func__, m_nBilingual, nVal, 2, KEY_BILINGUAL, &ISDBtDataManager::notifyBilingualChanged);
}

void ISDBtDataManager::setShowTime(int nVal)
{
    persistInRange(__func__, m_nShowTime, nVal, 2, KEY_SHOWTIME, &ISDBtDataManager::notifyShowTimeChanged);
}

void ISDBtDataManager::setScreenRatio(int nVal)
{
    persistInRange(__func__, m_nScreenRatio, nVal, 2, KEY_SCREENRATIO, &ISDBtDataManager::notifyScreenRatiolChanged);
}

void ISDBtDataManager::setBackgroundSearch(int nVal)
{
    persistInRange(__func__, m_nBackgroundSearch, nVal, 2, KEY_BACKGROUNDSEARCH,
                   &ISDBtDataManager::notifyBackgroundSearchChanged);
}

void ISDBtDataManager::setEventRelay(int nVal)
{
    persistInRange(__func__, m_nEventRelay, nVal, 1, KEY_EVENTRELAY, &ISDBtDataManager::notifyEventRelayChanged);
}

void ISDBtDataManager::setScreenScale(int nVal)
{
    // These three setters have no range check; any int is stored.
    persistChanged(m_nScreenScale, nVal, KEY_SCREENSCALE, &ISDBtDataManager::notifyScreenScaleChanged);
}

void ISDBtDataManager::setVideoDelay(int nVal)
{
    persistChanged(m_nVideoDelay, nVal, KEY_VIDEODELAY, &ISDBtDataManager::notifyVideoDelayChanged);
}

void ISDBtDataManager::setCurrSegType(int nVal)
{
    persistChanged(m_nCurrSegType, nVal, KEY_CURRENTSEGTYPE, &ISDBtDataManager::notifyCurrSegTypeChanged);
}

void ISDBtDataManager::setVideoType(int nVal)
{
    // Both settings are also read by the boot loader from the misc record.
    if (m_nVideoType == nVal)
        return;
    LOG_H("[%s] %d", __func__, nVal);
    // true makes the save rewrite the misc record, with the current HDMI mode next to the new
    // video type.
    persistChanged(m_nVideoType, nVal, KEY_VIDEOTYPE, &ISDBtDataManager::notifyVideoTypeChanged, true);
}

void ISDBtDataManager::setHDMIMode(int nVal)
{
    // Both settings are also read by the boot loader from the misc record.
    if (m_nHDMIMode == nVal)
        return;
    LOG_H("[%s] %d", __func__, nVal);
    // As with the video type, the misc record is rewritten and uses the current video type.
    persistChanged(m_nHDMIMode, nVal, KEY_HDMIMODE, &ISDBtDataManager::notifyHDMIModeChanged, true);
}

// Memory-only status: store and signal a change; nothing is written.
void ISDBtDataManager::setHomeRemoconID(int nVal)
{
    // These setters do not touch the file; setChannel and setCurrChannel save the same remote
    // fields without signalling.
    storeChanged(m_nHomeRemoconID, nVal, &ISDBtDataManager::notifyHomeRemoconIDChanged);
}

void ISDBtDataManager::setHomeSubChannel(int nVal)
{
    storeChanged(m_nHomeSubChannel, nVal, &ISDBtDataManager::notifyHomeSubChannelChanged);
}

void ISDBtDataManager::setDriveRemoconID(int nVal)
{
    storeChanged(m_nDriveRemoconID, nVal, &ISDBtDataManager::notifyDriveRemoconIDChanged);
}

void ISDBtDataManager::setDriveSubChannel(int nVal)
{
    storeChanged(m_nDriveSubChannel, nVal, &ISDBtDataManager::notifyDriveSubChannelChanged);
}

void ISDBtDataManager::setCurrChannelNumber(int nVal)
{
    storeChanged(m_nCurrChannelNumber, nVal, &ISDBtDataManager::notifyCurrChannelNumberChanged);
}

void ISDBtDataManager::setCurrServiceID(int nVal)
{
    storeChanged(m_nCurrServiceID, nVal, &ISDBtDataManager::notifyCurrServiceIDChanged);
}

void ISDBtDataManager::setCurrStrDate(const QString& sVal)
{
    storeChanged(m_sCurrStrDate, sVal, &ISDBtDataManager::notifyCurrStrDateChanged);
}

void ISDBtDataManager::setCurrStrTime(const QString& sVal)
{
    storeChanged(m_sCurrStrTime, sVal, &ISDBtDataManager::notifyCurrStrTimeChanged);
}

void ISDBtDataManager::setCurrRemoconID(int nVal)
{
    storeChanged(m_nCurrRemoconID, nVal, &ISDBtDataManager::notifyCurrRemoconIDChanged);
}

void ISDBtDataManager::setCurrSubChannel(int nVal)
{
    storeChanged(m_nCurrSubChannel, nVal, &ISDBtDataManager::notifyCurrSubChannelChanged);
}

void ISDBtDataManager::setCurrDispSubChannel(int nVal)
{
    storeChanged(m_nCurrDispSubChannel, nVal, &ISDBtDataManager::notifyCurrDispSubChannelChanged);
}

void ISDBtDataManager::setCurrNetworkID(int nVal)
{
    storeChanged(m_nCurrNetworkID, nVal, &ISDBtDataManager::notifyCurrNetworkIDChanged);
}

void ISDBtDataManager::setCurrRemoconIdCount(int nVal)
{
    storeChanged(m_nCurrRemoconIdCount, nVal, &ISDBtDataManager::notifyCurrRemoconIdCountChanged);
}

void ISDBtDataManager::setCurrThreeDigitNumber(int nVal)
{
    storeChanged(m_nCurrThreeDigitNumber, nVal, &ISDBtDataManager::notifyCurrThreeDigitNumberChanged);
}

void ISDBtDataManager::setCurrChName(const QString& sVal)
{
    storeChanged(m_sCurrChName, sVal, &ISDBtDataManager::notifyCurrChNameChanged);
}

void ISDBtDataManager::setCurrStationIndex(int nVal)
{
    storeChanged(m_nCurrStationIndex, nVal, &ISDBtDataManager::notifyCurrStationIndexChanged);
}

void ISDBtDataManager::setCurrAudioPid(int nVal)
{
    storeChanged(m_nCurrAudioPid, nVal, &ISDBtDataManager::notifyCurrAudioPidChanged);
}

void ISDBtDataManager::setCurrAudioIndex(int nVal)
{
    storeChanged(m_nCurrAudioIndex, nVal, &ISDBtDataManager::notifyCurrAudioIndexChanged);
}

void ISDBtDataManager::setCurrAudioMode(int nVal)
{
    storeChanged(m_nCurrAudioMode, nVal, &ISDBtDataManager::notifyCurrAudioModeChanged);
}

void ISDBtDataManager::setCurrAudioSel(int nVal)
{
    storeChanged(m_nCurrAudioSel, nVal, &ISDBtDataManager::notifyCurrAudioSelChanged);
}

void ISDBtDataManager::setCurrProgramName(const QString& sVal)
{
    storeChanged(m_sCurrProgramName, sVal, &ISDBtDataManager::notifyCurrProgramNameChanged);
}

void ISDBtDataManager::setAntennaState(int nVal)
{
    storeChanged(m_nAntennaState, nVal, &ISDBtDataManager::notifyAntennaStateChanged);
}

void ISDBtDataManager::setSignalLevel(int nVal)
{
    storeChanged(m_nSignalLevel, nVal, &ISDBtDataManager::notifySignalLevelChanged);
}

void ISDBtDataManager::setAntStrengthLevel(int nVal)
{
    storeChanged(m_nAntStrengthLevel, nVal, &ISDBtDataManager::notifyAntStrengthLevelChanged);
}

void ISDBtDataManager::setCnrAvg(double fVal)
{
    storeChanged(m_fCnrAvg, fVal, &ISDBtDataManager::notifyCnrAvgChanged);
}

void ISDBtDataManager::set2TsCompStatus(bool bVal)
{
    storeChanged(m_b2TsCompStatus, bVal, &ISDBtDataManager::notify2TsCompStatusChanged);
}

void ISDBtDataManager::setSwVer(const QString& sVal)
{
    storeChanged(m_sSwVer, sVal, &ISDBtDataManager::notifySwVerChanged);
}

void ISDBtDataManager::setMicomVer(const QString& sVal)
{
    storeChanged(m_sMicomVer, sVal, &ISDBtDataManager::notifyMicomVerChanged);
}

void ISDBtDataManager::setFwVer(const QString& sVal)
{
    storeChanged(m_sFwVer, sVal, &ISDBtDataManager::notifyFwVerChanged);
}

void ISDBtDataManager::setChrontelVer(const QString& sVal)
{
    storeChanged(m_sChrontelVer, sVal, &ISDBtDataManager::notifyChrontelVerChanged);
}

void ISDBtDataManager::setUsePcber(bool bVal)
{
    storeChanged(m_bUsePcber, bVal, &ISDBtDataManager::notifyUsePcberChanged);
}

// The list counts signal on every call, so a view rebuilt with the same
// number of rows still refreshes.
void ISDBtDataManager::setCurrChannelListCnt(int nVal)
{
    // No equality check here, unlike storeChanged.
    m_nCurrChannelListCnt = nVal;
    emit notifyCurrChannelListCntChanged(m_nCurrChannelListCnt);
}

void ISDBtDataManager::setCurrStationListCnt(int nVal)
{
    m_nCurrStationListCnt = nVal;
    emit notifyCurrStationListCntChanged(m_nCurrStationListCnt);
}

void ISDBtDataManager::setCurrEpgListCnt(int nVal)
{
    m_nCurrEpgListCnt = nVal;
    emit notifyCurrEpgListCntChanged(m_nCurrEpgListCnt);
}
