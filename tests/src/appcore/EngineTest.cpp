// Engine core: what the constructor builds, the timers, the screen
// bookkeeping, the resolution classes and start() loading the QML. Each case
// runs in a process of its own because the engine builds the singletons.

#include "AppCoreTestUtil.h"
#include "StdoutCapture.h"
#include "ISDBtAppEngine.h"
#include "ISDBtDataManager.h"
#include "ISDBtFactoryDataManager.h"
#include "ImageItem.h"
#include "SignalInfoItem.h"
#include "TestDevRoot.h"
#include "ThresholdItem.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTimer>

#include <limits>
#include <memory>
#include <string>

using holvik_test::claimProcessSingletons;
using holvik_test::StdoutCapture;
using holvik_test::TestDevRoot;
using holvik_test::writeFile;

namespace {

// Opens the engine's protected state to the test.
class TestEngine : public ISDBtAppEngine
{
public:
    using ISDBtAppEngine::ISDBtAppEngine;
    // Exposes the engine's QQuickView, which start() fills with the main QML; the tests read its
    // status, root object and visibility after start().
    QQuickView* view() const { return m_pView; }
    // True only while the power state is still Boot and the power key is not yet allowed to act;
    // construction leaves it true and start() turns it false.
    bool keysWaitForStart() const { return powerState() == Power::Boot && !mayAct(Input::PowerKey); }
    // Looks a timer up by objectName among the engine's descendants and returns null when no child
    // has that name, so the names used by the tests must match the engine's spelling exactly,
    // "sationSearchStartTimer" and "engChenckTimer" included.
    QTimer* timer(const char* name) const { return findChild<QTimer*>(QString::fromLatin1(name)); }
};

// Gives each test its own device root, optional settings file, QML engine and app engine, built in
// that order.
struct Fixture
{
    explicit Fixture(const std::string& ini = std::string())
    {
        // Called before anything else, since the engine builds the process singletons when it is
        // constructed.
        claimProcessSingletons();
        // With no ini text no settings file is written, and the engine starts from whatever it
        // loads without one.
        if (!ini.empty())
            writeFile(root.path("/home/root/isdbt/settings.ini"), "[General]\n" + ini);
        qml = std::make_unique<QQmlEngine>();
        // App id 7 is what the construction test reads back through appId().
        engine = std::make_unique<TestEngine>(7, qml.get(), nullptr);
    }
    // The resets free the engine before the QQmlEngine it was given, whatever order the members
    // are declared in; the device root still outlives both.
    ~Fixture()
    {
        engine.reset();
        qml.reset();
    }
    TestDevRoot root;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<TestEngine> engine;
};

TEST(Engine, ConstructionWritesTheThresholdDefaultsAndStaysInStateNone)
{
    Fixture f;
    ThresholdItem* t = ThresholdItem::getInstance();
    // The first group's opening value is this CNR level, which is why its row in the table below
    // holds a fixed 0 in that slot.
    EXPECT_FLOAT_EQ(t->getCnrLevelAuto1toF(), 15.5f);
    // Each row is one threshold group as per-sign, count and period, compared row by row with the
    // defaults below.
    const int expected[][3] = {
        {0, t->getCountAuto1toF(), t->getPeriodAuto1toF()},
        {t->getPerSignAutoFto1(), t->getCountAutoFto1(), t->getPeriodAutoFto1()},
        {t->getPerSignOp1Auto1toF(), t->getCountOp1Auto1toF(), t->getPeriodOp1Auto1toF()},
        {t->getPerSignOp1AutoFto1(), t->getCountOp1AutoFto1(), t->getPeriodOp1AutoFto1()},
        {t->getPerSignOpFAuto1toF(), t->getCountOpFAuto1toF(), t->getPeriodOpFAuto1toF()},
        {t->getPerSignOpFAutoFto1(), t->getCountOpFAutoFto1(), t->getPeriodOpFAutoFto1()},
    };
    // For example, group 2 (Op1, 1 to F) must read per-sign 1, count 10, period 2.
    const int defaults[][3] = {{0, 25, 5}, {0, 5, 2}, {1, 10, 2}, {0, 1, 1}, {1, 10, 2}, {0, 5, 1}};
    for (int g = 0; g < 6; ++g)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(expected[g][k], defaults[g][k]) << "group " << g << " value " << k;

    EXPECT_EQ(f.engine->getOzbState(), ISDBtAppEngine::None);
    // Construction already reports power on, while keys stay locked until start().
    EXPECT_TRUE(f.engine->getAppPowerOn()) << "the stored power state is on after every load";
    EXPECT_TRUE(f.engine->keysWaitForStart()) << "keys wait for the end of start()";
    EXPECT_EQ(f.engine->appId(), 7);
    EXPECT_EQ(f.engine->getImageRootDir(), "qrc:/image/");
}

TEST(Engine, TimersAndTheirIntervals)
{
    // Thirty seconds of station search time becomes a 30000 ms interval on the search timer.
    Fixture f("stationSearchTime=30\n");
    const struct
    {
        const char* name;
        int interval;
        bool repeating;
    } timers[] = {
        {"channelInfoUpdateTimer", 1000, true},  {"signalCheckTimer", 200, true},
        {"mouseReleaseTimer", 100, false},       {"aliveCheckTimer", 500, false},
        {"handoverTimer", 180000, false},        {"sationSearchStartTimer", 30000, false},
        {"bilingualUpdateExpireTimer", 5000, false}, {"subtitleTimer", 1000, false},
        {"enableHomeListTimer", 500, false},     {"engChenckTimer", 5000, false},
        {"engKeyCheckTimer", 5000, false},       {"factoryKeyCheckTimer", 2000, false},
        {"epgUpdateTimer", 10000, true},         {"scanCompleteTimer", 500, false},
        {"checkVideoErrTimer", 10000, false},
    };
    // Every named timer must exist with its interval and single-shot setting, and none may be
    // running before start().
    for (const auto& t : timers) {
        QTimer* timer = f.engine->timer(t.name);
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval) << t.name;
        EXPECT_EQ(timer->isSingleShot(), !t.repeating) << t.name;
        EXPECT_FALSE(timer->isActive()) << t.name;
    }
    // The fifteen of the engine and the 400 ms key timer of its launcher side.
    QTimer* key = f.engine->timer("keyTimer");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->interval(), 400);
    EXPECT_TRUE(key->isSingleShot());
    // Fifteen engine timers plus the key timer; adding any QTimer child to the engine changes this
    // count.
    EXPECT_EQ(f.engine->findChildren<QTimer*>().size(), 16);

    // A channel change by key shortens the wait before a station search.
    QTimer* search = f.engine->timer("sationSearchStartTimer");
    // The spy records the int carried by each change, so the bool passed in arrives as 1 or 0.
    QSignalSpy spy(f.engine.get(), SIGNAL(notifyChangeChByKeyChanged(int)));
    f.engine->setChangeChByKey(true);
    // A channel change by key replaces the configured wait with 1500 ms, and clearing it restores
    // the configured value.
    EXPECT_EQ(search->interval(), 1500);
    f.engine->setChangeChByKey(false);
    EXPECT_EQ(search->interval(), 30000);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
}

TEST(Engine, StationSearchTimeTooLongForATimerWaitsAsLongAsOneCan)
{
    // Seconds that fit an int, milliseconds that do not.
    Fixture f("stationSearchTime=3000000\n");
    QTimer* search = f.engine->timer("sationSearchStartTimer");
    // 3000000 s is 3e9 ms, above INT_MAX (2147483647), so the interval is clamped to INT_MAX
    // instead of wrapping.
    EXPECT_EQ(search->interval(), std::numeric_limits<int>::max());
    f.engine->setChangeChByKey(true);
    EXPECT_EQ(search->interval(), 1500);
    f.engine->setChangeChByKey(false);
    EXPECT_EQ(search->interval(), std::numeric_limits<int>::max());
}

TEST(Engine, StationSearchOffKeepsItsInterval)
{
    // Zero turns station search off, and a key channel change must not turn that into 1500 ms.
    Fixture f("stationSearchTime=0\n");
    QTimer* search = f.engine->timer("sationSearchStartTimer");
    f.engine->setChangeChByKey(true);
    EXPECT_EQ(search->interval(), 0);
}

TEST(Engine, ResolutionClassOfTheScreen)
{
    // deviceResolution takes width and height by reference, returns the class and may rewrite the
    // size. 1280x500 gives class 0 and stays as it is, 1281x501 gives 2, while 2560x1440 and 800x0
    // both give 1 and are rewritten to 720x480.
    const struct
    {
        int w, h, resolution, outW, outH;
    } cases[] = {
        {1920, 1080, 2, 1920, 1080}, {1280, 720, 1, 1280, 720}, {720, 480, 0, 720, 480},
        {1280, 500, 0, 1280, 500},   {1281, 501, 2, 1281, 501}, {2560, 1440, 1, 720, 480},
        {800, 0, 1, 720, 480},
    };
    for (const auto& c : cases) {
        // Copies, because the call may overwrite them and the table must stay intact for the
        // messages.
        int w = c.w, h = c.h;
        EXPECT_EQ(ISDBtAppEngine::deviceResolution(w, h), c.resolution) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

TEST(Engine, ScreenStack)
{
    Fixture f;
    // Popping an empty stack yields an empty string rather than failing; the pushes then come back
    // last in, first out.
    EXPECT_EQ(f.engine->popScreen(), "");
    f.engine->pushScreen(QStringLiteral("ISDBtPlayerMain"));
    f.engine->pushScreen(QStringLiteral("ISDBtEpgListMain"));
    EXPECT_EQ(f.engine->popScreen(), "ISDBtEpgListMain");
    EXPECT_EQ(f.engine->popScreen(), "ISDBtPlayerMain");
    EXPECT_EQ(f.engine->popScreen(), "");
    f.engine->setMainState(QStringLiteral("ISDBtSetupMain"));
    // setMainState alone sets the current screen, without touching the stack.
    EXPECT_EQ(f.engine->currentScreen(), "ISDBtSetupMain");
}

TEST(Engine, StartLoadsTheMainQmlWithThePublishedObjects)
{
    Fixture f("segMode=1\n");
    QSignalSpy state(f.engine.get(), SIGNAL(notifyOzbStateChanged(int)));
    // init() comes before start(); start() alone must emit exactly one state change, to Preparing.
    f.engine->init();
    f.engine->start();
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toInt(), ISDBtAppEngine::Preparing);
    EXPECT_FALSE(f.engine->keysWaitForStart());

    QQuickView* view = f.engine->view();
    // ASSERT rather than EXPECT, so a failed load stops the test before rootObject() is
    // dereferenced.
    ASSERT_EQ(view->status(), QQuickView::Ready);
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_TRUE(view->isVisible());
    QQmlContext* ctx = f.qml->rootContext();
    EXPECT_EQ(ctx->contextProperty("ISDBtEngine").value<QObject*>(), f.engine.get());
    EXPECT_EQ(ctx->contextProperty("ISDBtData").value<QObject*>(), ISDBtDataManager::getInstance());
    EXPECT_EQ(ctx->contextProperty("FactoryData").value<QObject*>(), ISDBtFactoryDataManager::getInstance());
    // The context names are checked as published, "ISDBtSingalInfo" included, since QML looks them
    // up by exact string.
    EXPECT_EQ(ctx->contextProperty("ISDBtSingalInfo").value<QObject*>(), SignalInfoItem::getInstance());
    EXPECT_EQ(ctx->contextProperty("ISDBtThreshold").value<QObject*>(), ThresholdItem::getInstance());
    EXPECT_NE(ctx->contextProperty("ISDBtFileIO").value<QObject*>(), nullptr);
    EXPECT_EQ(ctx->contextProperty("MODEL_NAME").toString(), "QM_NRV2Z_MAX");
    const int width = ctx->contextProperty("DEVICE_WIDTH").toInt();
    // The root item is sized from the published DEVICE_WIDTH.
    EXPECT_EQ(view->rootObject()->width(), width);

    // The shared tables are published, and the root window starts on live TV
    // and follows the settings store through its bindings.
    for (const char* table : {"colorInfo", "imageInfo", "systemInfo"})
        EXPECT_NE(ctx->contextProperty(table).value<QObject*>(), nullptr) << table;
    QObject* root = view->rootObject();
    EXPECT_EQ(root->property("state").toString(), "ISDBtPlayerMain");
    // Changing the data manager must reach the root's stationListCount through its binding, in
    // both directions.
    ISDBtDataManager::getInstance()->setCurrStationListCnt(3);
    EXPECT_EQ(root->property("stationListCount").toInt(), 3);
    ISDBtDataManager::getInstance()->setCurrStationListCnt(0);
    EXPECT_EQ(root->property("stationListCount").toInt(), 0);
}

TEST(Engine, BrokenQmlIsLoggedWithItsPlaceAndLeavesTheViewEmpty)
{
    Fixture f;
    const std::string broken = f.root.root() + "/broken.qml";
    writeFile(broken, "import QtQuick 2.6\nItem {\n    width: 10\n    height: 10 +\n}\n");
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(broken));
    // Capture starts before the call so the engine's log line lands in the buffer.
    StdoutCapture out;
    f.engine->setViewContent(f.engine->view(), url, f.qml->rootContext());
    const std::string text = out.take();
    EXPECT_NE(text.find("[setViewContent] QQmlComponent - error [" + url.toString().toStdString() + "][5]"),
              std::string::npos)
        << text;
    // A failed load leaves the view without a root object.
    EXPECT_EQ(f.engine->view()->rootObject(), nullptr);
}

}  // namespace

// Fontconfig keeps caches for the life of the process, which LeakSanitizer
// reports at exit; they are not the program's.
extern "C" const char* __lsan_default_suppressions()
{
    // Suppresses only leaks whose stack includes the fontconfig library.
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform so the tests run without a display, while a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: the offscreen platform does not free
    // its screen when the application object goes, which would read as a leak.
    static int appArgc = argc;
    new QGuiApplication(appArgc, argv);
    // The caption item of the root window, registered as the program does.
    qmlRegisterType<ImageItem>("ImageItem", 1, 0, "ImageItem");
    ::testing::InitGoogleTest(&argc, argv);
    // Runs every registered case; the exit code is nonzero if any fails.
    return RUN_ALL_TESTS();
}
