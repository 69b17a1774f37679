// What is heard and overlaid: the audio stream, the dual-mono half, captions
// and superimposed text with their gate, volume and mute, and the audio label
// the status bar shows.

#include "ISDBtAppEngine.h"

#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "KvrOzbFSegPlayer.h"
#include "SubtitleItem.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Upper end of the volume range 0..20: execAudioLevelChange rejects values past it,
// changeAudioLevel clamps to it, and execChangeAudioLevel stops stepping at it.
const int kAudioLevelMax = 20;
// Audio modes of the player's audio record.
enum AudioMode { AudioMono = 1, AudioDualMono = 2 };
// Caps how many audio streams are cycled through. It also bounds the index into the audioMain and
// audioSub arrays, which the log loop reads as three entries each.
const int kMaxAudioStreams = 3;

QString trText(const char* key)
{
    return QCoreApplication::translate("StringInfo", key);
}

// Used only for logs; any mode other than 1 or 2 is logged as STEREO.
const char* audioModeName(int mode)
{
    return mode == AudioMono ? "MONO" : mode == AudioDualMono ? "DUAL_MONO" : "STEREO";
}

// The next value of a three-way setting toggled without an argument:
// 0 -> 1, 1 -> 0, 2 -> 0.
int toggledSetting(int current)
{
    return current > 1 ? 0 : 1 - current;
}

// Label of one channel of an audio stream: none for a code below 1, else the
// broadcast's own name, else the name of the language code.
QString languageLabel(int code, const QString& text)
{
    if (code < 1)
        return QString();
    if (!text.isEmpty())
        return text;
    return sutil::makeLanguageText(code);
}

}  // namespace

// Returns a copy of the player's record. With no player or no record it returns a
// default-constructed BilingualInfo, so callers read that type's defaults.
BilingualInfo ISDBtAppEngine::bilingualInfo() const
{
    if (m_pPlayer != nullptr && m_pPlayer->m_pBilingualInfo != nullptr)
        return *m_pPlayer->m_pBilingualInfo;
    return BilingualInfo();
}

void ISDBtAppEngine::execBilingualChange(int mode)
{
    LOG_I("[%s] mode(%d)", __func__, mode);
    // A negative mode means "next one"; any other value goes through changeBilingual's 0..2 check
    // as a direct choice.
    if (mode < 0)
        changeBilingualToggle();
    else
        changeBilingual(mode, false);
}

void ISDBtAppEngine::execAudioIndexChange(int index)
{
    LOG_I("[%s] index(%d)", __func__, index);
    // A negative index becomes 0 or 1 from the bilingual setting (2 gives 0), so it always passes
    // changeBilingual's range check.
    if (index < 0)
        index = toggledSetting(m_pDataManager->getBilingual());
    // The value only chooses between toggling and the invalid log: the key
    // cycles streams itself.
    changeBilingual(index, true);
}

void ISDBtAppEngine::execSetSubtitle(int value)
{
    LOG_I("[%s] value(%d)", __func__, value);
    if (value < 0)
        value = toggledSetting(m_pDataManager->getSubtitle());
    // The player gets the value before the setting is stored; both see the toggled value when the
    // argument is negative.
    m_pPlayer->setSubtitle(value);
    m_pDataManager->setSubtitle(value);
}

void ISDBtAppEngine::execSetSuperImpose(int value)
{
    LOG_I("[%s] value(%d)", __func__, value);
    if (value < 0)
        value = toggledSetting(m_pDataManager->getSuperImpose());
    m_pPlayer->setSuperImpose(value);
    m_pDataManager->setSuperImpose(value);
}

void ISDBtAppEngine::execChangeAudioMute()
{
    LOG_I("[%s]", __func__);
    // Only the stored setting flips here; nothing in this method tells the player.
    m_pDataManager->setAudioMute(!m_pDataManager->getAudioMute());
}

void ISDBtAppEngine::execChangeShowChannelInfo()
{
    LOG_I("[%s]", __func__);
    // Cycles 0 -> 1 -> 2 -> 0. A stored value outside 0..2 also lands on 0, e.g. 2 + 1 = 3 becomes
    // 0.
    const int next = m_pDataManager->getShowChannelInfo() + 1;
    m_pDataManager->setShowChannelInfo(next > 2 ? 0 : next);
}

void ISDBtAppEngine::execAudioLevelChange(int value)
{
    LOG_I("[%s] value(%d)", __func__, value);
    // Out-of-range values are dropped here, unlike changeAudioLevel, which clamps them.
    if (value < 0 || value > kAudioLevelMax) {
        LOG_I("[%s] value(%d) is invalid", __func__, value);
        return;
    }
    changeAudioLevel(value);
}

void ISDBtAppEngine::execChangeAudioLevel(bool up)
{
    LOG_I("[%s] up(%d)", __func__, up);
    // A volume key's step, or a held one's repeat: it acts only while keys
    // do (each step sets the mixer and saves the settings).
    if (!mayAct(Input::Key, __func__))
        return;
    int level = m_pDataManager->getAudioLevel();
    // At 20 an up step and at 0 a down step leave the level as is, but changeAudioLevel still
    // stores it again.
    if (up && level < kAudioLevelMax)
        ++level;
    else if (!up && level > 0)
        --level;
    changeAudioLevel(level);
}

void ISDBtAppEngine::changeAudioLevel(int level)
{
    LOG_I("[%s] audioLevel : %d", __func__, level);
    // Clamps rather than rejects, e.g. 25 is stored as 20 and -3 as 0.
    if (level < 0)
        level = 0;
    if (level > kAudioLevelMax)
        level = kAudioLevelMax;
    m_pDataManager->setAudioLevel(level);
}

void ISDBtAppEngine::AppReqSetAudioIndex(int value)
{
    LOG_I("[%s] mainSub(%d)", __func__, value);
    // Passes toggle as true, so the value is only range-checked: any of 0..2 makes one toggle
    // step, whatever its number.
    changeBilingual(value, true);
}

void ISDBtAppEngine::changeBilingual(int mode, bool toggle)
{
    // The unsigned cast turns a negative mode into a huge value, so this one test rejects both
    // below 0 and above 2, e.g. -1 becomes 4294967295.
    if (static_cast<unsigned>(mode) > 2) {
        LOG_I("[%s] mode(%d) is invalid", __func__, mode);
        return;
    }
    if (toggle)
        changeBilingualToggle();
    else
        changeBilingualMode(mode);
}

void ISDBtAppEngine::changeBilingualMode(int mode)
{
    // Checked again because changeBilingualToggle calls this method directly, without
    // changeBilingual's check.
    if (mode < 0 || mode > 2) {
        LOG_I("[%s] mode(%d) is invalid", __func__, mode);
        return;
    }
    LOG_I("[%s] bilingual(%d -> %d)", __func__, m_pDataManager->getBilingual(), mode);
    // The mode is stored before setAudioSel. setAudioSel builds the label through
    // getDualAudioLanguageText, which reads the stored mode, so the reverse order would show the
    // old half.
    m_pDataManager->setBilingual(mode);
    setAudioSel(mode);
    // The change message is shown only for a dual-mono stream; the mode is stored either way.
    if (bilingualInfo().audioMode == AudioDualMono)
        notifyBilingualSettingInfo();
}

void ISDBtAppEngine::changeBilingualToggle()
{
    const BilingualInfo info = bilingualInfo();
    const int segType = m_pDataManager->getCurrSegType();
    LOG_I("[%s] current  currSeg(%d) audioIndex(%d) bilingual(%d) ", __func__, segType,
          m_pDataManager->getCurrAudioIndex(), m_pDataManager->getBilingual());
    LOG_I("[%s] bilingualInfo audioMode(%d) totalAudioPID(%d)", __func__, info.audioMode, info.totalAudioPID);
    // Streams are cycled only on segment type 0 with more than one audio PID. Otherwise a
    // dual-mono stream cycles main -> sub -> both, and anything else shows the no-audio message.
    // Example: with 5 PIDs, streams is 3, so index 2 goes to 3 and wraps to 0.
    if (segType == 0 && info.totalAudioPID > 1) {
        const int streams = qMin(info.totalAudioPID, kMaxAudioStreams);
        int next = m_pDataManager->getCurrAudioIndex() + 1;
        if (next >= streams)
            next = 0;
        // setAudioIndex stores the index before notifyAudioIndexSettingInfo reads it for the
        // message.
        setAudioIndex(next);
        notifyAudioIndexSettingInfo();
    } else if (info.audioMode == AudioDualMono) {
        const int next = m_pDataManager->getBilingual() + 1;
        changeBilingualMode(next > 2 ? 0 : next);
    } else {
        emit sendSettingInfoMesssage(trText("STR_NO_AUDIO_MSG"));
    }
}

void ISDBtAppEngine::setAudioSel(int n)
{
    LOG_I("[%s] index(%d)(%s)", __func__, n, n == 0 ? "LEFT" : n == 1 ? "RIGHT" : "LEFT_RIGHT");
    m_pPlayer->setAudioDualMono(n);
    setBilingualText(makeBilingualInfoText());
}

void ISDBtAppEngine::setAudioIndex(int n)
{
    LOG_I("[%s] index(%d)(%s)", __func__, n, n == 0 ? "ES_1" : n == 1 ? "ES_2" : "ES_3");
    m_pPlayer->setAudioIndex(n);
    m_pDataManager->setCurrAudioIndex(n);
    setBilingualText(makeBilingualInfoText());
}

QString ISDBtAppEngine::getDualAudioLanguageText()
{
    const BilingualInfo info = bilingualInfo();
    const int bilingual = m_pDataManager->getBilingual();
    const int segType = m_pDataManager->getCurrSegType();
    int index = m_pDataManager->getCurrAudioIndex();
    LOG_I("[%s] bilingual(%d) currSeg(%d) audioIndex(%d)", __func__, bilingual, segType, index);
    for (int i = 0; i < kMaxAudioStreams; ++i) {
        LOG_I("[%s] bilingualInfo.audioMain[%d] : (0x%x(%s))(%s)", __func__, i, info.audioMain[i],
              sutil::makeLanguageText(info.audioMain[i]).toLocal8Bit().constData(),
              info.audioMainText[i].toLocal8Bit().constData());
        LOG_I("[%s] bilingualInfo.audioSub[%d] : (0x%x(%s))(%s)", __func__, i, info.audioSub[i],
              sutil::makeLanguageText(info.audioSub[i]).toLocal8Bit().constData(),
              info.audioSubText[i].toLocal8Bit().constData());
    }
    // Without several streams on segment type 0, no language names are used. Only the generic
    // main, sub or main-sub label is returned, and it is empty unless the stream is dual mono.
    if (segType != 0 || info.totalAudioPID < 2) {
        if (info.audioMode != AudioDualMono)
            return QString();
        return trText(bilingual == 1 ? "STR_SUB" : bilingual == 2 ? "STR_MAIN_SUB" : "STR_MAIN");
    }
    // The index is memory-only and stays within the three streams.
    if (index < 0 || index >= kMaxAudioStreams)
        index = 0;
    // languageLabel gives an empty label for a code below 1, so a stream without a language code
    // has no name.
    const QString main = languageLabel(info.audioMain[index], info.audioMainText[index]);
    const QString sub = languageLabel(info.audioSub[index], info.audioSubText[index]);
    if (info.audioMode != AudioDualMono || bilingual == 0)
        return main;
    // The sub half falls back to the main label when sub has none. Both halves join as "A / B"
    // only when each has a label; otherwise only main is returned.
    if (bilingual == 1)
        return sub.isEmpty() ? main : sub;
    if (!main.isEmpty() && !sub.isEmpty())
        return main + QStringLiteral(" / ") + sub;
    return main;
}

QString ISDBtAppEngine::getAudioEsText()
{
    // The stream number is 1-based, so index 0 gives the STR_AUDIO text followed by "1 : ".
    return trText("STR_AUDIO") + QString::number(m_pDataManager->getCurrAudioIndex() + 1) + QStringLiteral(" : ");
}

QString ISDBtAppEngine::makeBilingualInfoText()
{
    const BilingualInfo info = bilingualInfo();
    // With fewer than two PIDs the label has no stream prefix and is empty unless the stream is
    // dual mono.
    if (info.totalAudioPID < 2)
        return info.audioMode == AudioDualMono ? getDualAudioLanguageText() : QString();
    const QString label = getDualAudioLanguageText();
    // The stream prefix is added only when there is a language label, so an unnamed stream shows
    // nothing at all.
    return label.isEmpty() ? QString() : getAudioEsText() + label;
}

void ISDBtAppEngine::notifyBilingualSettingInfo()
{
    const int bilingual = m_pDataManager->getBilingual();
    emit sendSettingInfoMesssage(trText(bilingual == 1   ? "STR_CHANGE_SUB_AUDIO_MSG"
                                    : bilingual == 2 ? "STR_CHANGE_MAIN_SUB_AUDIO_MSG"
                                                     : "STR_CHANGE_MAIN_AUDIO_MSG"));
}

void ISDBtAppEngine::notifyAudioIndexSettingInfo()
{
    const int index = m_pDataManager->getCurrAudioIndex();
    emit sendSettingInfoMesssage(trText(index == 1   ? "STR_CHANGE_ES2_AUDIO_MSG"
                                    : index == 2 ? "STR_CHANGE_ES3_AUDIO_MSG"
                                                 : "STR_CHANGE_ES1_AUDIO_MSG"));
}

void ISDBtAppEngine::notifySegSettingInfo()
{
    static const char* const kSegModeKeys[] = {"STR_FIXED_12SEG", "STR_FIXED_1SEG", "STR_AUTO",
                                               "STR_AUTO_1SEG_PRIORITY", "STR_AUTO_12SEG_PRIORITY"};
    const int segMode = m_pDataManager->getSegMode();
    // A mode outside 0..4 shows no message rather than reading past the key table.
    if (segMode >= 0 && segMode < 5)
        emit sendSettingInfoMesssage(trText(kSegModeKeys[segMode]));
}

void ISDBtAppEngine::setBilingualAfterSetChannel()
{
    // A channel change always returns to the first stream; the bilingual mode is kept.
    if (m_pDataManager->getCurrAudioIndex() != 0)
        m_pDataManager->setCurrAudioIndex(0);
    LOG_I("[%s] bilingualMode(%d), currentAudio [Index(%d), sel(%d)]", __func__, m_pDataManager->getBilingual(),
          m_pDataManager->getCurrAudioIndex(), m_pDataManager->getCurrAudioSel());
}

void ISDBtAppEngine::onNotifyBilingualInfoUpdate()
{
    if (!mayAct(Input::Work, __func__))
        return;
    const BilingualInfo info = bilingualInfo();
    LOG_I("[%s] audioPid(%d) audioMode(%d)(%s)", __func__, info.totalAudioPID, info.audioMode,
          audioModeName(info.audioMode));
    m_pDataManager->setCurrAudioPid(info.totalAudioPID);
    m_pDataManager->setCurrAudioMode(info.audioMode);
    // The selection mirrors the bilingual setting only for a dual-mono stream and is 0 for any
    // other mode.
    m_pDataManager->setCurrAudioSel(info.audioMode == AudioDualMono ? m_pDataManager->getBilingual() : 0);
    setBilingualText(makeBilingualInfoText());
}

void ISDBtAppEngine::startBilingualUpdate()
{
    m_pAudio->startLabelWindow();
}

void ISDBtAppEngine::bilingualUpdateExpireTimerHandler()
{
    m_pAudio->endLabelWindow();
    LOG_I("[%s] m_bBilingualUpdate(%d)", __func__, m_pAudio->labelWindowOpen());
}

void ISDBtAppEngine::refreshBilingualWhileUpdatable()
{
    // The label is rebuilt only while the window opened by startBilingualUpdate is open and work
    // may act. setBilingualText is skipped when the text is unchanged.
    if (!m_pAudio->labelWindowOpen() || !mayAct(Input::Work))
        return;
    const QString text = makeBilingualInfoText();
    if (text != m_pAudio->label())
        setBilingualText(text);
}

void ISDBtAppEngine::onNotifyBilingualModeChanged(int mode)
{
    LOG_I("[%s] mode(%d)", __func__, mode);
}

void ISDBtAppEngine::clearSubtitleImage()
{
    LOG_I("[%s]", __func__);
    // The gate closes before the data is cleared, so onNotifySubtitleUpdate drops updates until
    // subtitleTimerHandler opens it again.
    m_pAudio->closeCaptionGate();
    SubtitleItem::getInstance()->clearData(0);
    emit sendSubtitleUpdate();
}

void ISDBtAppEngine::subtitleTimerHandler()
{
    m_pAudio->openCaptionGate();
    LOG_I("[%s] m_bEnableSubtitleUpdate(%d)", __func__, m_pAudio->captionsEnabled());
}

void ISDBtAppEngine::onNotifySubtitleUpdate()
{
    LOG_I("[%s] m_bEnableSubtitleUpdate(%d)", __func__, m_pAudio->captionsEnabled());
    if (!mayAct(Input::Work, __func__))
        return;
    if (!m_pAudio->captionsEnabled())
        return;
    SubtitleItem* subtitle = SubtitleItem::getInstance();
    const int currentSID = m_pDataManager->getCurrServiceID();
    LOG_I("[%s] SID(%d) currentSID(%d)", __func__, subtitle->m_nSID, currentSID);
    // Caption data left from another service is never shown; it is cleared and given the current
    // service ID instead.
    if (subtitle->m_nSID == currentSID)
        emit sendSubtitleUpdate();
    else
        subtitle->clearData(currentSID);
}
