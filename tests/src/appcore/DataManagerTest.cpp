// Settings store: load corrections, setter kinds, write-through, the misc
// record, mixer, reset, remote-ID maps and the live status. Every case runs in
// a process of its own because the store loads settings.ini once.

#include "AppCoreTestUtil.h"
#include "ISDBtDataManager.h"
#include "ISDBtUtil.h"
#include "ShellGate.h"
#include "ShellWorker.h"
#include "StdoutCapture.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using appcore_test::commandsRun;
using appcore_test::countOf;
using appcore_test::iniValue;
using holvik_test::claimProcessSingletons;
using holvik_test::readFile;
using holvik_test::StdoutCapture;
using holvik_test::TestDevRoot;
using holvik_test::writeFile;

namespace {

// These are paths as the program sees them; root.path places each one under the test's development
// root.
const char kSettings[] = "/home/root/isdbt/settings.ini";
// The MiscRecord tests write a plain file at this path to stand for the partition.
const char kMisc[] = "/dev/disk/by-partlabel/misc";

// A development root with `ini` (lines of the [General] section) as settings.ini.
struct Fixture
{
    // An empty ini writes no settings.ini, which the missing-file test relies on. Otherwise the
    // lines go under a "[General]" header.
    explicit Fixture(const std::string& ini = std::string())
    {
        claimProcessSingletons();
        if (!ini.empty())
            writeFile(root.path(kSettings), "[General]\n" + ini);
    }
    ISDBtDataManager* load()
    {
        // The first getInstance loads settings.ini. Waiting for its posted commands and then
        // clearing them means each test counts only what its own steps cause.
        ISDBtDataManager* d = ISDBtDataManager::getInstance();
        commandsRun(root);
        root.clearRecordedCommands();
        return d;
    }
    // The file once the writes posted to the shell worker have run.
    std::optional<std::string> fileValue(const std::string& key) const
    {
        // The file is read directly rather than through the store's memory, so the result shows
        // only what reached the disk.
        EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
        return iniValue(root.path(kSettings), key);
    }
    // Counts "sync" lines among all commands recorded since the last clear, after the worker is
    // idle.
    int syncs() const { return countOf(commandsRun(root), "sync"); }

    // Members are built before the constructor body runs, so root.path is ready when the body
    // writes settings.ini.
    TestDevRoot root;
};

// ---- load corrections -------------------------------------------------------

struct LoadCase
{
    const char* name;
    const char* stored;             // the line in settings.ini
    // Reads the loaded value as an int, so one table covers ints and bools (bools read as 0 or 1).
    std::function<int(ISDBtDataManager*)> read;
    int expected;                   // value in memory after loading
    // The key looked up in the file after saveUnsavedData.
    const char* key;
    const char* fileAfterFlush;     // the key's text once the pending writes are flushed
};

class LoadCorrection : public ::testing::TestWithParam<LoadCase>
{
};

// Two outcomes are checked separately: the value in memory after loading, and the text left in the
// file after a flush. For example, segMode=2 loads as 4 and the file becomes "4", while
// audioLevel=25 loads as 15 but the file keeps "25".
TEST_P(LoadCorrection, CorrectsOnlyWhatTheRuleNames)
{
    const LoadCase& c = GetParam();
    Fixture f(std::string(c.stored) + "\n");
    ISDBtDataManager* d = f.load();
    EXPECT_EQ(c.read(d), c.expected);
    // Flushes pending writes, so any write-back made at load is in the file before it is read.
    d->saveUnsavedData();
    // "<absent>" marks a key the file does not hold, distinct from any stored text.
    EXPECT_EQ(f.fileValue(c.key).value_or("<absent>"), c.fileAfterFlush);
}

const auto segMode = [](ISDBtDataManager* d) { return d->m_nSegMode; };
const auto audioLevel = [](ISDBtDataManager* d) { return d->m_nAudioLevel; };
const auto powerOn = [](ISDBtDataManager* d) { return d->m_bPowerOn ? 1 : 0; };
const auto avRender = [](ISDBtDataManager* d) { return d->m_bAvRenderOn ? 1 : 0; };
const auto initialized = [](ISDBtDataManager* d) { return d->m_bInitialized ? 1 : 0; };
const auto scanType = [](ISDBtDataManager* d) { return d->m_nScanType; };
// The member behind a Qt property of the store.
std::function<int(ISDBtDataManager*)> member(const char* property)
{
    // QVariant::toInt gives 0 for a property the store lacks, so a misspelled name reads as 0.
    return [property](ISDBtDataManager* d) { return d->property(property).toInt(); };
}

// The beyond-int numbers are picked so that cutting to 32 bits would give a different valid value.
// For example, 4294967296 cut gives 0 for mode, whose default is 1; 4294967297 gives 1 for
// scanType, whose default is 0; 4294967326 gives 30 for stationSearchTime, whose default is 60. A
// case passes only if the store takes the default. powerOn=0 and avRenderOn=0 are forced to 1 and
// written back. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadCorrection,
    ::testing::Values(
        LoadCase{"segMode0", "segMode=0", segMode, 4, "segMode", "4"},
        LoadCase{"segMode2", "segMode=2", segMode, 4, "segMode", "4"},
        LoadCase{"segMode7", "segMode=7", segMode, 4, "segMode", "4"},
        LoadCase{"segModeText", "segMode=abc", segMode, 4, "segMode", "4"},
        LoadCase{"segMode3", "segMode=3", segMode, 3, "segMode", "3"},
        LoadCase{"segMode1", "segMode=1", segMode, 1, "segMode", "1"},
        LoadCase{"audioLevel25", "audioLevel=25", audioLevel, 15, "audioLevel", "25"},
        LoadCase{"audioLevelMinus1", "audioLevel=-1", audioLevel, 15, "audioLevel", "-1"},
        LoadCase{"audioLevel20", "audioLevel=20", audioLevel, 20, "audioLevel", "20"},
        LoadCase{"powerOn0", "powerOn=0", powerOn, 1, "powerOn", "1"},
        LoadCase{"avRenderOn0", "avRenderOn=0", avRender, 1, "avRenderOn", "1"},
        // A bool is true only for 1, and a range is not checked at load.
        LoadCase{"initialized2", "initialized=2", initialized, 0, "initialized", "2"},
        LoadCase{"scanType9", "scanType=9", scanType, 9, "scanType", "9"},
        // A number an int cannot hold is outside every range: a key with a
        // range or a load rule takes its default (the file keeps the text,
        // but for segMode's write-back), never the number cut to 32 bits.
        LoadCase{"audioLevelBeyondInt", "audioLevel=4294967296", audioLevel, 15, "audioLevel", "4294967296"},
        LoadCase{"audioLevelBeyond64Bits", "audioLevel=-99999999999999999999", audioLevel, 15, "audioLevel",
                 "-99999999999999999999"},
        LoadCase{"segModeBeyondInt", "segMode=4294967297", segMode, 4, "segMode", "4"},
        LoadCase{"initializedBeyondInt", "initialized=4294967297", initialized, 0, "initialized", "4294967297"},
        LoadCase{"modeBeyondInt", "mode=4294967296", member("nMode"), 1, "mode", "4294967296"},
        LoadCase{"scanTypeBeyondInt", "scanType=4294967297", scanType, 0, "scanType", "4294967297"},
        LoadCase{"showChannelInfoBeyondInt", "showChannelInfo=4294967298", member("nShowChannelInfo"), 0,
                 "showChannelInfo", "4294967298"},
        LoadCase{"stationSearchTypeBeyondInt", "stationSearchType=-4294967295", member("nStationSearchType"), 0,
                 "stationSearchType", "-4294967295"},
        LoadCase{"stationSearchTimeBeyondInt", "stationSearchTime=4294967326", member("nStationSearchTime"), 60,
                 "stationSearchTime", "4294967326"},
        LoadCase{"subtitleBeyondInt", "subtitle=4294967297", member("nSubtitle"), 0, "subtitle", "4294967297"},
        LoadCase{"superImposeBeyondInt", "superImpose=4294967298", member("nSuperImpose"), 0, "superImpose",
                 "4294967298"},
        LoadCase{"bilingualBeyondInt", "bilingual=4294967297", member("nBilingual"), 0, "bilingual", "4294967297"},
        LoadCase{"showTimeBeyondInt", "showTime=4294967298", member("nShowTime"), 0, "showTime", "4294967298"},
        LoadCase{"screenRatioBeyondInt", "screenRatio=4294967297", member("nScreenRatio"), 0, "screenRatio",
                 "4294967297"},
        LoadCase{"backgroundSearchBeyondInt", "backgroundSearch=4294967296", member("nBackgroundSearch"), 2,
                 "backgroundSearch", "4294967296"},
        LoadCase{"eventRelayBeyondInt", "EventRelay=4294967296", member("nEventRelay"), 1, "EventRelay",
                 "4294967296"},
        // An int outside the range stays as read, and so does Qt's 0 for
        // text that is no number.
        LoadCase{"modeOutOfRange", "mode=7", member("nMode"), 7, "mode", "7"},
        LoadCase{"stationSearchTime121", "stationSearchTime=121", member("nStationSearchTime"), 121,
                 "stationSearchTime", "121"},
        LoadCase{"audioLevelText", "audioLevel=loud", audioLevel, 0, "audioLevel", "loud"}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST(SettingsStore, MissingFileLoadsTheDefaultsAndSetsTheMixer)
{
    Fixture f;
    // Nor are there version files (the setup gives a root a board's).
    std::filesystem::remove(f.root.path("/etc/.version"));
    std::filesystem::remove(f.root.path("/home/root/micom_ver.ini"));
    // Calls getInstance directly rather than f.load(), so the commands posted at start-up stay
    // recorded for the mixer check at the end.
    ISDBtDataManager* d = ISDBtDataManager::getInstance();
    EXPECT_TRUE(d->m_bPowerOn);
    EXPECT_TRUE(d->m_bAvRenderOn);
    EXPECT_FALSE(d->m_bInitialized);
    EXPECT_EQ(d->m_nStartPower, 0);
    EXPECT_EQ(d->m_nMode, 1);
    EXPECT_EQ(d->m_nSegMode, 4);
    EXPECT_EQ(d->m_nStationSearchTime, 60);
    EXPECT_EQ(d->m_nAudioLevel, 15);
    EXPECT_EQ(d->m_nScreenScale, 100);
    EXPECT_EQ(d->m_nHDMIMode, 1);
    EXPECT_EQ(d->m_nBackgroundSearch, 2);
    EXPECT_EQ(d->m_nEventRelay, 1);
    EXPECT_EQ(d->fullSegID, -1);
    EXPECT_EQ(d->oneSegID, -1);
    EXPECT_EQ(d->m_nCurrStationIndex, -1);
    EXPECT_EQ(d->m_nCurrRemoconIdCount, 1);
    EXPECT_EQ(d->m_sSwVer, "N/A");
    EXPECT_EQ(d->m_sMicomVer, "N/A");
    EXPECT_EQ(d->m_sChrontelVer, "N/A") << "no HDMI transmitter below a development root";
    // The loaded volume (step 15) goes to the mixer, through the stand-in only.
    EXPECT_EQ(countOf(commandsRun(f.root), "amixer sset kvrvol 230"), 1);
}

// ---- setters ----------------------------------------------------------------

enum Kind { V, P, R, M };

// Only kind M is treated differently in the Setter test: its change never reaches the file. Kinds
// V, P and R must reach settings.ini with exactly one sync. The V cases are the ones that list
// refused values.
struct SetterCase
{
    const char* name;
    Kind kind;
    const char* key;
    const char* signal;  // SIGNAL() text
    // Takes the value as an int; the bool setters pass any nonzero value as true.
    std::function<void(ISDBtDataManager*, int)> set;
    std::function<int(ISDBtDataManager*)> get;
    int newValue;
    // Values the setter must refuse, each with a highlighted log line and no change.
    std::vector<int> invalid;
};

class Setter : public ::testing::TestWithParam<SetterCase>
{
};

TEST_P(Setter, ChangesOnceAndWritesThroughAsItsKindSays)
{
    const SetterCase& c = GetParam();
    Fixture f;
    ISDBtDataManager* d = f.load();
    const int before = c.get(d);
    // newValue must differ from the loaded default, or the single-signal check below would prove
    // nothing.
    ASSERT_NE(before, c.newValue);
    // The spy connects by SIGNAL() text, so isValid fails when the store has no signal of that
    // name and argument type.
    QSignalSpy spy(d, c.signal);
    ASSERT_TRUE(spy.isValid()) << c.signal;

    for (int bad : c.invalid) {
        // Stdout is captured per refused value, because the store logs each refusal there.
        StdoutCapture out;
        c.set(d, bad);
        const std::string text = out.take();
        // For example, setMode given -1 must print "[setMode] value is invalid -1".
        const std::string line = std::string("[") + c.name + "] value is invalid " + std::to_string(bad);
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_NE(text.find("[H]"), std::string::npos) << "a refused value is highlighted";
    }
    // After all refusals, the value is unchanged, no signal was sent and nothing was synced.
    EXPECT_EQ(c.get(d), before);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.syncs(), 0);

    c.set(d, c.newValue);
    EXPECT_EQ(c.get(d), c.newValue);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), c.newValue);
    // A persisted change is on disk before the setter returns; a memory-only
    // one never reaches the file.
    if (c.kind == M) {
        // Flushing first means the key's absence shows it was never queued, not merely not yet
        // written.
        d->saveUnsavedData();
        EXPECT_FALSE(f.fileValue(c.key).has_value());
        EXPECT_EQ(f.syncs(), 0);
    } else {
        // No flush is called here, so the value must already be in the file once the worker is
        // idle.
        EXPECT_EQ(f.fileValue(c.key).value_or("<absent>"), std::to_string(c.newValue));
        EXPECT_EQ(f.syncs(), 1);
    }

    // The same value again does nothing at all.
    c.set(d, c.newValue);
    // Still one signal and, for persisted kinds, still one sync: a repeated value is not written
    // again.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.syncs(), c.kind == M ? 0 : 1);
}

// Expands to two lambdas that fill both the set and get fields of a SetterCase in one argument
// slot.
#define INT_SETTER(fn, member) \
    [](ISDBtDataManager* d, int v) { d->fn(v); }, [](ISDBtDataManager* d) { return d->member; }
// Maps the int to a bool on the way in and back to 0 or 1 on the way out, so newValue 0 or 1
// compares as an int.
#define BOOL_SETTER(fn, member) \
    [](ISDBtDataManager* d, int v) { d->fn(v != 0); }, [](ISDBtDataManager* d) { return d->member ? 1 : 0; }

// Each V case pairs a valid new value with values just outside its range. For example,
// setStationSearchTime takes 120 but refuses 121 and -1. setSegMode takes 2 here, even though
// segMode=2 read from the file loads as 4.
INSTANTIATE_TEST_SUITE_P(
    Settings, Setter,
    ::testing::Values(
        SetterCase{"setMode", V, "mode", SIGNAL(notifyModeChanged(int)), INT_SETTER(setMode, m_nMode), 0, {2, -1}},
        SetterCase{"setScanType", V, "scanType", SIGNAL(notifyScanTypeChanged(int)), INT_SETTER(setScanType, m_nScanType), 1, {2}},
        SetterCase{"setSegMode", V, "segMode", SIGNAL(notifySegModeChanged(int)), INT_SETTER(setSegMode, m_nSegMode), 2, {5, -1}},
        SetterCase{"setShowChannelInfo", V, "showChannelInfo", SIGNAL(notifyShowChannelInfoChanged(int)), INT_SETTER(setShowChannelInfo, m_nShowChannelInfo), 2, {3}},
        SetterCase{"setStationSearchType", V, "stationSearchType", SIGNAL(notifyStationSearchTypeChanged(int)), INT_SETTER(setStationSearchType, m_nStationSearchType), 1, {2}},
        SetterCase{"setStationSearchTime", V, "stationSearchTime", SIGNAL(notifyStationSearchTimeChanged(int)), INT_SETTER(setStationSearchTime, m_nStationSearchTime), 120, {121, -1}},
        SetterCase{"setSubtitle", V, "subtitle", SIGNAL(notifySubtitleChanged(int)), INT_SETTER(setSubtitle, m_nSubtitle), 2, {3}},
        SetterCase{"setSuperImpose", V, "superImpose", SIGNAL(notifySuperImposeChanged(int)), INT_SETTER(setSuperImpose, m_nSuperImpose), 1, {3}},
        SetterCase{"setBilingual", V, "bilingual", SIGNAL(notifyBilingualChanged(int)), INT_SETTER(setBilingual, m_nBilingual), 2, {3}},
        SetterCase{"setShowTime", V, "showTime", SIGNAL(notifyShowTimeChanged(int)), INT_SETTER(setShowTime, m_nShowTime), 2, {3}},
        SetterCase{"setScreenRatio", V, "screenRatio", SIGNAL(notifyScreenRatiolChanged(int)), INT_SETTER(setScreenRatio, m_nScreenRatio), 2, {3}},
        SetterCase{"setBackgroundSearch", V, "backgroundSearch", SIGNAL(notifyBackgroundSearchChanged(int)), INT_SETTER(setBackgroundSearch, m_nBackgroundSearch), 0, {3}},
        SetterCase{"setEventRelay", V, "EventRelay", SIGNAL(notifyEventRelayChanged(int)), INT_SETTER(setEventRelay, m_nEventRelay), 0, {2}},
        SetterCase{"setInitialized", P, "initialized", SIGNAL(notifyInitializedChanged(bool)), BOOL_SETTER(setInitialized, m_bInitialized), 1, {}},
        SetterCase{"setPowerOn", P, "powerOn", SIGNAL(notifyPowerOnChanged(bool)), BOOL_SETTER(setPowerOn, m_bPowerOn), 0, {}},
        SetterCase{"setAvRenderOn", P, "avRenderOn", SIGNAL(notifyAvRenderOnChanged(bool)), BOOL_SETTER(setAvRenderOn, m_bAvRenderOn), 0, {}},
        SetterCase{"setStartPower", P, "startPower", SIGNAL(notifyStartPowerChanged(int)), INT_SETTER(setStartPower, m_nStartPower), 1, {}},
        SetterCase{"setLanguage", P, "language", SIGNAL(notifyLanguageChanged(int)), INT_SETTER(setLanguage, m_nLanguage), 2, {}},
        SetterCase{"setScreenScale", P, "screenScale", SIGNAL(notifyScreenScaleChanged(int)), INT_SETTER(setScreenScale, m_nScreenScale), 90, {}},
        SetterCase{"setVideoDelay", P, "videoDelay", SIGNAL(notifyVideoDelayChanged(int)), INT_SETTER(setVideoDelay, m_nVideoDelay), 5, {}},
        SetterCase{"setCurrSegType", P, "currentSegType", SIGNAL(notifyCurrSegTypeChanged(int)), INT_SETTER(setCurrSegType, m_nCurrSegType), 1, {}},
        SetterCase{"setVideoType", R, "videoType", SIGNAL(notifyVideoTypeChanged(int)), INT_SETTER(setVideoType, m_nVideoType), 1, {}},
        SetterCase{"setHDMIMode", R, "HDMIMode", SIGNAL(notifyHDMIModeChanged(int)), INT_SETTER(setHDMIMode, m_nHDMIMode), 2, {}},
        SetterCase{"setHomeRemoconID", M, "homeRemoconID", SIGNAL(notifyHomeRemoconIDChanged(int)), INT_SETTER(setHomeRemoconID, m_nHomeRemoconID), 3, {}},
        SetterCase{"setHomeSubChannel", M, "homeSubChannel", SIGNAL(notifyHomeSubChannelChanged(int)), INT_SETTER(setHomeSubChannel, m_nHomeSubChannel), 2, {}},
        SetterCase{"setDriveRemoconID", M, "driveRemoconID", SIGNAL(notifyDriveRemoconIDChanged(int)), INT_SETTER(setDriveRemoconID, m_nDriveRemoconID), 5, {}},
        SetterCase{"setDriveSubChannel", M, "driveSubChannel", SIGNAL(notifyDriveSubChannelChanged(int)), INT_SETTER(setDriveSubChannel, m_nDriveSubChannel), 1, {}},
        SetterCase{"setCurrChannelNumber", M, "curretChannelNumber", SIGNAL(notifyCurrChannelNumberChanged(int)), INT_SETTER(setCurrChannelNumber, m_nCurrChannelNumber), 27, {}},
        SetterCase{"setCurrServiceID", M, "currentServiceID", SIGNAL(notifyCurrServiceIDChanged(int)), INT_SETTER(setCurrServiceID, m_nCurrServiceID), 1024, {}}),
    [](const ::testing::TestParamInfo<SetterCase>& i) { return std::string(i.param.name); });

// ---- misc-partition record ------------------------------------------------------

struct RecordCase
{
    const char* name;
    const char* stored;  // settings.ini line, so that the set value is a change
    bool hdmi;           // setHDMIMode, else setVideoType
    int value;
    // The text expected at offset 0 of the record.
    const char* cable;
    // The text expected at offset 16 of the record.
    const char* mode;
};

class MiscRecord : public ::testing::TestWithParam<RecordCase>
{
};

// Builds 512 zero bytes with the cable text at 0 and the mode text at 16. Each text is shorter
// than 16 bytes, so the two never overlap.
std::string expectedRecord(const std::string& cable, const std::string& mode)
{
    std::string r(512, '\0');
    r.replace(0, cable.size(), cable);
    r.replace(16, mode.size(), mode);
    return r;
}

// Setting either output rewrites the whole record, taking the other setting's text from memory.
// For example, hdmi0 writes HDMI_1080P next to CABLE_SLCT for the default videoType.
TEST_P(MiscRecord, HoldsBothOutputSettingsInTheFirst512Bytes)
{
    const RecordCase& c = GetParam();
    Fixture f(std::string(c.stored) + "\n");
    // The partition is larger than the record; only the record's bytes change.
    writeFile(f.root.path(kMisc), std::string(600, '\xAA'));
    ISDBtDataManager* d = f.load();
    if (c.hdmi)
        d->setHDMIMode(c.value);
    else
        d->setVideoType(c.value);
    const std::string misc = readFile(f.root.path(kMisc));
    // The size stays at 600: the record is written in place and the file is not truncated.
    ASSERT_EQ(misc.size(), 600u);
    EXPECT_EQ(misc.substr(0, 512), expectedRecord(c.cable, c.mode));
    EXPECT_EQ(misc.substr(512), std::string(88, '\xAA'));
    // Exactly one sync for the change, counted since load.
    EXPECT_EQ(f.syncs(), 1);
}

// The mappings shown are: videoType 0 to CABLE_SLCT, 1 to CABLE_CVBS, 7 to CABLE_HDMI; HDMIMode 0
// to HDMI_1080P, 1 to HDMI_720P, 2 and 9 to HDMI_480P. Each stored line differs from the value
// set, so every case is a change.
INSTANTIATE_TEST_SUITE_P(
    Settings, MiscRecord,
    ::testing::Values(RecordCase{"videoType0", "videoType=5", false, 0, "CABLE_SLCT", "HDMI_720P"},
                      RecordCase{"videoType1", "videoType=0", false, 1, "CABLE_CVBS", "HDMI_720P"},
                      RecordCase{"videoType7", "videoType=0", false, 7, "CABLE_HDMI", "HDMI_720P"},
                      RecordCase{"hdmi0", "HDMIMode=1", true, 0, "CABLE_SLCT", "HDMI_1080P"},
                      RecordCase{"hdmi1", "HDMIMode=2", true, 1, "CABLE_SLCT", "HDMI_720P"},
                      RecordCase{"hdmi2", "HDMIMode=1", true, 2, "CABLE_SLCT", "HDMI_480P"},
                      RecordCase{"hdmi9", "HDMIMode=1", true, 9, "CABLE_SLCT", "HDMI_480P"}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// With no misc file under the root, the setter does not create one, yet settings.ini gets the new
// value with its usual single sync.
TEST(SettingsStore, MissingMiscPartitionIsNotCreatedAndTheSettingStillSaves)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    d->setHDMIMode(0);
    EXPECT_FALSE(std::filesystem::exists(f.root.path(kMisc)));
    EXPECT_EQ(f.fileValue("HDMIMode").value_or(""), "0");
    EXPECT_EQ(f.syncs(), 1);
}

// ---- mixer, mute and volume -------------------------------------------------------

TEST(SettingsStore, MixerValueOfEveryVolumeStep)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    // Steps clamp at both ends (-5 gives 0, 21 gives 255), and the curve is steep at the bottom.
    // Step 1 jumps to 101, while steps 19 to 20 add only 5.
    const int expected[][2] = {{-5, 0},   {0, 0},    {1, 101},  {2, 121},  {3, 138},  {4, 153},
                               {5, 165},  {6, 175},  {7, 182},  {8, 189},  {9, 196},  {10, 203},
                               {11, 210}, {12, 215}, {15, 230}, {19, 250}, {20, 255}, {21, 255}};
    for (const auto& e : expected)
        EXPECT_EQ(d->getRealAudioLevel(e[0]), e[1]) << "step " << e[0];
}

TEST(SettingsStore, MuteAndVolume)
{
    Fixture f("audioLevel=8\n");
    ISDBtDataManager* d = f.load();
    QSignalSpy muteSpy(d, SIGNAL(notifyAudioMuteChanged(bool)));
    QSignalSpy levelSpy(d, SIGNAL(notifyAudioLevelChanged(int)));

    // The second mute is a no-op: one signal and one mixer command.
    d->setAudioMute(true);
    d->setAudioMute(true);
    EXPECT_TRUE(d->m_bAudioMute);
    EXPECT_EQ(muteSpy.count(), 1);
    // Muting sets the mixer to 0, and no sync follows, unlike a volume change.
    EXPECT_EQ(commandsRun(f.root), std::vector<std::string>{"amixer sset kvrvol 0"});

    // A volume change while muted only unmutes, at the old volume.
    f.root.clearRecordedCommands();
    // The level 10 is dropped while muted; 189 is step 8's mixer value, and again no sync is run.
    d->setAudioLevel(10);
    EXPECT_FALSE(d->m_bAudioMute);
    EXPECT_EQ(d->m_nAudioLevel, 8);
    EXPECT_EQ(levelSpy.count(), 0);
    EXPECT_EQ(commandsRun(f.root), std::vector<std::string>{"amixer sset kvrvol 189"});
    EXPECT_EQ(f.fileValue("audioLevel").value_or(""), "8");

    // Unmuted, the volume is always set and saved, even when unchanged (one
    // key after the other: a burst is merged while it waits, see below).
    f.root.clearRecordedCommands();
    d->setAudioLevel(10);
    // Waiting between the two calls keeps them from being merged into one write.
    commandsRun(f.root);
    d->setAudioLevel(10);
    EXPECT_EQ(d->m_nAudioLevel, 10);
    // Two signals for the same level: unmuted, the signal is sent even when the level is
    // unchanged.
    EXPECT_EQ(levelSpy.count(), 2);
    EXPECT_EQ(f.fileValue("audioLevel").value_or(""), "10");
    // 203 is step 10's mixer value, and each call runs the mixer and then a sync.
    EXPECT_EQ((std::vector<std::string>{"amixer sset kvrvol 203", "sync", "amixer sset kvrvol 203", "sync"}),
              commandsRun(f.root));
}

// The flushes the store's writes make, with what settings.ini held when
// each was made; on the shell worker.
struct SeenFlushes {
    // The statics are shared with the shell worker, which calls record, so every access holds this
    // mutex.
    static std::mutex mutex;
    static std::string settings;
    static std::vector<std::pair<std::string, std::string>> seen;  // flushed path, audioLevel then
    // Records the path of the descriptor being flushed, resolved through /proc/self/fd, together
    // with the audioLevel that settings.ini holds at that moment. It does no flush itself and
    // returns 0.
    static int record(int fd)
    {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink does not terminate the buffer, so its returned length builds the string; a
        // failed or empty result records "?".
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        const std::string path = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
        std::lock_guard<std::mutex> lock(mutex);
        // Reads the real settings.ini, not the file being flushed, which shows whether the rename
        // has happened yet.
        seen.emplace_back(path, iniValue(settings, "audioLevel").value_or("<absent>"));
        return 0;
    }
    // Keeps the function it replaces, and the destructor puts it back.
    explicit SeenFlushes(const std::string& file) : previous(sutil::SetSyncFunction(record))
    {
        std::lock_guard<std::mutex> lock(mutex);
        settings = file;
        // The statics outlive each instance, so clearing them here keeps earlier flushes out.
        seen.clear();
    }
    ~SeenFlushes() { sutil::SetSyncFunction(previous); }
    // Returns a copy taken under the lock, safe to compare while the worker may still run.
    std::vector<std::pair<std::string, std::string>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    sutil::SyncFunction previous;
};
std::mutex SeenFlushes::mutex;
std::string SeenFlushes::settings;
std::vector<std::pair<std::string, std::string>> SeenFlushes::seen;

// A save writes the whole file beside the old one on the shell worker,
// flushes it while the old file is still in place, renames it over the old
// one and flushes the folder: a power cut at any moment leaves one whole
// file. The screen thread writes nothing.
TEST(SettingsStore, ASaveIsFlushedBeforeItReplacesTheFileOnTheShellWorker)
{
    Fixture f("audioLevel=8\nhome_remoconID_3=5\n");
    ISDBtDataManager* d = f.load();
    const std::string file = f.root.path(kSettings);
    SeenFlushes flushes(file);
    d->setAudioLevel(9);
    commandsRun(f.root);
    const std::string dir = file.substr(0, file.rfind('/'));
    // Two flushes in order: first the .part file while settings.ini still holds 8, then the folder
    // after the rename, when it holds 9.
    EXPECT_EQ(flushes.take(), (std::vector<std::pair<std::string, std::string>>{{file + ".part", "8"}, {dir, "9"}}));
    EXPECT_EQ(f.fileValue("audioLevel").value_or(""), "9");
    EXPECT_EQ(f.fileValue("home_remoconID_3").value_or(""), "5") << "the keys not changed stay";
    // After the rename, no .part file is left beside settings.ini.
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
}

TEST(SettingsStore, ABurstOfVolumeKeysWaitsForNoCommandAndLeavesTheLastLevel)
{
    Fixture f("audioLevel=8\n");
    ISDBtDataManager* d = f.load();
    // A flush that takes its time, as on a board under load.
    holvik_test::ShellGate gate(f.root, "sync");
    d->setAudioLevel(9);
    ASSERT_TRUE(gate.waitHeld(1));
    // The keys are answered while the first key's flush is held: each stores
    // and announces its level at once.
    QSignalSpy levels(d, SIGNAL(notifyAudioLevelChanged(int)));
    // Levels 10 to 14 each differ from the one before, so each one signals.
    for (int level = 10; level <= 14; ++level)
        d->setAudioLevel(level);
    // Muting and then unmuting leaves the mixer at the last level, so the toggle adds no command
    // of its own after the merge.
    d->setAudioMute(true);
    d->setAudioMute(false);
    EXPECT_EQ(levels.count(), 5);
    EXPECT_EQ(d->getAudioLevel(), 14);
    EXPECT_EQ(gate.released(), 0) << "nothing waited for the flush";
    EXPECT_EQ(iniValue(f.root.path(kSettings), "audioLevel").value_or(""), "9")
        << "the burst's file is written behind the held flush, in order";

    // Releases the held sync and the one that follows the merged burst.
    gate.release(2);
    // Whatever waited behind the held flush is one mixer level, the last,
    // one write of the file, the last, and one flush after it.
    EXPECT_EQ(commandsRun(f.root), (std::vector<std::string>{"amixer sset kvrvol 196", "sync",
                                                             "amixer sset kvrvol 225", "sync"}));
    EXPECT_EQ(f.fileValue("audioLevel").value_or(""), "14");
    EXPECT_EQ(gate.timedOut(), 0);
}

// ---- factory reset of the settings ------------------------------------------------

TEST(SettingsStore, ResetWritesTheDefaultsButKeepsTheVideoTypeKey)
{
    // Every stored value differs from its default, so each expected key below proves a write.
    Fixture f("mode=0\nsegMode=1\naudioLevel=3\nvideoType=2\nHDMIMode=0\nEventRelay=0\n"
              "initialized=1\ncurretChannelNumber=27\nhome_remoconID_3=5\ndrive_remoconID_2=4\n");
    writeFile(f.root.path(kMisc), std::string(512, 'x'));
    ISDBtDataManager* d = f.load();
    QSignalSpy relaySpy(d, SIGNAL(notifyEventRelayChanged(int)));
    // reset writes the defaults to settings.ini and the record to the misc file.
    d->reset();

    const std::pair<const char*, const char*> expected[] = {
        {"powerOn", "1"},         {"avRenderOn", "1"},         {"initialized", "0"},
        {"startPower", "0"},      {"language", "0"},           {"mode", "1"},
        {"scanType", "0"},        {"homeRemoconID", "0"},      {"homeSubChannel", "0"},
        {"driveRemoconID", "0"},  {"driveSubChannel", "0"},    {"segMode", "4"},
        {"showChannelInfo", "0"}, {"stationSearchType", "0"},  {"stationSearchTime", "60"},
        {"subtitle", "0"},        {"superImpose", "0"},        {"bilingual", "0"},
        {"audioLevel", "15"},     {"showTime", "0"},           {"screenRatio", "0"},
        {"screenScale", "100"},   {"videoDelay", "0"},         {"HDMIMode", "1"},
        {"backgroundSearch", "2"}, {"EventRelay", "1"},        {"curretChannelNumber", "0"},
        {"currentServiceID", "0"}, {"currentSegType", "0"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(f.fileValue(e.first).value_or("<absent>"), e.second) << e.first;
    // The videoType key keeps its 2, yet the record below is rewritten with CABLE_SLCT.
    EXPECT_EQ(f.fileValue("videoType").value_or("<absent>"), "2");
    // The remote-ID maps are emptied in the file.
    EXPECT_FALSE(f.fileValue("home_remoconID_3").has_value());
    EXPECT_FALSE(f.fileValue("drive_remoconID_2").has_value());
    EXPECT_EQ(readFile(f.root.path(kMisc)), expectedRecord("CABLE_SLCT", "HDMI_720P"));
    // EventRelay is reset in memory as well, with one signal.
    EXPECT_EQ(relaySpy.count(), 1);
    EXPECT_EQ(d->m_nEventRelay, 1);
    // Other members keep their values until the reboot that follows.
    EXPECT_EQ(d->m_nMode, 0);
    EXPECT_EQ(d->m_nSegMode, 1);
}

// ---- remote-ID maps -------------------------------------------------------------

TEST(RemoconMap, RepairAtLoadClosesOpenChainsAndDropsSelfMaps)
{
    // The home map holds 3 to 5 (missing its way back), 4 to 4 (a self map) and the open chain 7
    // to 8 to 9; the drive map holds 2 to 6.
    Fixture f("home_remoconID_3=5\nhome_remoconID_4=4\nhome_remoconID_7=8\nhome_remoconID_8=9\n"
              "drive_remoconID_2=6\n");
    ISDBtDataManager* d = f.load();
    // Flushes first, so the repairs made at load can be read from the file.
    d->saveUnsavedData();
    EXPECT_EQ(f.fileValue("home_remoconID_3").value_or(""), "5");
    EXPECT_EQ(f.fileValue("home_remoconID_5").value_or(""), "3");
    // The self map 4 to 4 is dropped rather than kept.
    EXPECT_FALSE(f.fileValue("home_remoconID_4").has_value());
    // 7 -> 8 -> 9 ends at 9, which takes 7: the map is a permutation again.
    EXPECT_EQ(f.fileValue("home_remoconID_9").value_or(""), "7");
    EXPECT_EQ(f.fileValue("drive_remoconID_6").value_or(""), "2");

    // Map 0 is the home map; an unmapped number returns itself, for example 11 gives 11.
    EXPECT_EQ(d->getUIRemoconID(0, 3), 5);
    EXPECT_EQ(d->getUIRemoconID(0, 5), 3);
    EXPECT_EQ(d->getUIRemoconID(0, 11), 11);
    // The DRIVE map is never consulted.
    EXPECT_EQ(d->getUIRemoconID(1, 2), 2);
    EXPECT_EQ(d->getUIRemoconID(1, 7), 7);
}

TEST(RemoconMap, LoopThatAvoidsTheOriginEndsTheWalkAndWritesNothing)
{
    // 1 -> 2 -> 3 -> 2 -> ...: the walk from 1 never comes back to 1.
    const std::string loop = "home_remoconID_1=2\nhome_remoconID_2=3\nhome_remoconID_3=2\n"
                             "drive_remoconID_10=11\ndrive_remoconID_11=12\ndrive_remoconID_12=11\n";
    Fixture f(loop);
    ISDBtDataManager* d = f.load();
    // When the walk loops without reaching its origin, the result is -1 for the home map (0) and
    // the drive map (1) alike.
    EXPECT_EQ(d->checkUIRemoconID(0, 2, 1), -1);
    EXPECT_EQ(d->checkUIRemoconID(1, 11, 10), -1);
    // A walk that reaches its origin or a free number still works.
    EXPECT_EQ(d->checkUIRemoconID(0, 3, 2), 0);
    EXPECT_EQ(d->checkUIRemoconID(0, 6, 1), 6);
    // Flushes so the file shows anything the calls above may have queued.
    d->saveUnsavedData();
    const std::pair<const char*, const char*> unchanged[] = {
        {"home_remoconID_1", "2"},   {"home_remoconID_2", "3"},   {"home_remoconID_3", "2"},
        {"drive_remoconID_10", "11"}, {"drive_remoconID_11", "12"}, {"drive_remoconID_12", "11"}};
    for (const auto& e : unchanged)
        EXPECT_EQ(f.fileValue(e.first).value_or("<absent>"), e.second) << e.first;
    // Nothing else of either map: the walk's -1 names no key to write.
    std::string written;
    // Collects every remote-ID key the file holds, separated by spaces, to show that no key was
    // added.
    for (const auto& [key, text] : holvik_test::iniValues(f.root.path(kSettings)))
        if (key.find("remoconID_") != std::string::npos)
            written += (written.empty() ? "" : " ") + key;
    EXPECT_EQ(written,
              "drive_remoconID_10 drive_remoconID_11 drive_remoconID_12 home_remoconID_1 home_remoconID_2 "
              "home_remoconID_3");
}

TEST(RemoconMap, SetSwapsUnmappedNumbersAndClearEmptiesOneMap)
{
    Fixture f("drive_remoconID_1=2\ndrive_remoconID_2=1\n");
    ISDBtDataManager* d = f.load();
    // Swaps in both directions: 2 gets 5 and 5 gets 2.
    d->setUIRemoconID(0, 2, 5);
    EXPECT_EQ(d->getUIRemoconID(0, 2), 5);
    EXPECT_EQ(d->getUIRemoconID(0, 5), 2);
    d->setUIRemoconID(1, 4, 6);  // DRIVE: logged only
    // Clears only the home map; the drive keys from the file stay, and the drive call above wrote
    // no key.
    d->clearUIRemoconID(0);
    EXPECT_FALSE(f.fileValue("home_remoconID_2").has_value());
    EXPECT_FALSE(f.fileValue("home_remoconID_5").has_value());
    EXPECT_EQ(f.fileValue("drive_remoconID_1").value_or(""), "2");
    EXPECT_FALSE(f.fileValue("drive_remoconID_4").has_value());
}

// ---- channel pair of the current mode -----------------------------------------------

TEST(ChannelPair, FollowsTheModeAndLeavesAnUnknownModeAlone)
{
    // mode=2 selects neither the home pair nor the drive pair.
    Fixture f("mode=2\nhomeRemoconID=4\ndriveRemoconID=6\ndriveSubChannel=1\n");
    ISDBtDataManager* d = f.load();
    // The sentinels show that getChannel leaves its outputs untouched in mode 2.
    int id = -7, sub = -7;
    d->getChannel(&id, &sub);
    EXPECT_EQ(id, -7);
    EXPECT_EQ(sub, -7);
    // The last two arguments become fullSegID and oneSegID in every mode; the first two form the
    // channel pair.
    d->setChannel(9, 2, 11, 12);  // mode 2: no pair is written
    EXPECT_EQ(d->fullSegID, 11);
    EXPECT_EQ(d->oneSegID, 12);
    // One sync since load, even though no pair key changed.
    EXPECT_EQ(f.syncs(), 1);
    EXPECT_EQ(f.fileValue("homeRemoconID").value_or(""), "4");

    d->setMode(0);
    QSignalSpy spy(d, SIGNAL(notifyHomeRemoconIDChanged(int)));
    // In mode 0 the pair goes to the home keys.
    d->setChannel(9, 2, 13, 14);
    d->getChannel(&id, &sub);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(sub, 2);
    EXPECT_EQ(spy.count(), 0) << "the pair is stored without a signal";
    EXPECT_EQ(f.fileValue("homeRemoconID").value_or(""), "9");
    EXPECT_EQ(f.fileValue("homeSubChannel").value_or(""), "2");

    // Mode 1 reads the drive pair stored in the file, 6 and 1.
    d->setMode(1);
    d->getChannel(&id, &sub);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(sub, 1);
}

// ---- live status ----------------------------------------------------------------

TEST(LiveStatus, AntennaStrengthFromTheCarrierToNoiseRatio)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    // Below 4.0 gives 0 and 38.0 or more gives 100, with values in between in steps of 5. For
    // example, 16.9 gives 35, 19.5 gives 50 and 37.9 gives 95. Huge values of either sign clamp.
    const std::pair<double, int> cases[] = {{16.9, 35}, {-3.0, 0},  {120.0, 100}, {3.99, 0},
                                            {4.0, 5},   {19.5, 50}, {37.9, 95},   {38.0, 100},
                                            {1e300, 100}, {-1e300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(d->getAntStrengthLevel(c.first), c.second) << c.first;
    QSignalSpy spy(d, SIGNAL(notifyAntStrengthLevelChanged(int)));
    // 25.2 and 24.0 both map to 65, so only the first call signals.
    d->updateAntStrengthLevel(25.2);
    d->updateAntStrengthLevel(24.0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 65);
}

TEST(LiveStatus, BroadcastDateAndTimeTexts)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    // The second argument is seconds of the day, and minutes are cut rather than rounded: 3599
    // gives 00:59 and 86399 gives 23:59.
    d->setCurrentDataTime(45218, 3599);
    EXPECT_EQ(d->m_sCurrStrDate, QString::fromUtf8("9/6(月)"));
    EXPECT_EQ(d->m_sCurrStrTime, "00:59");
    d->setCurrentDataTime(45218, 86399);
    EXPECT_EQ(d->m_sCurrStrTime, "23:59");
    // 9 * 3600 + 5 * 60 + 59 is 32759 seconds, which shows as 09:05 with the 59 seconds dropped.
    d->setCurrentDataTime(45218, 9 * 3600 + 5 * 60 + 59);
    EXPECT_EQ(d->m_sCurrStrTime, "09:05");
}

// The job thread's guide queries read the broadcast clock while the screen
// thread sets it every second: the day and the seconds come as one pair,
// never the new day with the old day's last second. (ThreadSanitizer, in
// scripts/tsan.sh, reports the pair read without its lock on any run.)
TEST(LiveStatus, TheBroadcastClockIsReadAsOnePairWhileItIsSet)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    int mjd = 0, seconds = 0;
    // Before any time is set, the call returns false and writes -1 to both outputs.
    EXPECT_FALSE(d->broadcastClock(&mjd, &seconds)) << "no time yet";
    EXPECT_EQ(mjd, -1);
    EXPECT_EQ(seconds, -1);
    d->setCurrentDataTime(45218, 86399);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread guide([&] {
        while (!done) {
            int day, secs;
            d->broadcastClock(&day, &secs);
            // Only the two pairs that are set are whole; any other combination counts as torn.
            if (!((day == 45218 && secs == 86399) || (day == 45219 && secs == 0)))
                ++torn;
        }
    });
    // Alternating across midnight means a torn read would pair one day with the other day's
    // seconds.
    for (int i = 0; i < 2000; ++i) {
        d->setCurrentDataTime(45219, 0);
        d->setCurrentDataTime(45218, 86399);
    }
    done = true;
    guide.join();
    EXPECT_EQ(torn, 0);
    // The last value set is the one read back.
    ASSERT_TRUE(d->broadcastClock(&mjd, &seconds));
    EXPECT_EQ(mjd, 45218);
    EXPECT_EQ(seconds, 86399);
}

TEST(LiveStatus, ChannelInfoSignalsOnlyChangesAndCountsAlwaysSignal)
{
    Fixture f;
    ISDBtDataManager* d = f.load();
    QSignalSpy service(d, SIGNAL(notifyCurrServiceIDChanged(int)));
    QSignalSpy name(d, SIGNAL(notifyCurrChNameChanged(QString)));
    QSignalSpy count(d, SIGNAL(notifyCurrRemoconIdCountChanged(int)));
    // When the service ID signal arrives, the later fields still hold the
    // previous channel.
    int channelSeenBySlot = -1;
    QObject::connect(d, &ISDBtDataManager::notifyCurrServiceIDChanged,
                     [&]() { channelSeenBySlot = d->m_nCurrChannelNumber; });
    // The same call twice: only the first changes anything, so each change signal fires once.
    d->setCurrentChannelInfo(3, 1, 2, 1040, 27, 31, 4, 32736, QStringLiteral("NHK"), 2);
    d->setCurrentChannelInfo(3, 1, 2, 1040, 27, 31, 4, 32736, QStringLiteral("NHK"), 2);
    EXPECT_EQ(service.count(), 1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(count.count(), 1);
    // The slot saw 0, the channel number before the call, so the service ID is stored and
    // signalled before the channel number is set.
    EXPECT_EQ(channelSeenBySlot, 0);
    EXPECT_EQ(d->m_nCurrChannelNumber, 27);
    EXPECT_EQ(d->m_nCurrStationIndex, 4);
    EXPECT_EQ(d->m_nCurrNetworkID, 32736);

    QSignalSpy listCount(d, SIGNAL(notifyCurrChannelListCntChanged(int)));
    // The list count signals on every call, even with an unchanged 5.
    d->setCurrChannelListCnt(5);
    d->setCurrChannelListCnt(5);
    EXPECT_EQ(listCount.count(), 2);
}

TEST(LiveStatus, VersionFilesGiveTheirFirstLineAndEmptyMeansUnknown)
{
    Fixture f;
    writeFile(f.root.path("/etc/.version"), "HV-1.2.3\nbuilt 2026-12-01\n");
    // An empty micom version file reads as "N/A", and only the first line of the software version
    // file is kept.
    writeFile(f.root.path("/home/root/micom_ver.ini"), "");
    ISDBtDataManager* d = f.load();
    EXPECT_EQ(d->m_sSwVer, "HV-1.2.3");
    EXPECT_EQ(d->m_sMicomVer, "N/A");
}

}  // namespace
