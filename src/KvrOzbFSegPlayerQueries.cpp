// The player wrapper's queries of the engine: signal, date and time,
// temperature, antenna pin, the log and EPG database calls, the 2-TS tests'
// tune and signal, and the channel information of the service on air.
#include "KvrOzbFSegPlayer_p.h"

#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"

#include <cstring>
#include <memory>

namespace {

// A text of `lengthBytes` bytes from a buffer of `units` UTF-16 units. The
// engine's length is not trusted: it is clamped to the buffer.
QString takeText(const unsigned short* buffer, long long lengthBytes, int units)
{
    // Bytes are halved into UTF-16 units: 9 bytes give 4 units. A length of 100 bytes with 20
    // units of buffer gives 50, clamped to 20. A length of 0 or 1 byte, or a negative one, gives
    // an empty text.
    long long n = lengthBytes / 2;
    if (n <= 0)
        return QString();
    if (n > units)
        n = units;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), static_cast<int>(n));
}

}  // namespace

int KvrOzbFSegPlayer::getSignalStrength(float* cnr, int* values)
{
    // When the call is refused rather than run, kRefusedBusy comes back unchanged, so callers can
    // tell it apart from the engine's own errors.
    return query("getSignalStrength", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->getSignalStrength(cnr, values);
        if (r != 0)
            LOG_H_ERROR("=======> m_pPlayer->getSignalStrength fail(%d).", r);
        return r;
    });
}

int KvrOzbFSegPlayer::getCurrentDateTime(int* date, int* hour, int* minute, int* second)
{
    return query("getCurrentDateTime", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        // The engine fills three more outputs that are thrown away here.
        int unused[3] = {0, 0, 0};
        const int r = engine->getCurrentDateTime(date, hour, minute, second, &unused[0], &unused[1], &unused[2]);
        if (r != 0)
            LOG_H_ERROR("=======> m_pPlayer->getCurrentDateTime fail(%d).", r);
        return r;
    });
}

int KvrOzbFSegPlayer::getApTemperature()
{
    // A refused call gives 0 here. A reading outside 10 to 125, such as 130, is logged and also
    // turned into 0.
    const int v = query("getApTemperature", 0, 0, [](dtv::ISDBTPlayer* engine) { return engine->getApTemperature(); });
    if (v >= 10 && v <= 125)
        return v;
    LOG_H_ERROR("=======> m_pPlayer->getApTemperature() value(%d) is invalid", v);
    return 0;
}

int KvrOzbFSegPlayer::getAntenaOpenCheckPinState()
{
    return query("getAntenaOpenCheckPinState", 0, 0, [](dtv::ISDBTPlayer* engine) {
        // The raw pin value is returned. Only the log reads a nonzero value as HIGH.
        const int v = engine->getAntenaOpenCheckPinState();
        LOG_I("=======> m_pPlayer->getAntenaOpenCheckPinState() returns %s", v ? "HIGH" : "LOW");
        return v;
    });
}

int KvrOzbFSegPlayer::setChLogEpgDb_OpenClose(unsigned int n)
{
    return query("setChLogEpgDb_OpenClose", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->setChLogEpgDb_OpenClose(n);
        // Only a negative result is logged as a failure here, while copyLogFilesToUsb counts any
        // nonzero result as one.
        if (r < 0)
            LOG_H_ERROR("=======> m_pPlayer->setChLogEpgDb_OpenClose(%d) fail(%d).", n, r);
        return r;
    });
}

int KvrOzbFSegPlayer::copyLogFilesToUsb()
{
    return query("copyLogFilesToUsb", -1, kRefusedBusy, [](dtv::ISDBTPlayer* engine) {
        const int r = engine->copyLogFilesToUsb();
        if (r != 0)
            LOG_H_ERROR("=======> m_pPlayer->copyLogFilesToUsb() fail!!(%d)", r);
        else
            LOG_I("=======> m_pPlayer->copyLogFilesToUsb() success!!");
        return r;
    });
}

int KvrOzbFSegPlayer::setChannelFor2TS(int fullSegID, int oneSegID, int segType)
{
    const int r = query("setChannel_ForMassProductionTestOf2Ts", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        LOG_I("=======> m_pPlayer->setChannel2TS (fullSegID : %d, oneSegID : %d, ch_index(segType) : %d)",
              fullSegID, oneSegID, segType);
        // Only the two IDs and segType are passed; the seven arguments between them are always 0.
        const int r = engine->setChannel_ForMassProductionTestOf2Ts(fullSegID, oneSegID, 0, 0, 0, 0, 0, 0, 0, segType);
        if (r < 0)
            LOG_H_ERROR("=======> m_pPlayer->setChannel_ForMassProductionTestOf2Ts fail(%d).", r);
        return r;
    });
    // A refused call changed nothing on air.
    if (r != kRefusedBusy)
        onOwnThread([this] { m_pDataManager->setCurrProgramName(QString()); });
    return r;
}

int KvrOzbFSegPlayer::getSignalStrengthFor2TS(float* cnr, int* values)
{
    return query("getSignalStrength_ForMassProductionTestOf2Ts", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        const int r = engine->getSignalStrength_ForMassProductionTestOf2Ts(cnr, values);
        if (r < 0)
            LOG_H_ERROR("=======> m_pPlayer->getSignalStrength_ForMassProductionTestOf2Ts fail(%d).", r);
        return r;
    });
}

// The body is empty.
void KvrOzbFSegPlayer::stationSearch() {}

void KvrOzbFSegPlayer::getChannelInfo(int modeType, int channelNumber, int serviceID)
{
    (void)modeType;
    // With IfFileMissing, a logo of unchanged size is queued again only when its file is missing.
    // A nullptr result (refused or failed) leaves the programme and audio as they were.
    const std::shared_ptr<ChannelInfoOut> out =
        channelInfoWithLogo(__func__, channelNumber, serviceID, LogoAgain::IfFileMissing);
    if (out)
        onOwnThread([this, out] { takeChannelInfo(*out); });
}

// The programme and audio of the service on air, on the wrapper's own
// thread, where the screen reads them.
void KvrOzbFSegPlayer::takeChannelInfo(const ChannelInfoOut& out)
{
    // A zero length keeps the previous name, and the name is set only when it differs.
    if (out.programNameLen > 0) {
        const QString name = takeText(out.programName, out.programNameLen, kTextUnits);
        if (name != m_pDataManager->getCurrProgramName()) {
            LOG_I("[%s] program (%d/%d:%d:%d) %s", "getChannelInfo", out.startDate, out.startHour, out.startMinute,
                  out.startSecond, name.toUtf8().constData());
            m_pDataManager->setCurrProgramName(name);
        }
    }

    BilingualInfo* b = m_pBilingualInfo;
    // The eight values are snapshotted before they are overwritten so the signal can be decided.
    // The texts are left out of this, so a change of text alone sends nothing.
    const int32_t fresh[8] = {out.totalAudioPID, out.audioMode, out.audio[0].main, out.audio[1].main,
                              out.audio[2].main, out.audio[0].sub, out.audio[1].sub, out.audio[2].sub};
    const int32_t old[8] = {b->totalAudioPID, b->audioMode, b->audioMain[0], b->audioMain[1],
                            b->audioMain[2], b->audioSub[0], b->audioSub[1], b->audioSub[2]};
    const bool changed = memcmp(fresh, old, sizeof fresh) != 0;
    b->totalAudioPID = out.totalAudioPID;
    b->audioMode = out.audioMode;
    for (int i = 0; i < 3; ++i) {
        b->audioMain[i] = out.audio[i].main;
        b->audioSub[i] = out.audio[i].sub;
    }
    // Texts are read only for totalAudioPID components, clamped to 0..3: 5 gives 3 and -1 gives 0.
    // Texts of the components left out keep their earlier values.
    const int components = qBound(0, out.totalAudioPID, 3);
    for (int i = 0; i < components; ++i) {
        b->audioMainText[i] = takeText(out.audio[i].mainText, out.audio[i].mainLen, kAudioTextUnits);
        b->audioSubText[i] = takeText(out.audio[i].subText, out.audio[i].subLen, kAudioTextUnits);
    }
    if (changed) {
        LOG_I("[%s] bilingualInfo totalAudioPID[%d] audioMode[%d]", "getChannelInfo", b->totalAudioPID,
              b->audioMode);
        for (int i = 0; i < 3; ++i) {
            // Only codes of 1 or more are logged.
            if (b->audioMain[i] >= 1)
                LOG_I("[%s] bilingualInfo.audioMain[%d] : (0x%x(%s))(%s)", "getChannelInfo", i, b->audioMain[i],
                      sutil::makeLanguageText(b->audioMain[i]).toUtf8().constData(),
                      b->audioMainText[i].toUtf8().constData());
            if (b->audioSub[i] >= 1)
                LOG_I("[%s] bilingualInfo.audioSub[%d] : (0x%x(%s))(%s)", "getChannelInfo", i, b->audioSub[i],
                      sutil::makeLanguageText(b->audioSub[i]).toUtf8().constData(),
                      b->audioSubText[i].toUtf8().constData());
        }
        // The signal is sent only when one of the eight compared values changed.
        emit notifyBilingualInfoUpdate();
    }
}
