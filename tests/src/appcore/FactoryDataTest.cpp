// Factory test record: loading, verdict rules, write-through, dispatch by
// key, the retest reset and the search for the next untested item. Each case
// runs in a process of its own because the record loads factory.ini once.

#include "AppCoreTestUtil.h"
#include "ISDBtFactoryDataManager.h"
#include "ShellWorker.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

using appcore_test::commandsRun;
using appcore_test::iniValue;
using holvik_test::claimProcessSingletons;
using holvik_test::TestDevRoot;
using holvik_test::writeFile;

namespace {

// The test root maps this device path to a file of its own; the fixture seeds it and fileValue
// reads it back, so both must use the same path.
const char kFactory[] = "/home/root/isdbt/factory.ini";

// Each test builds one Fixture first. It claims the process singletons, seeds factory.ini if
// asked, fetches the record and optionally swaps in a counting disk sync. It then collects and
// clears the commands recorded so far, so a test's checks see only what the test itself caused.
struct Fixture
{
    // `countFlushes`: the record's flushes are counted (syncs()); without
    // it the record keeps its own step.
    explicit Fixture(const std::string& ini = std::string(), bool countFlushes = true)
    {
        claimProcessSingletons();
        // An empty `ini` writes no file at all, which is how a fresh board is made. The
        // `[General]` header is prepended, so callers pass bare `key=value` lines.
        if (!ini.empty())
            writeFile(root.path(kFactory), "[General]\n" + ini);
        // The record is fetched only after the seed file exists: it loads factory.ini once, so a
        // file written later would not be read.
        d = ISDBtFactoryDataManager::getInstance();
        // The record's own step, counted: the syncs it posts may be merged on
        // the shell worker while they wait, so the commands that ran do not
        // tell how many flushes were asked for.
        if (countFlushes)
            d->setDiskSync([this] {
                // The count is raised before the sync is posted, so it is already exact when the
                // setter returns, whatever the shell worker later merges.
                ++flushes;
                // A sync is still posted after each counted flush, so the file on disk ends up as
                // it would with the record's own step.
                ShellWorker::instance().postSync();
            });
        // Setup may already have queued commands; draining and clearing them keeps them out of
        // every later `commandsRun` check.
        commandsRun(root);
        root.clearRecordedCommands();
    }
    // The file once the writes posted to the shell worker have run.
    std::string fileValue(const std::string& key) const
    {
        // Waits, up to this bound, for the queued writes to finish. A timeout fails the test, but
        // the file is still read below.
        EXPECT_TRUE(ShellWorker::instance().waitIdle(20000));
        // A missing key reads as `<absent>`, so an expected "0" tells a written zero apart from a
        // key that was never written.
        return iniValue(root.path(kFactory), key).value_or("<absent>");
    }
    // Flushes of factory.ini, each followed by a sync.
    int syncs() const { return flushes; }
    // Counts from now on.
    void clearFlushes()
    {
        // Draining the commands as well as zeroing the count lets a test measure one step of its
        // own after a noisy setup.
        commandsRun(root);
        root.clearRecordedCommands();
        flushes = 0;
    }
    TestDevRoot root;
    ISDBtFactoryDataManager* d = nullptr;
    int flushes = 0;
};

// These five items are the ones the tests treat as the PCB group. With all five at 2,
// `getPcbResult()` reads 2.
void setPcb(ISDBtFactoryDataManager* d, int v)
{
    d->setResFwVersion(v);
    d->setResChrontelVersion(v);
    d->setResProductCurrent(v);
    d->setResAntCurrent(v);
    d->setResAntShort(v);
}

// Writes `v` to each of the nine assembly items except the one whose setter equals `skip`,
// comparing member-function pointers. A `nullptr` skip matches none, so all nine are written.
void setAssyBut(ISDBtFactoryDataManager* d, int v, void (ISDBtFactoryDataManager::*skip)(int))
{
    using S = void (ISDBtFactoryDataManager::*)(int);
    const S assy[] = {&ISDBtFactoryDataManager::setResHdmiOutput,   &ISDBtFactoryDataManager::setResScan,
                      &ISDBtFactoryDataManager::setResCvbsOutput,   &ISDBtFactoryDataManager::setResCvbsLeftOutput,
                      &ISDBtFactoryDataManager::setResCvbsRightOutput, &ISDBtFactoryDataManager::setResHighFreqP1,
                      &ISDBtFactoryDataManager::setResHighFreqP2,   &ISDBtFactoryDataManager::setResHighFreqP3,
                      &ISDBtFactoryDataManager::setResHighFreqP4};
    for (S s : assy) {
        if (s != skip)
            (d->*s)(v);
    }
}

TEST(FactoryRecord, FreshBoardIsUntestedFromTheFirstItem)
{
    Fixture f;
    // A board with no factory.ini reads 0 (untested) for both the overall result and the status.
    EXPECT_EQ(f.d->getResult(), 0);
    EXPECT_EQ(f.d->getStatus(), 0);
    EXPECT_EQ(f.d->findItemNotTested(), "fwVersion");
}

TEST(FactoryRecord, LoadsEveryKeyIncludingTheMisspelledSelector)
{
    // The HDMI selector's key is stored as `hdmiSeletor`, and the Cnr key holds a measured figure
    // (27) rather than a 0/1/2 verdict.
    Fixture f("finalResult=2\nstatus=1\nresult=1\nchrontelVersion=2\nhdmiSeletor=1\nlowFreq03=2\n"
              "highFreq02Cnr=27\ndaTouch=1\n");
    EXPECT_EQ(f.d->getFinalResult(), 2);
    EXPECT_EQ(f.d->getStatus(), 1);
    EXPECT_EQ(f.d->getResult(), 1);
    EXPECT_EQ(f.d->getResChrontelVersion(), 2);
    EXPECT_EQ(f.d->getResHdmiSelector(), 1);
    EXPECT_EQ(f.d->getResLowFreqP3(), 2);
    EXPECT_EQ(f.d->getResHighFreqP2Cnr(), 27);
    EXPECT_EQ(f.d->getResDATouch(), 1);
    // Only the counting step could raise `flushes`, so 0 shows the load itself triggered no flush.
    EXPECT_EQ(f.syncs(), 0) << "loading writes nothing";
}

TEST(FactoryRecord, GroupVerdictsFollowTheirMembers)
{
    Fixture f;
    // Trace: PCB all 2; assembly all 2 except cvbsLeftOutput, still 0. So assy is 0 and the
    // overall result is 0, and the skipped item is the first untested one.
    setPcb(f.d, 2);
    setAssyBut(f.d, 2, &ISDBtFactoryDataManager::setResCvbsLeftOutput);
    EXPECT_EQ(f.d->getPcbResult(), 2);
    EXPECT_EQ(f.d->getAssyResult(), 0);
    EXPECT_EQ(f.d->getResult(), 0);
    EXPECT_EQ(f.d->findItemNotTested(), "cvbsLeftOutput");

    // One failed member makes assy 1 and the overall result 1, while PCB keeps its 2.
    f.d->setResCvbsLeftOutput(1);
    EXPECT_EQ(f.d->getAssyResult(), 1);
    EXPECT_EQ(f.d->getResult(), 1);
    EXPECT_EQ(f.d->getPcbResult(), 2);

    f.d->setResCvbsLeftOutput(2);
    EXPECT_EQ(f.d->getAssyResult(), 2);
    EXPECT_EQ(f.d->getResult(), 2);
    // An empty string means no item in the search order is left at 0.
    EXPECT_EQ(f.d->findItemNotTested(), "");
    EXPECT_EQ(f.fileValue("result"), "2");
    EXPECT_EQ(f.fileValue("assyResult"), "2");
    EXPECT_EQ(f.fileValue("pcbResult"), "2");
}

TEST(FactoryRecord, OneFailedPcbItemFailsTheBoardWhileOthersAreUntested)
{
    Fixture f;
    // A failure outranks untested members: one 1 among four PCB items still at 0 gives a PCB
    // verdict of 1. The assembly group, all at 0, stays 0.
    f.d->setResAntShort(1);
    EXPECT_EQ(f.d->getPcbResult(), 1);
    EXPECT_EQ(f.d->getResult(), 1);
    EXPECT_EQ(f.d->getAssyResult(), 0);
}

TEST(FactoryRecord, ItemsOutsideTheVerdictsNeverChangeThem)
{
    Fixture f;
    setPcb(f.d, 2);
    setAssyBut(f.d, 2, nullptr);
    ASSERT_EQ(f.d->getResult(), 2);
    // None of these five items belongs to either group, so failing them leaves every verdict at 2.
    f.d->setResLowFreqP1(1);
    f.d->setResLowFreqP4(1);
    f.d->setResUsbPort(1);
    f.d->setResDATouch(1);
    f.d->setResHdmiSelector(1);
    EXPECT_EQ(f.d->getResult(), 2);
    EXPECT_EQ(f.d->getPcbResult(), 2);
    EXPECT_EQ(f.d->getAssyResult(), 2);

    // Measured figures are written but neither flushed nor checked.
    f.clearFlushes();
    QSignalSpy result(f.d, SIGNAL(notifyResultChanged(int)));
    f.d->setResHighFreqP1Cnr(31);
    f.d->setResLowFreqP2Cnr(12);
    EXPECT_EQ(f.syncs(), 0);
    EXPECT_EQ(result.count(), 0);
    EXPECT_EQ(f.d->getResHighFreqP1Cnr(), 31);
}

TEST(FactoryRecord, EveryItemWriteSavesRechecksAndSignalsEvenWhenUnchanged)
{
    Fixture f;
    // This first write and the flushes it causes are cleared next, so the second write below is
    // measured on its own.
    f.d->setResScan(2);
    f.clearFlushes();

    std::vector<std::string> order;
    QObject::connect(f.d, &ISDBtFactoryDataManager::notifyResScanChanged, [&] { order.push_back("scan"); });
    QObject::connect(f.d, &ISDBtFactoryDataManager::notifyResultChanged, [&] { order.push_back("result"); });
    QObject::connect(f.d, &ISDBtFactoryDataManager::notifyPcbResultChanged, [&] { order.push_back("pcb"); });
    QObject::connect(f.d, &ISDBtFactoryDataManager::notifyAssyResultChanged, [&] { order.push_back("assy"); });

    // The same value is written again, yet it still triggers the full save, recheck and four
    // signals.
    f.d->setResScan(2);
    // The verdicts are derived (and announced) before the item's own signal.
    EXPECT_EQ(order, (std::vector<std::string>{"result", "pcb", "assy", "scan"}));
    EXPECT_EQ(f.syncs(), 3) << "one flush per verdict";
    EXPECT_EQ(f.fileValue("scan"), "2");
}

TEST(FactoryRecord, StatusIsSavedWithoutRecheck)
{
    Fixture f;
    QSignalSpy status(f.d, SIGNAL(notifyStatusChanged(int)));
    QSignalSpy result(f.d, SIGNAL(notifyResultChanged(int)));
    // A status write triggers exactly one flush and no verdict signal, unlike an item write, which
    // triggers three.
    f.d->setStatus(1);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(result.count(), 0);
    EXPECT_EQ(f.syncs(), 1);
    EXPECT_EQ(f.fileValue("status"), "1");
}

TEST(FactoryRecord, SetPropertyDispatchesOnlyTheTestItemsByExactKey)
{
    Fixture f;
    // Each key is set to 2, then read back through its own getter. The selector is reached only
    // through the stored spelling `hdmiSeletor`.
    const std::pair<const char*, std::function<int()>> dispatched[] = {
        {"status", [&] { return f.d->getStatus(); }},
        {"fwVersion", [&] { return f.d->getResFwVersion(); }},
        {"chrontelVersion", [&] { return f.d->getResChrontelVersion(); }},
        {"hdmiSeletor", [&] { return f.d->getResHdmiSelector(); }},
        {"cvbsRightOutput", [&] { return f.d->getResCvbsRightOutput(); }},
        {"highFreq04", [&] { return f.d->getResHighFreqP4(); }},
        {"lowFreq02", [&] { return f.d->getResLowFreqP2(); }},
        {"usbPort", [&] { return f.d->getResUsbPort(); }},
        {"daTouch", [&] { return f.d->getResDATouch(); }},
    };
    for (const auto& e : dispatched) {
        f.d->setProperty(QString::fromLatin1(e.first), 2);
        EXPECT_EQ(e.second(), 2) << e.first;
    }

    // Derived verdicts, measured figures, a key in the wrong case and the correctly spelled
    // selector key are all ignored by setProperty.
    const std::pair<const char*, std::function<int()>> refused[] = {
        {"result", [&] { return f.d->getResult(); }},
        {"finalResult", [&] { return f.d->getFinalResult(); }},
        {"pcbResult", [&] { return f.d->getPcbResult(); }},
        {"highFreq01Cnr", [&] { return f.d->getResHighFreqP1Cnr(); }},
        {"Scan", [&] { return f.d->getResScan(); }},
        {"hdmiSelector", [&] { return f.d->getResHdmiSelector(); }},
    };
    for (const auto& e : refused) {
        // The value is read first, because the loop above already set the selector to 2. A refused
        // write must leave it at 2, not at 0.
        const int before = e.second();
        f.d->setProperty(QString::fromLatin1(e.first), 1);
        EXPECT_EQ(e.second(), before) << e.first;
    }
    // `Scan` is matched case-sensitively, so `scan` was never touched and stays at its fresh 0.
    EXPECT_EQ(f.d->getResScan(), 0);
}

TEST(FactoryRecord, RetestResetClearsEveryRetestedItemWithOneFlush)
{
    // Status, the final verdict and the measured figures are seeded here to show that the retest
    // reset keeps them.
    Fixture f("status=2\nfinalResult=2\nhighFreq01Cnr=30\nlowFreq04Cnr=12\n");
    setPcb(f.d, 2);
    setAssyBut(f.d, 2, nullptr);
    f.d->setResUsbPort(1);
    ASSERT_EQ(f.d->getResult(), 2);
    // Zeroed after the setup writes, so the single flush checked below belongs to the batch reset
    // alone.
    f.clearFlushes();
    QSignalSpy chrontel(f.d, SIGNAL(notifyResChrontelVersionChanged(int)));

    f.d->resetAllProperty();

    EXPECT_EQ(f.d->getResFwVersion(), 0);
    // The video output chip's version result is not part of the retest: it
    // keeps its value, in memory and in the file, and is not announced.
    EXPECT_EQ(f.d->getResChrontelVersion(), 2);
    EXPECT_EQ(chrontel.count(), 0);
    EXPECT_EQ(f.d->getResHighFreqP4(), 0);
    EXPECT_EQ(f.d->getResUsbPort(), 0);
    EXPECT_EQ(f.d->getResult(), 0);
    EXPECT_EQ(f.d->getPcbResult(), 0);
    EXPECT_EQ(f.d->getAssyResult(), 0);
    EXPECT_EQ(f.d->getStatus(), 2);
    EXPECT_EQ(f.d->getFinalResult(), 2);
    EXPECT_EQ(f.d->getResHighFreqP1Cnr(), 30);
    EXPECT_EQ(f.d->getResLowFreqP4Cnr(), 12);
    // The whole batch costs one flush, where the same clears done one item at a time would cost
    // three each.
    EXPECT_EQ(f.syncs(), 1);
    EXPECT_EQ(f.fileValue("chrontelVersion"), "2");
    EXPECT_EQ(f.fileValue("status"), "2");
    EXPECT_EQ(f.fileValue("finalResult"), "2");
    EXPECT_EQ(f.fileValue("highFreq01Cnr"), "30");
    EXPECT_EQ(f.fileValue("result"), "0");
    // Although chrontelVersion keeps its 2, the search restarts at the first item, which the reset
    // did clear.
    EXPECT_EQ(f.d->findItemNotTested(), "fwVersion");

    // Saving works normally again afterwards.
    f.clearFlushes();
    f.d->setResFwVersion(2);
    // After the batch, an item write again costs its usual three flushes.
    EXPECT_EQ(f.syncs(), 3);
}

TEST(FactoryRecord, AReplacedDiskSyncRunsAfterEveryFlushInPlaceOfTheShellCommand)
{
    // The fixture installs no counting step, so the record's own step is what runs.
    Fixture f(std::string(), false);
    f.d->setDiskSync(nullptr);
    f.d->setStatus(1);
    // With a null step, the record falls back to running the shell's `sync` command after a flush.
    EXPECT_EQ(commandsRun(f.root), std::vector<std::string>{"sync"}) << "no step given: the shell command stays";

    f.clearFlushes();
    int steps = 0;
    f.d->setDiskSync([&] { ++steps; });
    f.d->setResScan(2);
    f.d->setStatus(2);
    f.d->resetAllProperty();
    f.d->reset();
    // 3 from the scan item's verdicts, 1 from status, 1 for the batch reset, and 4 for reset()
    // plus its three verdicts. No shell command runs for any of them.
    EXPECT_EQ(steps, 3 + 1 + 1 + 4) << "verdicts, status, one batch, reset and its verdicts";
    EXPECT_EQ(commandsRun(f.root), std::vector<std::string>{});
    // Status was set to 2 above, but reset() then wrote 0, so the file shows the last write.
    EXPECT_EQ(f.fileValue("status"), "0") << "the file itself is still written";
}

TEST(FactoryRecord, NextUntestedItemFollowsTheScreensOrder)
{
    Fixture f;
    // The search order starts fwVersion, then chrontelVersion (the rest of the PCB items follow),
    // then scan, the four high-frequency items, and then hdmiOutput.
    f.d->setResFwVersion(2);
    EXPECT_EQ(f.d->findItemNotTested(), "chrontelVersion");
    setPcb(f.d, 1);
    // Any nonzero value counts as tested, so setting all PCB items to 1 moves the search past
    // them.
    EXPECT_EQ(f.d->findItemNotTested(), "scan") << "a failed item counts as tested";
    f.d->setResScan(2);
    f.d->setResHighFreqP1(2);
    f.d->setResHighFreqP2(2);
    f.d->setResHighFreqP3(2);
    f.d->setResHighFreqP4(2);
    EXPECT_EQ(f.d->findItemNotTested(), "hdmiOutput");
}

TEST(FactoryRecord, ResetZeroesAllButTheFinalResult)
{
    Fixture f("finalResult=2\nstatus=2\nscan=2\nlowFreq01Cnr=9\n");
    // Unlike the retest reset, reset() clears status and the measured figures too; only
    // finalResult survives.
    f.d->reset();
    EXPECT_EQ(f.d->getFinalResult(), 2);
    EXPECT_EQ(f.d->getStatus(), 0);
    EXPECT_EQ(f.d->getResScan(), 0);
    EXPECT_EQ(f.d->getResLowFreqP1Cnr(), 0);
    EXPECT_EQ(f.fileValue("finalResult"), "2");
    // `usbPort` was not in the seed file, so reading "0" rather than `<absent>` shows that reset
    // writes the key.
    EXPECT_EQ(f.fileValue("usbPort"), "0");
    EXPECT_EQ(f.fileValue("result"), "0");
}

}  // namespace
