#include "TuningRig.h"

#include "BroadcastSim.h"
#include "ISDBtDataManager.h"
#include "ISDBtFactoryDataManager.h"
#include "ISDBtThread.h"
#include "ImageItem.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml>

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <type_traits>

namespace tuning_test {

namespace {

// The wrapper of the machine's SQLite files: each file carries the real
// one behind a header of its own, and every operation but the close goes
// straight to the real file.
struct CloseHold {
    // One mutex guards both fields below; `changed` wakes closes waiting for a release and tests
    // waiting for a close to block.
    std::mutex mutex;
    std::condition_variable changed;
    std::string fileName;  // held while not empty
    // Number of closes blocked right now; stillHeld needs it above zero.
    int waiting = 0;
};

CloseHold& closeHold()
{
    // Never deleted, so a close on another thread during static destruction still finds a live
    // mutex.
    static CloseHold* hold = new CloseHold;
    return *hold;
}

// The default VFS before wrapping; every real open goes to it.
sqlite3_vfs* g_machineVfs = nullptr;

// `base` must come first so the sqlite3_file pointer SQLite passes can be cast to this header.
struct WrappedFile {
    sqlite3_file base;
    const char* name;  // SQLite keeps it until the close
    bool mainDb;
};

// Rounds up to a multiple of 16 so the real file behind the header stays aligned: a 24-byte header
// becomes (24+15)&~15 = 32.
constexpr size_t kHeaderSize = (sizeof(WrappedFile) + 15) & ~size_t(15);

sqlite3_file* realFile(sqlite3_file* file)
{
    // The real file sits right behind the header in the same block, which szOsFile sizes to hold
    // both.
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
}

bool isHeld(const WrappedFile* f, const std::string& fileName)
{
    // An empty name means nothing is armed. Only main database files are held, never journals.
    if (fileName.empty() || !f->mainDb || f->name == nullptr)
        return false;
    // The match must cover a whole final path component: with "ISDBT1.db", ".../ISDBT1.db" matches
    // but ".../XISDBT1.db" does not.
    const std::string tail = "/" + fileName;
    const size_t n = std::strlen(f->name);
    return n >= tail.size() && std::strcmp(f->name + n - tail.size(), tail.c_str()) == 0;
}

int wrappedClose(sqlite3_file* file)
{
    CloseHold& hold = closeHold();
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        // Counts itself as waiting and notifies so HeldDbClose::held sees it. It then sleeps until
        // the name is cleared; the predicate absorbs spurious wakeups.
        if (isHeld(reinterpret_cast<WrappedFile*>(file), hold.fileName)) {
            ++hold.waiting;
            hold.changed.notify_all();
            hold.changed.wait(lock, [&] { return hold.fileName.empty(); });
            --hold.waiting;
        }
    }
    // The real close runs after the lock is dropped, so the hold's mutex is never held during I/O.
    sqlite3_file* real = realFile(file);
    return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}

// Every operation but the close goes straight to the real file; one the
// real file lacks fails (the machine's files have them all).
template <auto Method, typename Operation>
struct Forward;

// Operation is deduced from the slot's own function-pointer type, so each forwarder has exactly
// that slot's signature.
template <auto Method, typename Result, typename... Args>
struct Forward<Method, Result (*)(sqlite3_file*, Args...)> {
    static Result call(sqlite3_file* file, Args... args)
    {
        sqlite3_file* real = realFile(file);
        const auto operation = real->pMethods->*Method;
        if constexpr (std::is_void_v<Result>) {
            if (operation != nullptr)
                operation(real, args...);
        } else {
            return operation != nullptr ? operation(real, args...) : SQLITE_IOERR;
        }
    }
};

// decltype of the member access yields a reference, which is stripped to leave the slot's
// function-pointer type.
template <auto Method>
constexpr auto forward = &Forward<Method, std::remove_reference_t<decltype(sqlite3_io_methods().*Method)>>::call;

// Version 3 tells SQLite that every slot through xUnfetch is present.
const sqlite3_io_methods kWrappedMethods = {
    3,
    wrappedClose,
    forward<&sqlite3_io_methods::xRead>,
    forward<&sqlite3_io_methods::xWrite>,
    forward<&sqlite3_io_methods::xTruncate>,
    forward<&sqlite3_io_methods::xSync>,
    forward<&sqlite3_io_methods::xFileSize>,
    forward<&sqlite3_io_methods::xLock>,
    forward<&sqlite3_io_methods::xUnlock>,
    forward<&sqlite3_io_methods::xCheckReservedLock>,
    forward<&sqlite3_io_methods::xFileControl>,
    forward<&sqlite3_io_methods::xSectorSize>,
    forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    forward<&sqlite3_io_methods::xShmMap>,
    forward<&sqlite3_io_methods::xShmLock>,
    forward<&sqlite3_io_methods::xShmBarrier>,
    forward<&sqlite3_io_methods::xShmUnmap>,
    forward<&sqlite3_io_methods::xFetch>,
    forward<&sqlite3_io_methods::xUnfetch>,
};

int wrappedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    WrappedFile* f = reinterpret_cast<WrappedFile*>(file);
    // Cleared first, so a failed real open leaves no methods and SQLite makes no close call on
    // this file.
    f->base.pMethods = nullptr;
    f->name = name;
    // Recorded here because the close receives no flags, and isHeld needs to tell main databases
    // apart.
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    sqlite3_file* real = realFile(file);
    const int rc = g_machineVfs->xOpen(g_machineVfs, name, real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (real->pMethods != nullptr)
        f->base.pMethods = &kWrappedMethods;
    return rc;
}

// Once per process, before the rig's first database is opened: the default
// files of SQLite from then on are the wrapped ones.
void wrapDatabaseFiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_machineVfs = sqlite3_vfs_find(nullptr);
        // A static copy outlives the registration. Copying keeps every other VFS operation the
        // machine's own; only the size, name, chain link and open are changed.
        static sqlite3_vfs wrapper = *g_machineVfs;
        // Each file block holds the header plus the real file.
        wrapper.szOsFile = static_cast<int>(kHeaderSize) + g_machineVfs->szOsFile;
        wrapper.zName = "holvik-held-close";
        wrapper.pNext = nullptr;
        wrapper.xOpen = wrappedOpen;
        // The second argument makes the wrapper the default VFS, so every later open without a
        // named VFS goes through wrappedOpen.
        if (sqlite3_vfs_register(&wrapper, 1) != SQLITE_OK)
            ADD_FAILURE() << "cannot wrap the database files";
    });
}

}  // namespace

// The platform and backend are chosen only when the environment leaves them unset, and before the
// application exists. argc and argv are static because QGuiApplication keeps references to them.
QGuiApplication* guiApp()
{
    static int argc = 1;
    static char name[] = "tuning-engine-test";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Kept to the end of the process (the offscreen platform keeps its screen).
    static QGuiApplication* instance = [] {
        auto* app = new QGuiApplication(argc, argv);
        qmlRegisterType<ImageItem>("ImageItem", 1, 0, "ImageItem");  // as the program's start-up does
        return app;
    }();
    return instance;
}

QObject* TestEngine::qmlRoot() const
{
    // Null until the engine has created its view.
    return m_pView != nullptr ? m_pView->rootObject() : nullptr;
}

QObject* TestEngine::qmlChild(const char* name) const
{
    QObject* root = qmlRoot();
    return root != nullptr ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
}

std::string baseScenario()
{
    return R"(clock system
timing prepare=50 scan_step=4 tune=60 handover=300 epg_refresh=0
station 20 0x7f10 TV Aurora
  relay 34 1
  service fseg 0xe100 1 11 0x111 0x112 0x101 TV Aurora HD
  service 1seg 0xe118 1 19 0x181 0x182 0x1fc8 TV Aurora 1Seg
station 24 0x7f20 Horizonte
  service fseg 0xe200 4 41 0x211 0x212 0x201 Horizonte HD
  service fseg 0xe201 4 42 0x221 0x222 0x202 Horizonte Noticias
  service 1seg 0xe218 4 49 0x281 0x282 0x1fc9 Horizonte 1Seg
station 27 0x7f30 Canal Vale
  service fseg 0xe300 5 51 0x311 0x312 0x301 Canal Vale
signal 0 ch=34 cnr=30.0 tot=3000 oneseg=3000 b0=3000 b1=3000 b2=3000 b3=3000 errA=0 totA=1000 errB=0 totB=1000
)";
}

// Wrapping comes first, before reopen() opens any database. The settings file is written before
// the stores read it.
TuningRig::TuningRig(const RigOptions& options)
{
    wrapDatabaseFiles();
    // The temporary stream flushes and closes at the end of the statement, before the stores
    // reopen.
    std::ofstream(root.path("/home/root/isdbt/settings.ini")) << "[General]\n" << options.settings;
    bsim::Scenario sc;
    std::string error;
    // A parse failure is reported, but setup continues with whatever `sc` holds.
    if (!bsim::parseScenario(baseScenario() + options.scenarioExtra, &sc, &error))
        ADD_FAILURE() << error;
    bsim::setScenario(sc);
    bsim::clearCalls();
    bsim::clearResults();
    bsim::clearCallsAfterRelease();
    if (options.frozenClock)
        bsim::freezeClock();
    // The stores are process singletons: in a program that runs several
    // cases they read this case's root, not the first case's.
    ISDBtDataManager::getInstance()->reopen();
    ISDBtFactoryDataManager::getInstance()->reopen();

    launcher = std::make_unique<launcher_test::LauncherStandIn>();
    qml = std::make_unique<QQmlEngine>();
    engine = std::make_unique<TestEngine>(5, qml.get(), nullptr);
    engine->init();
    engine->start();
}

TuningRig::~TuningRig()
{
    // A case that ended early may still hold a call or an event in the
    // engine: the next case must not find it there.
    bsim::releaseCalls();
    bsim::releaseEvents();
    if (engine)
        engine->release();
    // No call may reach a released engine, nor go in beside another one,
    // whatever the test did.
    EXPECT_EQ(bsim::callsAfterRelease(), std::vector<std::string>{});
    // The engine is destroyed before the QML engine it was built on.
    engine.reset();
    qml.reset();
    launcher.reset();
    bsim::clearResults();
    bsim::releaseClock();
    bsim::resetScenario();
}

bool TuningRig::waitForState(int state, int timeoutMs)
{
    // The calls the state leads to (the first tune) are made and taken too.
    return waitUntil([&] { return engine->getOzbState() == state; }, timeoutMs) && launcher_test::engineSettled(timeoutMs);
}

bool TuningRig::waitTuned(int timeoutMs)
{
    // Tuned means the signal poll runs and the change gate is open again.
    return waitUntil([&] { return engine->isPolling() && engine->enableSetChannel(); }, timeoutMs) &&
           launcher_test::engineSettled(timeoutMs);
}

bool TuningRig::initialScan()
{
    if (!waitForState(ISDBtAppEngine::Prepared))
        return false;
    launcher->send("key 22");  // OK on the initial-scan prompt
    // A setChannel call shows the scan has reached its first tune; only then is that tune's
    // completion awaited.
    if (!waitUntil([&] { return playerCalls("setChannel(") >= 1; }))
        return false;
    return waitTuned();
}

bool TuningRig::released() const
{
    return engine->getOzbState() == ISDBtAppEngine::Released && !engine->getAppPowerOn();
}

bool TuningRig::guideJobBehindHeldRestore(holvik_test::ShellGate& removal)
{
    engine->execHomeList();
    if (!removal.waitHeld(1))
        return false;
    ISDBtDataManager* data = ISDBtDataManager::getInstance();
    ISDBtThread* jobs = engine->jobThread();
    jobs->request(ISDBtThread::EPGUpdateMode, data->getMode(), data->getCurrSegType(), data->getCurrChannelNumber(),
                  data->getCurrServiceID(), nullptr, 1);
    // True once the job thread is running the guide job, which then waits behind the held restore.
    return waitUntil([&] { return jobs->currentJob() == ISDBtThread::EPGUpdateMode; });
}

int TuningRig::playerCalls(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& c : bsim::calls())
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

bool TuningRig::waitCalls(const std::string& prefix, int count, int timeoutMs)
{
    return waitUntil([&] { return playerCalls(prefix) >= count; }, timeoutMs);
}

bool TuningRig::answersAlive(int timeoutMs)
{
    const QString alive = "call method_launcher_response_alive(5)";
    // The count is taken before sending, so an earlier answer does not satisfy the wait.
    const int before = launcher->count(alive);
    launcher->send("alive 5");
    return waitUntil([&] { return launcher->count(alive) > before; }, timeoutMs);
}

int TuningRig::otherStation() const
{
    // Current id 4 gives 5; any other id gives 4.
    return ISDBtDataManager::getInstance()->getCurrRemoconID() == 4 ? 5 : 4;
}

HeldCall::HeldCall(std::string method, std::chrono::milliseconds bound)
    : m_method(std::move(method))
    , m_valve([] { bsim::releaseCalls(); }, bound)
{
    bsim::holdNextCall(m_method);
}

HeldCall::~HeldCall()
{
    release();
}

bool HeldCall::held(const std::function<void()>& ask)
{
    waitUntil([&] {
        if (ask)
            ask();
        // The wait also stops once the valve opens, so an unheld call cannot stall it.
        return bsim::waitCallHeld(m_method, 0) || m_valve.opened();
    });
    return stillHeld();
}

bool HeldCall::stillHeld()
{
    return bsim::waitCallHeld(m_method, 0) && !m_valve.opened();
}

bool HeldCall::release()
{
    // The valve is closed first so its result reports whether it had already fired. The release
    // afterwards covers the case where it had not.
    const bool inTime = m_valve.close();
    bsim::releaseCalls();
    return inTime;
}

HeldDbClose::HeldDbClose(std::string fileName, std::chrono::milliseconds bound)
    : m_valve(arm(fileName), bound)
{
}

std::function<void()> HeldDbClose::arm(const std::string& fileName)
{
    CloseHold& hold = closeHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.fileName = fileName;
    // The valve's action clears the name and wakes every waiting close.
    return [] {
        CloseHold& hold = closeHold();
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.fileName.clear();
        hold.changed.notify_all();
    };
}

HeldDbClose::~HeldDbClose()
{
    release();
}

bool HeldDbClose::held()
{
    waitUntil([&] { return stillHeld() || m_valve.opened(); });
    return stillHeld();
}

bool HeldDbClose::stillHeld()
{
    CloseHold& hold = closeHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    // Needs a blocked close and an armed name, so a close the valve already released does not
    // count.
    return hold.waiting > 0 && !hold.fileName.empty();
}

bool HeldDbClose::release()
{
    const bool inTime = m_valve.close();
    CloseHold& hold = closeHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    // Clearing again is harmless if the valve already did it. Closes that come later pass straight
    // through.
    hold.fileName.clear();
    hold.changed.notify_all();
    return inTime;
}

KeysAtView::KeysAtView(QQuickView* view)
{
    // A filter on the view sees key presses before any QML item does.
    view->installEventFilter(this);
}

bool KeysAtView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    pressed.push_back(static_cast<QKeyEvent*>(event)->key());
    // Returning true swallows the press.
    return keep;
}

}  // namespace tuning_test

// Fontconfig and Qt Quick keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer suppressions, one per line, for caches those libraries keep until exit.
    return "leak:libfontconfig.so\nleak:QQuickPointerDevice::touchDevice\n";
}
