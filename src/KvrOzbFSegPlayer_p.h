#pragma once
// What the player wrapper's own files share, and no other file includes:
// the door's templates (every engine call passes them), the log line of a
// call's result, and the outputs of the engine's channel information.
#include "KvrOzbFSegPlayer.h"

#include "ISDBTPlayer.h"
#include "KelpAppLog.h"

#include <cstring>
#include <utility>

constexpr int kLogoBufferBytes = 32768;

inline const char* boolText(bool b)
{
    return b ? "true" : "false";
}
constexpr int kTextUnits = 256;
constexpr int kAudioTextUnits = 33;

// The 47 outputs of the engine's channel information, zeroed before a call.
struct ChannelInfoOut {
    int networkID, o2, o3, o4;
    unsigned short o5[kTextUnits];
    int o6, totalAudioPID, o8, o9, audioMode, o11;
    struct Audio {
        int main, sub;
        unsigned short mainText[kAudioTextUnits];
        unsigned int mainLen;
        unsigned short subText[kAudioTextUnits];
        unsigned int subLen;
    } audio[3];
    int o30, o31, o32;
    int startDate, startHour, startMinute, startSecond;
    int o37, o38, o39;
    unsigned short programName[kTextUnits];
    int programNameLen;
    int logoWidth, logoHeight;
    unsigned char logo[kLogoBufferBytes];
    unsigned short o45[kTextUnits];
    int o46, o47;
};

inline int callChannelInfo(dtv::ISDBTPlayer* p, int channelNumber, int serviceID, ChannelInfoOut* o)
{
    memset(o, 0, sizeof *o);
    ChannelInfoOut::Audio* a = o->audio;
    return p->getChannelInfo(channelNumber, serviceID, &o->networkID, &o->o2, &o->o3, &o->o4, o->o5,
                             &o->o6, &o->totalAudioPID, &o->o8, &o->o9, &o->audioMode, &o->o11,
                             &a[0].main, &a[0].sub, a[0].mainText, &a[0].mainLen, a[0].subText,
                             &a[0].subLen, &a[1].main, &a[1].sub, a[1].mainText, &a[1].mainLen,
                             a[1].subText, &a[1].subLen, &a[2].main, &a[2].sub, a[2].mainText,
                             &a[2].mainLen, a[2].subText, &a[2].subLen, &o->o30, &o->o31, &o->o32,
                             &o->startDate, &o->startHour, &o->startMinute, &o->startSecond,
                             &o->o37, &o->o38, &o->o39, o->programName, &o->programNameLen,
                             &o->logoWidth, &o->logoHeight, o->logo, o->o45, &o->o46, &o->o47);
}

// Logs the result of the engine call `name`: a negative one is a failure.
inline void logResult(const char* name, int r)
{
    if (r < 0)
        LOG_H_ERROR("=======> m_pPlayer->%s fail(%d).", name, r);
    else
        LOG_I("=======> m_pPlayer->%s success(%d).", name, r);
}

template <typename R, typename F>
R KvrOzbFSegPlayer::callEngine(const char* name, R refused, F&& call, EngineCall::Phase phase)
{
    dtv::ISDBTPlayer* engine = enterCall(name, true, nullptr, phase);
    if (engine == nullptr)
        return refused;
    // No lock is held here: the engine may take its time and report from
    // within the call.
    const R r = call(engine);
    leaveCall();
    return r;
}

template <typename R, typename F>
R KvrOzbFSegPlayer::callEngineNow(const char* name, R refused, R busy, F&& call)
{
    Refusal why = Refusal::None;
    dtv::ISDBTPlayer* engine = enterCall(name, onCallLanes(), &why);
    if (engine == nullptr)
        return why == Refusal::Busy ? busy : refused;
    const R r = call(engine);
    leaveCall();
    return r;
}

template <typename R, typename F>
R KvrOzbFSegPlayer::query(const char* name, R refused, R busy, F&& call)
{
    // A cancel inside the engine on its own lane keeps the door shut as well.
    if (!onCallLanes() && engineBusy()) {
        LOG_W("=======> m_pPlayer->%s refused: the player is busy", name);
        return busy;
    }
    // Checked and entered in one step at the door: a call that enters
    // between (a creation the job thread posted) refuses this one instead
    // of keeping it waiting.
    return callEngineNow(name, refused, busy, std::forward<F>(call));
}
