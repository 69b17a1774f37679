// Scenario text parser, the built-in default scenario and small shared helpers.
#include "BroadcastSim.h"

#include "DevRoot.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bsim {
namespace {

// Strips spaces, tabs and carriage returns from both ends. An all-blank string gives "", so
// callers can test empty() after trimming, and stripping '\r' lets CRLF lines parse like LF lines.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Decimal or 0x-hexadecimal, optionally signed, fitting an int.
bool toInt(const std::string& s, int* out) {
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    int base = 10;
    // The "0x" prefix is only taken when a character follows the '0'. "0x" alone then fails the
    // check below, because no digits remain after the prefix.
    if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    // The value builds up in a long long and is checked against INT_MAX after every digit, so it
    // cannot overflow before the check. For example, "0x1F" takes base 16 and yields 31, while
    // "-", "0x" and "12a" return false and leave *out unchanged.
    long long v = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        if (v > INT_MAX) return false;
    }
    *out = static_cast<int>(neg ? -v : v);
    return true;
}

bool toFloat(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // strtod must consume the whole string and leave errno unset, and the result must lie between
    // -1000 and 1000. "24.5" passes, but "24.5dB" fails because end stops before "dB".
    double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || v < -1000 || v > 1000) return false;
    *out = static_cast<float>(v);
    return true;
}

// "H:MM" or "HH:MM" with hours up to maxHour.
bool toClock(const std::string& s, int maxHour, int* h, int* m) {
    // Both halves go through toInt, so "7:05" gives 7 and 5. Callers pass a maxHour of 23 for
    // start times and 99 for durations, which lets a duration such as "26:00" through.
    size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    if (!toInt(s.substr(0, colon), h) || !toInt(s.substr(colon + 1), m)) return false;
    return *h >= 0 && *h <= maxHour && *m >= 0 && *m <= 59;
}

int packLanguage(const std::string& s) {
    // Packs exactly three lowercase letters into one int, first letter highest, so "por" becomes
    // ('p' << 16) | ('o' << 8) | 'r'. Any other length or character returns -1, which callers
    // treat as an error.
    if (s.size() != 3) return -1;
    int v = 0;
    for (char c : s) {
        if (c < 'a' || c > 'z') return -1;
        v = (v << 8) | c;
    }
    return v;
}

std::vector<std::string> splitBar(const std::string& s) {
    // Always returns at least one element, each trimmed. "" gives one empty string and "Portugues
    // | English" gives "Portugues" and "English", so callers can read element 0 without checking
    // the size.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '|') {
            parts.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(trim(cur));
    return parts;
}

// Splits the first `n` blank-separated words off a line; the rest (trimmed) is
// returned in *rest.
bool words(std::istringstream& in, size_t n, std::vector<std::string>* out, std::string* rest) {
    // Words come from operator>>, so each is non-empty and contains no whitespace. If there are
    // too few words the function fails, but the stream has still been consumed.
    out->clear();
    std::string w;
    while (out->size() < n && in >> w) out->push_back(w);
    if (out->size() < n) return false;
    // rest may be null when the caller wants the trailing text left in the stream, as the clock
    // line does for its three time fields.
    if (rest) {
        std::string r;
        std::getline(in, r);
        *rest = trim(r);
    }
    return true;
}

// The channels a scenario may name.
constexpr char kNotUhf[] = "not a UHF channel 13 to 52";
// Wherever this check fails, kNotUhf is appended to the error message.
bool uhf(int channel) { return channel >= kFirstUhfChannel && channel <= kLastUhfChannel; }

// Exactly one of p and t is expected to be non-null: signal lines pass a SignalPoint and timing
// lines pass Timing. Keys of the other kind find no slot and fail. A line with no pairs succeeds
// without changing anything. On failure *bad holds the offending word: "ch=60" gains the channel
// reason, and "foo=1" is returned as is.
bool parseKeyValues(std::istringstream& in, SignalPoint* p, Timing* t, std::string* bad) {
    std::string w;
    while (in >> w) {
        size_t eq = w.find('=');
        if (eq == std::string::npos) {
            *bad = w;
            return false;
        }
        std::string k = w.substr(0, eq), v = w.substr(eq + 1);
        int n = 0;
        bool ok;
        // cnr is the only float key. Every other key is parsed as an int first, even one that
        // turns out to be unknown.
        if (p && k == "cnr") {
            ok = toFloat(v, &p->cnr);
        } else {
            ok = toInt(v, &n);
            int* slot = nullptr;
            if (p) {
                if (k == "tot") slot = &p->cnrTot;
                else if (k == "oneseg") slot = &p->cnrOneSeg;
                else if (k == "b0") slot = &p->branch[0];
                else if (k == "b1") slot = &p->branch[1];
                else if (k == "b2") slot = &p->branch[2];
                else if (k == "b3") slot = &p->branch[3];
                else if (k == "errA") slot = &p->errA;
                else if (k == "totA") slot = &p->totA;
                else if (k == "errB") slot = &p->errB;
                else if (k == "totB") slot = &p->totB;
                else if (k == "2ts") slot = &p->twoTs;
                else if (k == "ch") {
                    // The channel is range-checked before slot is written, so a channel outside
                    // the band never reaches the point.
                    slot = &p->channel;
                    if (ok && !uhf(n)) {
                        *bad = w + " (" + kNotUhf + ")";
                        return false;
                    }
                }
            } else {
                if (k == "prepare") slot = &t->prepareMs;
                else if (k == "scan_step") slot = &t->scanStepMs;
                else if (k == "tune") slot = &t->tuneMs;
                else if (k == "handover") slot = &t->handoverMs;
                else if (k == "epg_refresh") slot = &t->epgRefreshMs;
                else if (k == "background") slot = &t->backgroundMs;
                // Delays stay below an hour so that a scenario cannot stall a run.
                if (ok && (n < 0 || n > 3600000)) ok = false;
            }
            // An unknown key leaves slot null, which makes the whole word fail rather than be
            // ignored.
            if (!slot) ok = false;
            // When a later pair fails, earlier pairs on the same line have already been stored.
            // parseScenario then discards the whole scenario, so those partial writes never reach
            // the caller.
            if (ok) *slot = n;
        }
        if (!ok) {
            *bad = w;
            return false;
        }
    }
    return true;
}

// Names of the calls a scenario may slow down (every method of the engine,
// its construction and "initialize", the application's name for
// setListener) or have report early.
const std::set<std::string> kSlowCallNames = {
    "create", "initialize", "prepare", "search", "searchCancel", "setChannel",
    "setChannel_ForMassProductionTestOf2Ts", "stop", "release", "setPresetMode", "startHandover",
    "startHandover2TS", "stopHandover", "stopHandover2TS", "setAudio", "setAudioDualMono",
    "setDualChannel", "setSubtitle", "playSubtitle", "setSuperImpose", "playSuperimpose",
    "setAudioMuteOnOff", "setVideoPauseOnOff", "changeZoomOnOff", "setScreenMode", "setScreenScale",
    "setVideoDelay", "setHDMIMode", "setBackSearchInfo2TS", "getChannelInfo", "getSignalStrength",
    "getSignalStrength_ForMassProductionTestOf2Ts", "getCurrentDateTime", "getApTemperature",
    "getAntenaOpenCheckPinState", "setChLogEpgDb_OpenClose", "copyLogFilesToUsb"};
// Only these calls may appear in an early line; each of them is also in kSlowCallNames.
const std::set<std::string> kEarlyCallNames = {"prepare", "search", "searchCancel", "setChannel",
                                               "startHandover", "startHandover2TS"};

// "calls NAME=MS ...": at least one pair; a name given twice keeps the last.
bool parseSlowCalls(std::istringstream& in, std::map<std::string, int>* out, std::string* bad) {
    // Pairs merge into the scenario's map, so several calls lines accumulate. A bare calls line
    // returns false with *bad still empty, which gives the message "bad calls ".
    std::string w;
    bool any = false;
    while (in >> w) {
        const size_t eq = w.find('=');
        int ms = 0;
        if (eq == std::string::npos || !kSlowCallNames.count(w.substr(0, eq)) ||
            !toInt(w.substr(eq + 1), &ms) || ms < 0 || ms > 3600000) {
            *bad = w;
            return false;
        }
        (*out)[w.substr(0, eq)] = ms;
        any = true;
    }
    return any;
}

bool parseEarlyCalls(std::istringstream& in, std::set<std::string>* out, std::string* bad) {
    // The rules match those for calls lines: a name outside kEarlyCallNames fails, repeated names
    // collapse in the set, and a line with no names fails.
    std::string w;
    bool any = false;
    while (in >> w) {
        if (!kEarlyCallNames.count(w)) {
            *bad = w;
            return false;
        }
        out->insert(w);
        any = true;
    }
    return any;
}

// The tune's events a `late` line may delay.
const std::set<int> kLateEventCodes = {48, 6, 10};

// "late EVENT=MS ...": at least one pair; an event given twice keeps the last.
bool parseLateEvents(std::istringstream& in, std::map<int, int>* out, std::string* bad) {
    std::string w;
    bool any = false;
    while (in >> w) {
        const size_t eq = w.find('=');
        // An event code must be an int found in kLateEventCodes and may be written in hex, as
        // toInt allows. Delays share the 0 to 3600000 ms bound used for the other delays.
        int code = 0, ms = 0;
        if (eq == std::string::npos || !toInt(w.substr(0, eq), &code) || !kLateEventCodes.count(code) ||
            !toInt(w.substr(eq + 1), &ms) || ms < 0 || ms > 3600000) {
            *bad = w;
            return false;
        }
        (*out)[code] = ms;
        any = true;
    }
    return any;
}

// "antenna_short FROM [TO]": ms after the prepared event, below an hour,
// TO after FROM, and after the end of the short before it.
bool parseAntennaShort(std::istringstream& in, const std::vector<AntennaShort>& before,
                       AntennaShort* out, std::string* why) {
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    // TO is optional; when it is absent, out->toMs keeps the value the caller's AntennaShort
    // already held.
    if (w.empty() || w.size() > 2 || !toInt(w[0], &out->fromMs) || out->fromMs < 0 ||
        out->fromMs > 3600000 || (w.size() == 2 && (!toInt(w[1], &out->toMs) || out->toMs > 3600000))) {
        *why = "bad antenna_short";
        return false;
    }
    if (w.size() == 2 && out->toMs <= out->fromMs) {
        *why = "antenna_short must end after it starts";
        return false;
    }
    // Shorts must come in time order without overlap. A new FROM may equal the previous TO but not
    // come before it, and a previous short with a negative toMs blocks any later one. For example,
    // after "antenna_short 100 500", "antenna_short 500" is accepted but "antenna_short 400 900"
    // is not.
    if (!before.empty() && (before.back().toMs < 0 || before.back().toMs > out->fromMs)) {
        *why = "antenna_short must start after the short before it has ended";
        return false;
    }
    return true;
}

// "video_error AT TYPE [COUNT [EVERY]]": ms after the tune below an hour, a
// type the engine's event carries, 1 to 1000 errors.
bool parseVideoErrors(std::istringstream& in, VideoErrors* out) {
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    if (w.size() < 2 || w.size() > 4) return false;
    // Words map to fields by position, so an omitted COUNT or EVERY keeps the value out already
    // held. The range checks below apply to those fields either way.
    int* fields[] = {&out->atMs, &out->type, &out->count, &out->everyMs};
    for (size_t i = 0; i < w.size(); ++i)
        if (!toInt(w[i], fields[i])) return false;
    return out->atMs >= 0 && out->atMs <= 3600000 && out->type >= 0 && out->type <= 0xFFFF &&
           out->count >= 1 && out->count <= 1000 && out->everyMs >= 0 && out->everyMs <= 3600000;
}

}  // namespace

bool parseScenario(const std::string& text, Scenario* out, std::string* error) {
    // The scenario is built in a local and copied to *out only after every line has parsed. On any
    // error *out is left untouched, and *error, when given, names the failing line as "line N:
    // message".
    Scenario sc;
    sc.stations.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    auto err = [&](const std::string& msg) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNo;
        // Everything after '#' is dropped, so no name or text in a scenario can contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        std::vector<std::string> w;
        std::string rest;
        // Nesting follows position, not indentation. logo, relay and service lines attach to the
        // most recent station, and audiomode, audio and event lines attach to that station's most
        // recent service; both pointers are recomputed for every line. An audio line straight
        // after a station line therefore fails, because the new station has no service yet.
        Station* st = sc.stations.empty() ? nullptr : &sc.stations.back();
        Service* sv = st && !st->services.empty() ? &st->services.back() : nullptr;
        if (key == "clock") {
            // clock takes either "system" alone or a number followed by hour, minute and second,
            // e.g. "clock 60000 12 30 0". Words after "system" send the line down the numeric
            // path, where toInt("system") fails.
            if (!words(in, 1, &w, &rest)) return err("clock needs 'system' or a time");
            if (w[0] == "system" && rest.empty()) {
                sc.clockFromSystem = true;
                continue;
            }
            std::istringstream r(rest);
            std::vector<std::string> t;
            if (!toInt(w[0], &sc.clockMJD) || sc.clockMJD < 15079 || sc.clockMJD > 99999 ||
                !words(r, 3, &t, nullptr) || !toInt(t[0], &sc.clockHour) ||
                !toInt(t[1], &sc.clockMinute) || !toInt(t[2], &sc.clockSecond) ||
                sc.clockHour < 0 || sc.clockHour > 23 || sc.clockMinute < 0 ||
                sc.clockMinute > 59 || sc.clockSecond < 0 || sc.clockSecond > 59)
                return err("bad clock");
            sc.clockFromSystem = false;
        } else if (key == "timing") {
            std::string bad;
            // Timing keys may be spread over several timing lines; each line overwrites only the
            // keys it names.
            if (!parseKeyValues(in, nullptr, &sc.timing, &bad)) return err("bad timing " + bad);
        } else if (key == "temperature" || key == "antenna_pin") {
            int v;
            if (!words(in, 1, &w, &rest) || !rest.empty() || !toInt(w[0], &v))
                return err("bad " + key);
            (key == "temperature" ? sc.temperature : sc.antennaPin) = v;
        } else if (key == "station") {
            Station s;
            // The name is the trimmed rest of the line and may contain spaces. For example,
            // "station 24 0x7f20 Rede Horizonte" gives channel 24, network 0x7f20 and the name
            // "Rede Horizonte".
            if (!words(in, 2, &w, &s.name) || !toInt(w[0], &s.channel) ||
                !toInt(w[1], &s.networkID) || s.networkID < 0 || s.networkID > 0xFFFF)
                return err("bad station");
            if (!uhf(s.channel)) return err("station channel " + w[0] + ": " + kNotUhf);
            // Each station needs its own channel. Only the stations' main channels are compared
            // here; relay channels are not.
            for (const Station& o : sc.stations)
                if (o.channel == s.channel) return err("channel used twice");
            sc.stations.push_back(s);
        } else if (key == "logo") {
            if (!st) return err("logo outside a station");
            if (!words(in, 2, &w, &rest) || !rest.empty() || !toInt(w[0], &st->logoWidth) ||
                !toInt(w[1], &st->logoHeight) || st->logoWidth < 0 || st->logoHeight < 0 ||
                st->logoWidth > 1024 || st->logoHeight > 1024)
                return err("bad logo");
        } else if (key == "relay") {
            if (!st) return err("relay outside a station");
            std::string aff;
            // The affiliate count after the relay channel is optional, but when present it must be
            // a non-negative int.
            if (!words(in, 1, &w, &aff) || !toInt(w[0], &st->relayChannel) ||
                (!aff.empty() && (!toInt(aff, &st->affiliates) || st->affiliates < 0)))
                return err("bad relay");
            if (!uhf(st->relayChannel)) return err("relay channel " + w[0] + ": " + kNotUhf);
        } else if (key == "service") {
            if (!st) return err("service outside a station");
            Service s;
            int* ints[] = {&s.serviceID, &s.remoconID, &s.threeDigit, &s.audioPID, &s.videoPID,
                           &s.pmtPID};
            // The fields are the type, then six ints in the order of ints[], each from 0 to
            // 0xFFFF, then the name. For example, "service fseg 0xe100 1 11 0x111 0x112 0x101 TV
            // Aurora HD" sets serviceID 0xe100, remoconID 1, threeDigit 11 and the three PIDs in
            // order.
            if (!words(in, 7, &w, &s.name)) return err("service needs 7 fields and a name");
            if (w[0] == "fseg") s.segType = 0;
            else if (w[0] == "1seg") s.segType = 1;
            else return err("service type must be fseg or 1seg");
            for (int i = 0; i < 6; ++i)
                if (!toInt(w[i + 1], ints[i]) || *ints[i] < 0 || *ints[i] > 0xFFFF)
                    return err("bad service field " + w[i + 1]);
            st->services.push_back(s);
        } else if (key == "audiomode") {
            if (!sv) return err("audiomode outside a service");
            if (!words(in, 1, &w, &rest) || !rest.empty() || !toInt(w[0], &sv->audioMode))
                return err("bad audiomode");
        } else if (key == "audio") {
            if (!sv) return err("audio outside a service");
            if (sv->audio.size() >= 3) return err("at most three audio components");
            AudioComponent a;
            if (!words(in, 2, &w, &rest)) return err("audio needs two languages");
            a.mainCode = packLanguage(w[0]);
            // A "-" for the second language stores 0. packLanguage never returns 0 (three letters
            // always give a large positive value), so 0 stands apart from every real code.
            a.subCode = w[1] == "-" ? 0 : packLanguage(w[1]);
            if (a.mainCode < 0 || a.subCode < 0) return err("languages are three small letters");
            std::vector<std::string> texts = splitBar(rest);
            if (texts.size() > 2) return err("audio has two texts");
            a.mainText = texts[0];
            if (texts.size() > 1) a.subText = texts[1];
            sv->audio.push_back(a);
        } else if (key == "event") {
            if (!sv) return err("event outside a service");
            GuideEventSpec e;
            if (!words(in, 3, &w, &rest)) return err("event needs day, start and duration");
            // A leading '+' sets relativeDay, and the day after it is limited to 30, so "+2" gives
            // day 2. Without the '+', the day must lie between 15079 and 99999, the same bounds as
            // the clock's number.
            e.relativeDay = w[0][0] == '+';
            if (!toInt(e.relativeDay ? w[0].substr(1) : w[0], &e.day) || e.day < 0 ||
                (e.relativeDay ? e.day > 30 : (e.day < 15079 || e.day > 99999)))
                return err("bad event day");
            if (!toClock(w[1], 23, &e.hour, &e.minute) ||
                !toClock(w[2], 99, &e.durationHours, &e.durationMinutes))
                return err("bad event time");
            std::vector<std::string> texts = splitBar(rest);
            // Up to four bar-separated texts fill name, text, extItem and extText in that order.
            // Any not given keep the values a new GuideEventSpec starts with.
            if (texts.size() > 4) return err("event has at most four texts");
            std::string* dst[] = {&e.name, &e.text, &e.extItem, &e.extText};
            for (size_t i = 0; i < texts.size(); ++i) *dst[i] = texts[i];
            sv->events.push_back(e);
        } else if (key == "signal") {
            SignalPoint p;
            std::string bad;
            // The time comes first, then key=value pairs read by parseKeyValues with a
            // SignalPoint, so timing keys are rejected on this line.
            if (!words(in, 1, &w, &rest) || !toInt(w[0], &p.atMs) || p.atMs < 0)
                return err("bad signal time");
            std::istringstream r(rest);
            if (!parseKeyValues(r, &p, nullptr, &bad)) return err("bad signal value " + bad);
            // Points with the same channel value must have strictly rising atMs, which lets
            // signalAt take the last match as the latest. Points on different channels may be
            // interleaved.
            for (const SignalPoint& o : sc.signal)
                if (o.channel == p.channel && o.atMs >= p.atMs)
                    return err("signal points must rise in time");
            sc.signal.push_back(p);
        } else if (key == "calls") {
            std::string bad;
            if (!parseSlowCalls(in, &sc.slowCalls, &bad)) return err("bad calls " + bad);
        } else if (key == "early") {
            std::string bad;
            if (!parseEarlyCalls(in, &sc.earlyCalls, &bad)) return err("bad early " + bad);
        } else if (key == "late") {
            std::string bad;
            if (!parseLateEvents(in, &sc.lateEvents, &bad)) return err("bad late " + bad);
        } else if (key == "antenna_short") {
            AntennaShort a;
            std::string why;
            // The shorts parsed so far are passed in so the new one can be checked against the
            // last of them.
            if (!parseAntennaShort(in, sc.antennaShorts, &a, &why)) return err(why);
            sc.antennaShorts.push_back(a);
        } else if (key == "video_error") {
            VideoErrors v;
            if (!parseVideoErrors(in, &v)) return err("bad video_error");
            sc.videoErrors.push_back(v);
        } else {
            return err("unknown directive " + key);
        }
    }
    *out = sc;
    return true;
}

bool loadScenarioFile(const std::string& path, Scenario* out, std::string* error) {
    // Binary mode passes the bytes through unchanged; trim later strips the '\r' from any CRLF
    // line.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream all;
    // The whole file is read into one string and parsed as text, so the line numbers in errors
    // count the file's own lines.
    all << f.rdbuf();
    return parseScenario(all.str(), out, error);
}

// If any point names this channel, only that channel's points are searched; otherwise points with
// channel 0 serve every channel. Among the matches, the last one with atMs <= ms wins. For
// example, channel-0 points at 0 and 5000, with none for channel 20, give the 0 point up to ms
// 4999 and the 5000 point from then on. A null return means no point has started yet.
const SignalPoint* signalAt(const Scenario& scenario, int channel, long long ms) {
    bool own = false;
    for (const SignalPoint& s : scenario.signal) own = own || s.channel == channel;
    const SignalPoint* p = nullptr;
    for (const SignalPoint& s : scenario.signal)
        if (s.channel == (own ? channel : 0) && s.atMs <= ms) p = &s;
    return p;
}

Scenario defaultScenario() {
    static const char* kText = R"(
# Four stations around one city; one of them is relayed on a second channel.
clock system
timing prepare=300 scan_step=40 tune=150 handover=800 epg_refresh=30000
station 20 0x7f10 TV Aurora
  logo 60 36
  relay 34 1
  service fseg 0xe100 1 11 0x111 0x112 0x101 TV Aurora HD
    audio por - Portugues
  service 1seg 0xe118 1 19 0x181 0x182 0x1fc8 TV Aurora 1Seg
station 24 0x7f20 Rede Horizonte
  logo 60 36
  service fseg 0xe200 4 41 0x211 0x212 0x201 Horizonte HD
    audio por - Portugues
    audio eng - English
  service fseg 0xe201 4 42 0x221 0x222 0x202 Horizonte Noticias
  service 1seg 0xe218 4 49 0x281 0x282 0x1fc8 Horizonte 1Seg
station 27 0x7f30 Canal Vale
  logo 48 32
  service fseg 0xe300 5 51 0x311 0x312 0x301 Canal Vale
    audiomode 2
    audio por eng Portugues | English
  service 1seg 0xe318 5 59 0x381 0x382 0x1fc9 Canal Vale 1Seg
station 32 0x7f40 TV Educativa
  logo 64 36
  service fseg 0xe400 9 91 0x411 0x412 0x401 TV Educativa
  service 1seg 0xe418 9 99 0x481 0x482 0x1fc8 Educativa 1Seg
signal 0 cnr=24.5 tot=2450 oneseg=2610 b0=2440 b1=2390 b2=2510 b3=2470 errA=0 totA=1000 errB=0 totB=1000
)";
    Scenario sc;
    std::string error;
    parseScenario(kText, &sc, &error);
    // Three days of programmes for every service, starting at midnight of the
    // clock's date, so that something is on air whenever the program runs.
    static const char* kShows[] = {"Jornal da Manha", "Desenhos", "Culinaria", "Esporte Total",
                                   "Novela das Seis", "Jornal Nacional", "Filme da Noite",
                                   "Documentario", "Musica ao Vivo", "Previsao do Tempo"};
    // salt grows by one per service and shifts both slot lengths and show names, so neighbouring
    // services do not share a schedule.
    int salt = 0;
    for (Station& st : sc.stations)
        for (Service& sv : st.services) {
            ++salt;
            for (int day = 0; day < 3; ++day) {
                int minute = 0, n = 0;
                while (minute < 24 * 60) {
                    GuideEventSpec e;
                    e.day = day;
                    e.hour = minute / 60;
                    e.minute = minute % 60;
                    // Slots are 30 or 60 minutes long. For the first service (salt 1), n = 0, 1, 2
                    // give 60, 60 and 30. Every length is a multiple of 30, so each day ends
                    // exactly at minute 1440 with no slot crossing midnight.
                    int len = ((n + salt) % 3 == 0) ? 30 : 60;
                    e.durationHours = len / 60;
                    e.durationMinutes = len % 60;
                    // Names rotate through the ten shows, offset by salt and day, so the same slot
                    // differs from one day to the next.
                    e.name = kShows[(n + salt + day) % 10];
                    e.text = e.name + " - " + sv.name;
                    e.extItem = "Elenco";
                    e.extText = "Apresentacao da equipe de " + st.name;
                    sv.events.push_back(e);
                    minute += len;
                    ++n;
                }
            }
        }
    return sc;
}

uint32_t logoPixel(int networkID, int x, int y) {
    // A diagonal colour ramp keyed by the network, fully opaque: B, G, R, A
    // from the lowest byte up.
    uint32_t b = static_cast<uint32_t>((networkID * 37 + x * 5) & 0xFF);
    // Example: networkID 1 at (0, 0) gives b 37, g 11 and r 1, so the pixel is 0xFF010B25.
    uint32_t g = static_cast<uint32_t>((networkID * 11 + y * 7) & 0xFF);
    uint32_t r = static_cast<uint32_t>((networkID + x + y) & 0xFF);
    return b | (g << 8) | (r << 16) | (0xFFu << 24);
}

// Frequencies rise by 6000 kHz per index: index 0 gives 473143 and index 1 gives 479143.
int channelFrequencyKHz(int index) { return 473143 + 6000 * index; }

std::string channelDirectory() {
    const char* env = std::getenv("OZB_DATA_PATH");
    // A non-empty OZB_DATA_PATH replaces the devroot path; an unset or empty value falls through
    // to it.
    if (env && *env) return env;
    return devroot::path("/opt/data/kvrozb_data");
}

std::string guideDirectory() { return devroot::path("/ramdisk/kvrozb_data"); }
std::string captionDevicePath() { return devroot::path("/dev/ccfb"); }
std::string pmapPath() { return devroot::path("/proc/pmap"); }

}  // namespace bsim
