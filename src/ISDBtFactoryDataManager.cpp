/*
 * Keeps a board's factory test record in step between int fields and the factory.ini settings
 * file. A table pairing each ini key with its field lets loadProperties fill every field at
 * start-up, on reopen and on reset. Every setter goes through writeItem, which stores the field
 * and writes the key, then lets saveProperty flush the file and recompute the pass/fail verdicts
 * before the item's signal is emitted. Item results use 0 for not tested, 1 for failed and 2 for
 * passed, and groupVerdict folds a group of them into the overall, PCB and assembly verdicts.
 * m_bSaveEnabled is shared state that resetAllProperty clears so that many writes end in a single
 * flush.
 */
#include "ISDBtFactoryDataManager.h"

#include "DevRoot.h"
#include "KelpAppLog.h"
#include "SettingsFile.h"
#include "ShellWorker.h"


#include <initializer_list>
#include <utility>

ISDBtFactoryDataManager* ISDBtFactoryDataManager::m_pInstance = nullptr;

// These strings are the exact key names stored in factory.ini, so renaming any of them makes
// loadProperties find nothing for that key and read the default 0 for the item.
const QString ISDBtFactoryDataManager::KEY_FACTORY_FINALRESULT = QStringLiteral("finalResult");
const QString ISDBtFactoryDataManager::KEY_FACTORY_PCB_RESULT = QStringLiteral("pcbResult");
const QString ISDBtFactoryDataManager::KEY_FACTORY_ASSY_RESULT = QStringLiteral("assyResult");
const QString ISDBtFactoryDataManager::KEY_FACTORY_STATUS = QStringLiteral("status");
const QString ISDBtFactoryDataManager::KEY_FACTORY_RESULT = QStringLiteral("result");
const QString ISDBtFactoryDataManager::KEY_FACTORY_FWVERSION = QStringLiteral("fwVersion");
const QString ISDBtFactoryDataManager::KEY_FACTORY_CHRONTELVERSION = QStringLiteral("chrontelVersion");
const QString ISDBtFactoryDataManager::KEY_FACTORY_PRODUCTCURRENT = QStringLiteral("productCurrent");
const QString ISDBtFactoryDataManager::KEY_FACTORY_ANTCURRENT = QStringLiteral("antCurrent");
const QString ISDBtFactoryDataManager::KEY_FACTORY_ANTSHORT = QStringLiteral("antShort");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HDMIOUTPUT = QStringLiteral("hdmiOutput");
const QString ISDBtFactoryDataManager::KEY_FACTORY_CVBSOUTPUT = QStringLiteral("cvbsOutput");
const QString ISDBtFactoryDataManager::KEY_FACTORY_CVBSLEFTOUTPUT = QStringLiteral("cvbsLeftOutput");
const QString ISDBtFactoryDataManager::KEY_FACTORY_CVBSRIGHTOUTPUT = QStringLiteral("cvbsRightOutput");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HDMISELECTOR = QStringLiteral("hdmiSeletor");
const QString ISDBtFactoryDataManager::KEY_FACTORY_SCAN = QStringLiteral("scan");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P1 = QStringLiteral("highFreq01");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P2 = QStringLiteral("highFreq02");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P3 = QStringLiteral("highFreq03");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P4 = QStringLiteral("highFreq04");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P1 = QStringLiteral("lowFreq01");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P2 = QStringLiteral("lowFreq02");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P3 = QStringLiteral("lowFreq03");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P4 = QStringLiteral("lowFreq04");
const QString ISDBtFactoryDataManager::KEY_FACTORY_USBPORT = QStringLiteral("usbPort");
const QString ISDBtFactoryDataManager::KEY_FACTORY_DATOUCH = QStringLiteral("daTouch");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P1_CNR = QStringLiteral("highFreq01Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P2_CNR = QStringLiteral("highFreq02Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P3_CNR = QStringLiteral("highFreq03Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_HIGHFREQUENCY_P4_CNR = QStringLiteral("highFreq04Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P1_CNR = QStringLiteral("lowFreq01Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P2_CNR = QStringLiteral("lowFreq02Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P3_CNR = QStringLiteral("lowFreq03Cnr");
const QString ISDBtFactoryDataManager::KEY_FACTORY_LOWFREQUENCY_P4_CNR = QStringLiteral("lowFreq04Cnr");

namespace {

// Passed through devroot::path before it is opened, both in the constructor and in reopen.
const char kFactoryFile[] = "/home/root/isdbt/factory.ini";

// 2 when every member passed, else 1 when any failed, else 0.
int groupVerdict(std::initializer_list<int> members)
{
    // Any value other than 2 spoils a pass, but only an exact 1 counts as a failure. For example
    // {2, 0, 1} gives 1, {2, 0, 2} gives 0 and {2, 2} gives 2. An empty list would leave allPassed
    // true and give 2.
    bool allPassed = true;
    bool anyFailed = false;
    for (int v : members) {
        if (v != 2)
            allPassed = false;
        if (v == 1)
            anyFailed = true;
    }
    if (allPassed)
        return 2;
    return anyFailed ? 1 : 0;
}

}  // namespace

// Every key of factory.ini with its field, in the file's order.
const ISDBtFactoryDataManager::ItemKey ISDBtFactoryDataManager::kItems[kItemCount] = {
    {&KEY_FACTORY_FINALRESULT, &ISDBtFactoryDataManager::m_nFinalResult},
    {&KEY_FACTORY_PCB_RESULT, &ISDBtFactoryDataManager::m_nPcbResult},
    {&KEY_FACTORY_ASSY_RESULT, &ISDBtFactoryDataManager::m_nAssyResult},
    {&KEY_FACTORY_STATUS, &ISDBtFactoryDataManager::m_nStatus},
    {&KEY_FACTORY_RESULT, &ISDBtFactoryDataManager::m_nResult},
    {&KEY_FACTORY_FWVERSION, &ISDBtFactoryDataManager::m_nResFwVersion},
    {&KEY_FACTORY_CHRONTELVERSION, &ISDBtFactoryDataManager::m_nResChrontelVersion},
    {&KEY_FACTORY_PRODUCTCURRENT, &ISDBtFactoryDataManager::m_nResProductCurrent},
    {&KEY_FACTORY_ANTCURRENT, &ISDBtFactoryDataManager::m_nResAntCurrent},
    {&KEY_FACTORY_ANTSHORT, &ISDBtFactoryDataManager::m_nResAntShort},
    {&KEY_FACTORY_HDMIOUTPUT, &ISDBtFactoryDataManager::m_nResHdmiOutput},
    {&KEY_FACTORY_CVBSOUTPUT, &ISDBtFactoryDataManager::m_nResCvbsOutput},
    {&KEY_FACTORY_CVBSLEFTOUTPUT, &ISDBtFactoryDataManager::m_nResCvbsLeftOutput},
    {&KEY_FACTORY_CVBSRIGHTOUTPUT, &ISDBtFactoryDataManager::m_nResCvbsRightOutput},
    {&KEY_FACTORY_HDMISELECTOR, &ISDBtFactoryDataManager::m_nResHdmiSelector},
    {&KEY_FACTORY_SCAN, &ISDBtFactoryDataManager::m_nResScan},
    {&KEY_FACTORY_HIGHFREQUENCY_P1, &ISDBtFactoryDataManager::m_nResHighFreqP1},
    {&KEY_FACTORY_HIGHFREQUENCY_P2, &ISDBtFactoryDataManager::m_nResHighFreqP2},
    {&KEY_FACTORY_HIGHFREQUENCY_P3, &ISDBtFactoryDataManager::m_nResHighFreqP3},
    {&KEY_FACTORY_HIGHFREQUENCY_P4, &ISDBtFactoryDataManager::m_nResHighFreqP4},
    {&KEY_FACTORY_LOWFREQUENCY_P1, &ISDBtFactoryDataManager::m_nResLowFreqP1},
    {&KEY_FACTORY_LOWFREQUENCY_P2, &ISDBtFactoryDataManager::m_nResLowFreqP2},
    {&KEY_FACTORY_LOWFREQUENCY_P3, &ISDBtFactoryDataManager::m_nResLowFreqP3},
    {&KEY_FACTORY_LOWFREQUENCY_P4, &ISDBtFactoryDataManager::m_nResLowFreqP4},
    {&KEY_FACTORY_USBPORT, &ISDBtFactoryDataManager::m_nResUsbPort},
    {&KEY_FACTORY_DATOUCH, &ISDBtFactoryDataManager::m_nResDATouch},
    {&KEY_FACTORY_HIGHFREQUENCY_P1_CNR, &ISDBtFactoryDataManager::m_nResHighFreqP1Cnr},
    {&KEY_FACTORY_HIGHFREQUENCY_P2_CNR, &ISDBtFactoryDataManager::m_nResHighFreqP2Cnr},
    {&KEY_FACTORY_HIGHFREQUENCY_P3_CNR, &ISDBtFactoryDataManager::m_nResHighFreqP3Cnr},
    {&KEY_FACTORY_HIGHFREQUENCY_P4_CNR, &ISDBtFactoryDataManager::m_nResHighFreqP4Cnr},
    {&KEY_FACTORY_LOWFREQUENCY_P1_CNR, &ISDBtFactoryDataManager::m_nResLowFreqP1Cnr},
    {&KEY_FACTORY_LOWFREQUENCY_P2_CNR, &ISDBtFactoryDataManager::m_nResLowFreqP2Cnr},
    {&KEY_FACTORY_LOWFREQUENCY_P3_CNR, &ISDBtFactoryDataManager::m_nResLowFreqP3Cnr},
    {&KEY_FACTORY_LOWFREQUENCY_P4_CNR, &ISDBtFactoryDataManager::m_nResLowFreqP4Cnr},
};

// m_diskSync gets its default here so flushFile always has something to call even if setDiskSync
// is never used. The body opens and loads the file, so every field holds the file's values once
// construction ends.
ISDBtFactoryDataManager::ISDBtFactoryDataManager(QObject* parent)
    : QObject(parent)
    , m_diskSync([] { ShellWorker::instance().postSync(); })
{
    LOG_I("[%s]==================== ISDBtFactoryDataManager Start ====================", __func__);
    m_pSettings = new SettingsFile(QString::fromStdString(devroot::path(kFactoryFile)));
    initialize();
}

// m_pSettings is owned by this object; only reopen replaces it.
ISDBtFactoryDataManager::~ISDBtFactoryDataManager()
{
    delete m_pSettings;
}

// Fields are overwritten from the newly opened file by direct assignment, so no notify signal is
// emitted for any value that changes on reload.
void ISDBtFactoryDataManager::reopen()
{
    delete m_pSettings;
    m_pSettings = new SettingsFile(QString::fromStdString(devroot::path(kFactoryFile)));
    initialize();
}

void ISDBtFactoryDataManager::initialize()
{
    LOG_I("[%s]==================== ISDBtFactoryDataManager initialize ====================", __func__);
    loadProperties();
}

// Assigns through each pointer-to-member in kItems, so a new key needs only a row there. 0 is
// passed as the default for a key the file does not hold, which is the not-tested value.
void ISDBtFactoryDataManager::loadProperties()
{
    for (const ItemKey& item : kItems)
        this->*item.field = m_pSettings->value(*item.key, 0).toInt();
    printProperties();
}

// Logs the final, overall, PCB and assembly results, the status, and exactly the fourteen items
// that checkAllTestResult folds into verdicts. The selector, low-frequency, USB, touch and CNR
// fields are not logged.
void ISDBtFactoryDataManager::printProperties()
{
    LOG_I("[%s]==================== Factory Properties ====================", __func__);
    LOG_I("[%s] FinalResult = %d", __func__, m_nFinalResult);
    LOG_I("[%s] PcbResult = %d", __func__, m_nPcbResult);
    LOG_I("[%s] AssyResult = %d", __func__, m_nAssyResult);
    LOG_I("[%s] Status = %d", __func__, m_nStatus);
    LOG_I("[%s] Result = %d", __func__, m_nResult);
    LOG_I("[%s] ResFwVersion = %d", __func__, m_nResFwVersion);
    LOG_I("[%s] ResChrontelVersion = %d", __func__, m_nResChrontelVersion);
    LOG_I("[%s] ResProductCurrent = %d", __func__, m_nResProductCurrent);
    LOG_I("[%s] ResAntCurrent = %d", __func__, m_nResAntCurrent);
    LOG_I("[%s] ResAntShort = %d", __func__, m_nResAntShort);
    LOG_I("[%s] ResScan = %d", __func__, m_nResScan);
    LOG_I("[%s] ResHighFreqP1 = %d", __func__, m_nResHighFreqP1);
    LOG_I("[%s] ResHighFreqP2 = %d", __func__, m_nResHighFreqP2);
    LOG_I("[%s] ResHighFreqP3 = %d", __func__, m_nResHighFreqP3);
    LOG_I("[%s] ResHighFreqP4 = %d", __func__, m_nResHighFreqP4);
    LOG_I("[%s] ResHdmiOutput = %d", __func__, m_nResHdmiOutput);
    LOG_I("[%s] ResCvbsOutput = %d", __func__, m_nResCvbsOutput);
    LOG_I("[%s] ResCvbsLeftOutput = %d", __func__, m_nResCvbsLeftOutput);
    LOG_I("[%s] ResCvbsRightOutput = %d", __func__, m_nResCvbsRightOutput);
}

// An empty function is refused rather than stored. flushFile calls m_diskSync without checking it,
// and calling an empty std::function throws std::bad_function_call.
void ISDBtFactoryDataManager::setDiskSync(std::function<void()> diskSync)
{
    if (!diskSync) {
        LOG_H("[%s] no disk sync given: the record keeps its own", __func__);
        return;
    }
    m_diskSync = std::move(diskSync);
}

// Runs the SettingsFile sync first and the disk-level hook second. It ignores m_bSaveEnabled,
// which is how resetAllProperty and reset still write the file once.
void ISDBtFactoryDataManager::flushFile()
{
    m_pSettings->sync();
    m_diskSync();
}

// While m_bSaveEnabled is false, both the flush and the verdict recompute are skipped, although
// writeItem has already stored the field and set the key.
void ISDBtFactoryDataManager::saveProperty(bool sync, bool recheck)
{
    if (!m_bSaveEnabled)
        return;
    if (sync)
        flushFile();
    if (recheck)
        checkAllTestResult();
}

// The overall group is exactly the PCB group plus the assembly group. Example: firmware result 1
// and every other member 2 gives Result 1, PcbResult 1 and AssyResult 2. Each of the three verdict
// setters flushes, so one call writes the file three times.
void ISDBtFactoryDataManager::checkAllTestResult()
{
    setResult(groupVerdict({m_nResFwVersion, m_nResChrontelVersion, m_nResProductCurrent,
                            m_nResAntCurrent, m_nResAntShort, m_nResHdmiOutput, m_nResCvbsOutput,
                            m_nResCvbsLeftOutput, m_nResCvbsRightOutput, m_nResScan,
                            m_nResHighFreqP1, m_nResHighFreqP2, m_nResHighFreqP3,
                            m_nResHighFreqP4}));
    checkPcbTestResult();
    checkAssyTestResult();
}

void ISDBtFactoryDataManager::checkPcbTestResult()
{
    setPcbResult(groupVerdict({m_nResFwVersion, m_nResChrontelVersion, m_nResProductCurrent,
                               m_nResAntCurrent, m_nResAntShort}));
}

void ISDBtFactoryDataManager::checkAssyTestResult()
{
    setAssyResult(groupVerdict({m_nResHdmiOutput, m_nResScan, m_nResCvbsOutput,
                                m_nResCvbsLeftOutput, m_nResCvbsRightOutput, m_nResHighFreqP1,
                                m_nResHighFreqP2, m_nResHighFreqP3, m_nResHighFreqP4}));
}

// Returns the key of the first of the fourteen verdict items still at 0, in this table's order,
// where scan and the high-frequency points come before the video outputs. It returns an empty
// QString when none is 0. Both 1 and 2 count as tested. The pairs copy the field values at call
// time.
QString ISDBtFactoryDataManager::findItemNotTested()
{
    const std::pair<const QString*, int> items[] = {
        {&KEY_FACTORY_FWVERSION, m_nResFwVersion},
        {&KEY_FACTORY_CHRONTELVERSION, m_nResChrontelVersion},
        {&KEY_FACTORY_PRODUCTCURRENT, m_nResProductCurrent},
        {&KEY_FACTORY_ANTCURRENT, m_nResAntCurrent},
        {&KEY_FACTORY_ANTSHORT, m_nResAntShort},
        {&KEY_FACTORY_SCAN, m_nResScan},
        {&KEY_FACTORY_HIGHFREQUENCY_P1, m_nResHighFreqP1},
        {&KEY_FACTORY_HIGHFREQUENCY_P2, m_nResHighFreqP2},
        {&KEY_FACTORY_HIGHFREQUENCY_P3, m_nResHighFreqP3},
        {&KEY_FACTORY_HIGHFREQUENCY_P4, m_nResHighFreqP4},
        {&KEY_FACTORY_HDMIOUTPUT, m_nResHdmiOutput},
        {&KEY_FACTORY_CVBSOUTPUT, m_nResCvbsOutput},
        {&KEY_FACTORY_CVBSLEFTOUTPUT, m_nResCvbsLeftOutput},
        {&KEY_FACTORY_CVBSRIGHTOUTPUT, m_nResCvbsRightOutput},
    };
    for (const auto& item : items) {
        if (item.second == 0)
            return *item.first;
    }
    return QString();
}

// Finds the setter by linear search on string equality. Keys not in the table, such as the final,
// overall, PCB, assembly and CNR keys, are only logged and change nothing.
void ISDBtFactoryDataManager::setProperty(QString keyName, int nVal)
{
    LOG_I("[%s] [%s] %d", __func__, keyName.toLocal8Bit().constData(), nVal);
    using Setter = void (ISDBtFactoryDataManager::*)(int);
    // The pairs hold references to the static key strings, so rebuilding the table on each call
    // copies no QString.
    const std::pair<const QString&, Setter> dispatch[] = {
        {KEY_FACTORY_STATUS, &ISDBtFactoryDataManager::setStatus},
        {KEY_FACTORY_FWVERSION, &ISDBtFactoryDataManager::setResFwVersion},
        {KEY_FACTORY_CHRONTELVERSION, &ISDBtFactoryDataManager::setResChrontelVersion},
        {KEY_FACTORY_PRODUCTCURRENT, &ISDBtFactoryDataManager::setResProductCurrent},
        {KEY_FACTORY_ANTCURRENT, &ISDBtFactoryDataManager::setResAntCurrent},
        {KEY_FACTORY_ANTSHORT, &ISDBtFactoryDataManager::setResAntShort},
        {KEY_FACTORY_HDMIOUTPUT, &ISDBtFactoryDataManager::setResHdmiOutput},
        {KEY_FACTORY_CVBSOUTPUT, &ISDBtFactoryDataManager::setResCvbsOutput},
        {KEY_FACTORY_CVBSLEFTOUTPUT, &ISDBtFactoryDataManager::setResCvbsLeftOutput},
        {KEY_FACTORY_CVBSRIGHTOUTPUT, &ISDBtFactoryDataManager::setResCvbsRightOutput},
        {KEY_FACTORY_HDMISELECTOR, &ISDBtFactoryDataManager::setResHdmiSelector},
        {KEY_FACTORY_SCAN, &ISDBtFactoryDataManager::setResScan},
        {KEY_FACTORY_HIGHFREQUENCY_P1, &ISDBtFactoryDataManager::setResHighFreqP1},
        {KEY_FACTORY_HIGHFREQUENCY_P2, &ISDBtFactoryDataManager::setResHighFreqP2},
        {KEY_FACTORY_HIGHFREQUENCY_P3, &ISDBtFactoryDataManager::setResHighFreqP3},
        {KEY_FACTORY_HIGHFREQUENCY_P4, &ISDBtFactoryDataManager::setResHighFreqP4},
        {KEY_FACTORY_LOWFREQUENCY_P1, &ISDBtFactoryDataManager::setResLowFreqP1},
        {KEY_FACTORY_LOWFREQUENCY_P2, &ISDBtFactoryDataManager::setResLowFreqP2},
        {KEY_FACTORY_LOWFREQUENCY_P3, &ISDBtFactoryDataManager::setResLowFreqP3},
        {KEY_FACTORY_LOWFREQUENCY_P4, &ISDBtFactoryDataManager::setResLowFreqP4},
        {KEY_FACTORY_USBPORT, &ISDBtFactoryDataManager::setResUsbPort},
        {KEY_FACTORY_DATOUCH, &ISDBtFactoryDataManager::setResDATouch},
    };
    for (const auto& entry : dispatch) {
        if (keyName == entry.first) {
            (this->*entry.second)(nVal);
            return;
        }
    }
}

// Clearing m_bSaveEnabled makes every setter below skip its flush and its verdict recheck.
// Otherwise each setter would recompute the verdicts from half-cleared items and write the file
// again. Signals still fire for each setter.
void ISDBtFactoryDataManager::resetAllProperty()
{
    LOG_I("[%s]", __func__);
    m_bSaveEnabled = false;
    // The video output chip's version result, the status, the final verdict
    // and the CNR figures belong to the board, not to this retest: they stay.
    setResFwVersion(0);
    setResProductCurrent(0);
    setResAntCurrent(0);
    setResAntShort(0);
    setResHdmiOutput(0);
    setResHdmiSelector(0);
    setResCvbsOutput(0);
    setResCvbsLeftOutput(0);
    setResCvbsRightOutput(0);
    setResScan(0);
    setResHighFreqP1(0);
    setResHighFreqP2(0);
    setResHighFreqP3(0);
    setResHighFreqP4(0);
    setResLowFreqP1(0);
    setResLowFreqP2(0);
    setResLowFreqP3(0);
    setResLowFreqP4(0);
    setResUsbPort(0);
    setResDATouch(0);
    // With rechecks off, the verdicts have to be zeroed by hand here. The single flushFile then
    // writes everything at once before saving is switched back on.
    setResult(0);
    setPcbResult(0);
    setAssyResult(0);
    flushFile();
    m_bSaveEnabled = true;
}

// Writes the keys straight to the settings object, bypassing the setters, so no item signal fires.
// loadProperties then brings the zeros back into the fields. checkAllTestResult recomputes the
// verdicts, which come out 0 and are signalled. Unlike resetAllProperty, this also zeroes the
// status, the video-chip version result and the CNR figures.
void ISDBtFactoryDataManager::reset()
{
    LOG_I("[%s]==================== ISDBtFactoryDataManager reset ====================", __func__);
    // Everything but the line's own final verdict goes back to "not tested".
    for (const ItemKey& item : kItems) {
        // Compares addresses, which works because kItems stores pointers to the static key strings
        // themselves; an equal string at another address would not be skipped.
        if (item.key != &KEY_FACTORY_FINALRESULT)
            m_pSettings->setValue(*item.key, 0);
    }
    flushFile();
    loadProperties();
    checkAllTestResult();
}

// Every item and verdict setter: log, store, write the key, save as the
// item's row says (sync, or recheck the verdicts), then signal, changed or not.
void ISDBtFactoryDataManager::writeItem(const char* setter, int& field, const QString& key, int nVal, bool sync,
                                        bool recheck, void (ISDBtFactoryDataManager::*notify)(int))
{
    LOG_I("[%s] %d", setter, nVal);
    // The field is set before saveProperty so that a recheck sees the new value. The key is
    // written before it so that the flush carries it.
    field = nVal;
    m_pSettings->setValue(key, nVal);
    saveProperty(sync, recheck);
    // Emitted after saving, so a listener to the item's signal already finds the recomputed
    // verdicts in place.
    emit(this->*notify)(nVal);
}

// The five record-level setters flush on every write and never recheck. A recheck here would
// recurse without end, since checkAllTestResult itself calls setResult, setPcbResult and
// setAssyResult.
void ISDBtFactoryDataManager::setFinalResult(int nVal)
{
    writeItem(__func__, m_nFinalResult, KEY_FACTORY_FINALRESULT, nVal, true, false,
              &ISDBtFactoryDataManager::notifyFinalResultChanged);
}

void ISDBtFactoryDataManager::setPcbResult(int nVal)
{
    writeItem(__func__, m_nPcbResult, KEY_FACTORY_PCB_RESULT, nVal, true, false,
              &ISDBtFactoryDataManager::notifyPcbResultChanged);
}

void ISDBtFactoryDataManager::setAssyResult(int nVal)
{
    writeItem(__func__, m_nAssyResult, KEY_FACTORY_ASSY_RESULT, nVal, true, false,
              &ISDBtFactoryDataManager::notifyAssyResultChanged);
}

void ISDBtFactoryDataManager::setStatus(int nVal)
{
    writeItem(__func__, m_nStatus, KEY_FACTORY_STATUS, nVal, true, false,
              &ISDBtFactoryDataManager::notifyStatusChanged);
}

void ISDBtFactoryDataManager::setResult(int nVal)
{
    writeItem(__func__, m_nResult, KEY_FACTORY_RESULT, nVal, true, false,
              &ISDBtFactoryDataManager::notifyResultChanged);
}

// Item setters skip their own flush but ask for a recheck. Each verdict setter that the recheck
// calls then flushes, and that is how the item's key reaches the file.
void ISDBtFactoryDataManager::setResFwVersion(int nVal)
{
    writeItem(__func__, m_nResFwVersion, KEY_FACTORY_FWVERSION, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResFwVersionChanged);
}

void ISDBtFactoryDataManager::setResChrontelVersion(int nVal)
{
    writeItem(__func__, m_nResChrontelVersion, KEY_FACTORY_CHRONTELVERSION, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResChrontelVersionChanged);
}

void ISDBtFactoryDataManager::setResProductCurrent(int nVal)
{
    writeItem(__func__, m_nResProductCurrent, KEY_FACTORY_PRODUCTCURRENT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResProductCurrentChanged);
}

void ISDBtFactoryDataManager::setResAntCurrent(int nVal)
{
    writeItem(__func__, m_nResAntCurrent, KEY_FACTORY_ANTCURRENT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResAntCurrentChanged);
}

// Example: setResAntShort(1) with every other verdict item at 2 writes Result 1, PcbResult 1 and
// AssyResult 2, with three flushes. Only after that is notifyResAntShortChanged(1) emitted.
void ISDBtFactoryDataManager::setResAntShort(int nVal)
{
    writeItem(__func__, m_nResAntShort, KEY_FACTORY_ANTSHORT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResAntShortChanged);
}

void ISDBtFactoryDataManager::setResHdmiOutput(int nVal)
{
    writeItem(__func__, m_nResHdmiOutput, KEY_FACTORY_HDMIOUTPUT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHdmiOutputChanged);
}

void ISDBtFactoryDataManager::setResCvbsOutput(int nVal)
{
    writeItem(__func__, m_nResCvbsOutput, KEY_FACTORY_CVBSOUTPUT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResCvbsOutputChanged);
}

void ISDBtFactoryDataManager::setResCvbsLeftOutput(int nVal)
{
    writeItem(__func__, m_nResCvbsLeftOutput, KEY_FACTORY_CVBSLEFTOUTPUT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResCvbsLeftOutputChanged);
}

void ISDBtFactoryDataManager::setResCvbsRightOutput(int nVal)
{
    writeItem(__func__, m_nResCvbsRightOutput, KEY_FACTORY_CVBSRIGHTOUTPUT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResCvbsRightOutputChanged);
}

// Rechecks although this field belongs to none of the three groups, so its value cannot change a
// verdict. The call still flushes and re-emits the three verdict signals.
void ISDBtFactoryDataManager::setResHdmiSelector(int nVal)
{
    writeItem(__func__, m_nResHdmiSelector, KEY_FACTORY_HDMISELECTOR, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHdmiSelectorChanged);
}

void ISDBtFactoryDataManager::setResScan(int nVal)
{
    writeItem(__func__, m_nResScan, KEY_FACTORY_SCAN, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResScanChanged);
}

void ISDBtFactoryDataManager::setResHighFreqP1(int nVal)
{
    writeItem(__func__, m_nResHighFreqP1, KEY_FACTORY_HIGHFREQUENCY_P1, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHighFreqP1Changed);
}

void ISDBtFactoryDataManager::setResHighFreqP2(int nVal)
{
    writeItem(__func__, m_nResHighFreqP2, KEY_FACTORY_HIGHFREQUENCY_P2, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHighFreqP2Changed);
}

void ISDBtFactoryDataManager::setResHighFreqP3(int nVal)
{
    writeItem(__func__, m_nResHighFreqP3, KEY_FACTORY_HIGHFREQUENCY_P3, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHighFreqP3Changed);
}

void ISDBtFactoryDataManager::setResHighFreqP4(int nVal)
{
    writeItem(__func__, m_nResHighFreqP4, KEY_FACTORY_HIGHFREQUENCY_P4, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResHighFreqP4Changed);
}

// The same holds for the low-frequency points and for the USB port and touch results. They reach
// the file through the recheck's flushes but never affect a verdict or findItemNotTested.
void ISDBtFactoryDataManager::setResLowFreqP1(int nVal)
{
    writeItem(__func__, m_nResLowFreqP1, KEY_FACTORY_LOWFREQUENCY_P1, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResLowFreqP1Changed);
}

void ISDBtFactoryDataManager::setResLowFreqP2(int nVal)
{
    writeItem(__func__, m_nResLowFreqP2, KEY_FACTORY_LOWFREQUENCY_P2, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResLowFreqP2Changed);
}

void ISDBtFactoryDataManager::setResLowFreqP3(int nVal)
{
    writeItem(__func__, m_nResLowFreqP3, KEY_FACTORY_LOWFREQUENCY_P3, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResLowFreqP3Changed);
}

void ISDBtFactoryDataManager::setResLowFreqP4(int nVal)
{
    writeItem(__func__, m_nResLowFreqP4, KEY_FACTORY_LOWFREQUENCY_P4, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResLowFreqP4Changed);
}

void ISDBtFactoryDataManager::setResUsbPort(int nVal)
{
    writeItem(__func__, m_nResUsbPort, KEY_FACTORY_USBPORT, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResUsbPortChanged);
}

void ISDBtFactoryDataManager::setResDATouch(int nVal)
{
    writeItem(__func__, m_nResDATouch, KEY_FACTORY_DATOUCH, nVal, false, true,
              &ISDBtFactoryDataManager::notifyResDATouchChanged);
}

// CNR setters neither flush nor recheck. The value waits in the settings object until some later
// flushFile, such as the one a following item setter's recheck triggers.
void ISDBtFactoryDataManager::setResHighFreqP1Cnr(int nVal)
{
    writeItem(__func__, m_nResHighFreqP1Cnr, KEY_FACTORY_HIGHFREQUENCY_P1_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResHighFreqP1CnrChanged);
}

void ISDBtFactoryDataManager::setResHighFreqP2Cnr(int nVal)
{
    writeItem(__func__, m_nResHighFreqP2Cnr, KEY_FACTORY_HIGHFREQUENCY_P2_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResHighFreqP2CnrChanged);
}

void ISDBtFactoryDataManager::setResHighFreqP3Cnr(int nVal)
{
    writeItem(__func__, m_nResHighFreqP3Cnr, KEY_FACTORY_HIGHFREQUENCY_P3_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResHighFreqP3CnrChanged);
}

void ISDBtFactoryDataManager::setResHighFreqP4Cnr(int nVal)
{
    writeItem(__func__, m_nResHighFreqP4Cnr, KEY_FACTORY_HIGHFREQUENCY_P4_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResHighFreqP4CnrChanged);
}

void ISDBtFactoryDataManager::setResLowFreqP1Cnr(int nVal)
{
    writeItem(__func__, m_nResLowFreqP1Cnr, KEY_FACTORY_LOWFREQUENCY_P1_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResLowFreqP1CnrChanged);
}

void ISDBtFactoryDataManager::setResLowFreqP2Cnr(int nVal)
{
    writeItem(__func__, m_nResLowFreqP2Cnr, KEY_FACTORY_LOWFREQUENCY_P2_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResLowFreqP2CnrChanged);
}

void ISDBtFactoryDataManager::setResLowFreqP3Cnr(int nVal)
{
    writeItem(__func__, m_nResLowFreqP3Cnr, KEY_FACTORY_LOWFREQUENCY_P3_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResLowFreqP3CnrChanged);
}

// Last of the CNR group. resetAllProperty leaves these figures alone; only reset zeroes them.
void ISDBtFactoryDataManager::setResLowFreqP4Cnr(int nVal)
{
    writeItem(__func__, m_nResLowFreqP4Cnr, KEY_FACTORY_LOWFREQUENCY_P4_CNR, nVal, false, false,
              &ISDBtFactoryDataManager::notifyResLowFreqP4CnrChanged);
}
