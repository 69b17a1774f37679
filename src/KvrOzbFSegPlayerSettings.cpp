// The player wrapper's settings: audio, captions and superimpose, the
// picture (rendering, zoom, screen, delay, HDMI mode) and the 2-TS back
// search. Each passes applySetting(): posted behind the lane's calls.
#include "KvrOzbFSegPlayer_p.h"

#include "KelpAppLog.h"

#include <functional>

namespace {

// Logs the result of the engine call `name` made with `arg`: a negative one
// is a failure.
void logResult(const char* name, int arg, int r)
{
    // Zero counts as success as well as positive values; only a negative result is logged as an
    // error.
    if (r < 0)
        LOG_H_ERROR("=======> m_pPlayer->%s(%d) fail(%d).", name, arg, r);
    else
        LOG_I("=======> m_pPlayer->%s(%d) success(%d).", name, arg, r);
}

// Sets a caption or superimpose selection and starts or ends its playing: a
// selection is made before playing starts, and dropped after it ends.
void selectAndPlay(int n, const std::function<int(int)>& select, const char* selectName,
                   const std::function<int(int)>& play, const char* playName)
{
    // Only failures are logged here; a successful select or play call leaves no line, and the
    // result is not returned.
    auto call = [](const std::function<int(int)>& f, const char* name, int v) {
        const int r = f(v);
        if (r < 0)
            LOG_H_ERROR("=======> m_pPlayer->%s(%d) fail(%d).", name, v, r);
    };
    // Order matters: with n = 2 the calls run select(2) then play(1), so the selection exists
    // before playing starts; with n = 0 they run play(0) then select(0), so playing stops before
    // its selection is dropped.
    if (n != 0) {
        call(select, selectName, n);
        call(play, playName, 1);
    } else {
        call(play, playName, 0);
        call(select, selectName, 0);
    }
}

}  // namespace

void KvrOzbFSegPlayer::setAudioIndex(int index)
{
    // The index is captured by value because the lambda is posted and runs after this method has
    // returned; the lambda returns the engine's result.
    applySetting("setAudio", [index](dtv::ISDBTPlayer* engine) {
        const int r = engine->setAudio(index);
        logResult("setAudioIndex", index, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setAudioDualMono(int n)
{
    applySetting("setAudioDualMono", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setAudioDualMono(n);
        // This uses the two-argument logResult from the shared header, so the line names the call
        // and its result but not n.
        logResult("setAudioDualMono", r);
        return r;
    });
}

void KvrOzbFSegPlayer::setDualChannel(int n)
{
    applySetting("setDualChannel", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setDualChannel(n);
        logResult("setDualChannel", n, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setSubtitle(int n)
{
    applySetting("setSubtitle", [n](dtv::ISDBTPlayer* engine) {
        selectAndPlay(
            n, [engine](int v) { return engine->setSubtitle(v); }, "setSubtitle",
            [engine](int v) { return engine->playSubtitle(v); }, "playSubtitle");
        // Returns 0 whatever the select and play calls gave, so their failures reach the log only.
        return 0;
    });
}

void KvrOzbFSegPlayer::setSuperImpose(int n)
{
    applySetting("setSuperImpose", [n](dtv::ISDBTPlayer* engine) {
        selectAndPlay(
            n, [engine](int v) { return engine->setSuperImpose(v); }, "setSuperImpose",
            [engine](int v) { return engine->playSuperimpose(v); }, "playSuperimpose");
        return 0;
    });
}

EngineTicket KvrOzbFSegPlayer::setAvRender(int on, const char* name)
{
    // Both start and stop post under the name setAudioMuteOnOff; `name` is kept as a pointer, and
    // both callers pass string literals, which outlive the posted call.
    return applySetting("setAudioMuteOnOff", [this, on, name](dtv::ISDBTPlayer* engine) {
        const int mute = engine->setAudioMuteOnOff(on);
        if (mute != 0)
            LOG_H_ERROR("=======> m_pPlayer->setAudioMuteOnOff(%d) fail(%d)", on, mute);
        // The pause call is made even when the mute call failed, so both calls are always
        // attempted.
        const int pause = engine->setVideoPauseOnOff(on);
        if (pause != 0)
            LOG_H_ERROR("=======> m_pPlayer->setVideoPauseOnOff(%d) fail(%d)", on, pause);
        // The caller learns whether the engine really changed the rendering.
        const bool ok = mute == 0 && pause == 0;
        // m_bAvRenderOn changes only when both calls returned 0; after any failure it keeps its
        // earlier value, and the lambda returns 1 or 0 rather than an engine code.
        if (ok)
            m_bAvRenderOn = on != 0;
        LOG_I("=======> m_pPlayer->%s() returns %s", name, ok ? "success" : "fail");
        return ok ? 1 : 0;
    });
}

EngineTicket KvrOzbFSegPlayer::startAvRender()
{
    // startAvRender and stopAvRender differ only in the flag and the name for the log line.
    return setAvRender(1, "startAvRender");
}

EngineTicket KvrOzbFSegPlayer::stopAvRender()
{
    return setAvRender(0, "stopAvRender");
}

void KvrOzbFSegPlayer::changeZoomOnOff()
{
    applySetting("changeZoomOnOff", [](dtv::ISDBTPlayer* engine) {
        // A toggle without an argument: the result is logged as it stands, not judged as success
        // or failure.
        const int r = engine->changeZoomOnOff();
        LOG_I("=======> m_pPlayer->changeZoomOnOff returns %d ", r);
        return r;
    });
}

void KvrOzbFSegPlayer::setScreenMode(int n)
{
    applySetting("setScreenMode", [n](dtv::ISDBTPlayer* engine) {
        const int r = engine->setScreenMode(n);
        LOG_I("=======> m_pPlayer->setScreenMode(%d) returns %d ", n, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setScreenScale(int percent)
{
    applySetting("setScreenScale", [percent](dtv::ISDBTPlayer* engine) {
        const int r = engine->setScreenScale(percent);
        LOG_I("=======> m_pPlayer->setScreenScale(%d) returns %d ", percent, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setVideoDelay(int ms)
{
    applySetting("setVideoDelay", [ms](dtv::ISDBTPlayer* engine) {
        const int r = engine->setVideoDelay(ms);
        LOG_I("=======> m_pPlayer->setVideoDelay(%dms) returns %d ", ms, r);
        return r;
    });
}

void KvrOzbFSegPlayer::setHDMIMode(int mode)
{
    // The box restarts in the new mode: the engine must have it before its
    // release, so a power-off does not drop it.
    applySetting(
        "setHDMIMode",
        [mode](dtv::ISDBTPlayer* engine) {
            const int r = engine->setHDMIMode(mode);
            LOG_I("=======> m_pPlayer->setHDMIMode(%d) returns %d ", mode, r);
            return r;
        },
        true);
}

void KvrOzbFSegPlayer::setBackSearchInfo2TS(unsigned int mode, unsigned int kind)
{
    applySetting("setBackSearchInfo2TS", [this, mode, kind](dtv::ISDBTPlayer* engine) {
        const int r = engine->setBackSearchInfo2TS(mode, kind);
        // m_bBackSearchOn follows mode only on a result of exactly 0; any other result keeps its
        // earlier value.
        if (r == 0)
            m_bBackSearchOn = mode != 0;
        // Example: mode 2 with kind 0 logs (all, Relay/Affiliation); any mode above 1 is shown as
        // all.
        LOG_I("=======> m_pPlayer->setBackSearchInfo2TS(%s, %s) returns %s",
              mode == 0 ? "off" : mode == 1 ? "current" : "all", kind != 0 ? "Relay" : "Relay/Affiliation",
              r == 0 ? "success" : "error");
        return r;
    });
}

void KvrOzbFSegPlayer::clear2TsSearchResult()
{
    // Not posted through applySetting: the counters are zeroed at once on the caller's thread, and
    // no engine call is made.
    m_nRelayCount = 0;
    m_nAffiliationCount = 0;
}
