// The launcher link on a private bus: every sender reaches the launcher
// stand-in with its arguments, every launcher signal becomes its Qt signal
// (off the GUI thread, as the client library calls back on its own), and
// signals that are not ours, or lack their argument, are dropped.

#include "ISDBtDbusManager.h"
#include "LauncherTestUtil.h"
#include "StdoutCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

using holvik_test::StderrCapture;
using launcher_test::LauncherStandIn;
using launcher_test::PrivateBus;
using launcher_test::waitUntil;

namespace {

constexpr int kAppId = 5;

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "launcher-link-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return instance;
}

struct Link
{
    Link()
    {
        launcher = std::make_unique<LauncherStandIn>();
        manager = std::make_unique<ISDBtDbusManager>(kAppId);
        manager->init();
    }
    ~Link()
    {
        manager.reset();
        launcher.reset();
    }
    QCoreApplication* application = app();
    PrivateBus bus;
    std::unique_ptr<LauncherStandIn> launcher;
    std::unique_ptr<ISDBtDbusManager> manager;
};

TEST(LauncherLink, EverySenderReachesTheLauncherWithItsArguments)
{
    Link l;
    ASSERT_TRUE(l.bus.ok());
    ASSERT_TRUE(l.launcher->ok());
    ISDBtDbusManager* m = l.manager.get();
    const struct {
        std::function<void()> send;
        const char* line;
    } cases[] = {
        {[m] { m->SendDBusActiveApplication(3, 1); }, "call method_launcher_active_application(3, 1)"},
        {[m] { m->SendDBusShowApplication(4); }, "call method_launcher_show_application(4)"},
        {[m] { m->SendDBusHideApplication(6); }, "call method_launcher_hide_application(6)"},
        {[m] { m->SendDBusSetRunning(kAppId, 1); }, "call method_launcher_set_running(5, 1)"},
        {[m] { m->SendDBusSetRunning(kAppId, 0); }, "call method_launcher_set_running(5, 0)"},
        {[m] { m->SendDBusResponseAlive(kAppId); }, "call method_launcher_response_alive(5)"},
        {[m] { m->SendDBusRequestPowerMode(0, 0); }, "call method_launcher_request_power_mode(0, 0)"},
        {[m] { m->SendDBusSetCurrentPower(1); }, "call method_launcher_set_current_power(1)"},
        {[m] { m->SendDBusResponsePowerDownControl(); }, "call method_launcher_response_power_down_control(0)"},
        {[m] { m->SendDBusSetCheckAlive(0); }, "call method_launcher_set_check_alive(0)"},
    };
    int from = 0;
    for (const auto& c : cases) {
        c.send();
        const int at = l.launcher->waitForLine(c.line, from);
        EXPECT_GE(at, 0) << c.line;
        if (at >= 0)
            from = at + 1;
    }
}

TEST(LauncherLink, LauncherSignalsBecomeQtSignalsOffTheGuiThread)
{
    // 1: emitted off the GUI thread, 2: on it. The slot that sets it runs on
    // the library's thread after the queued copy of the same signal is
    // posted, so the test can see its last key and end while that slot
    // still runs: it outlives the link, whose end stops that thread.
    std::atomic<int> emittedOn{0};
    Link l;
    ASSERT_TRUE(l.bus.ok());
    ASSERT_TRUE(l.launcher->ok());
    ISDBtDbusManager* m = l.manager.get();
    // The signals come from the library's thread; a mirror on the GUI thread
    // receives them queued, as the engine does, and the spies watch it.
    ISDBtDbusManager mirror(kAppId);
    for (const char* sig : {SIGNAL(sendKeyReceive(int, int)), SIGNAL(sendRequestAlive()),
                            SIGNAL(sendResponsePowerMode(int)), SIGNAL(sendRequestPowerDownControl()),
                            SIGNAL(sendRequestHPDControl(int)), SIGNAL(sendTouchPosition(int, int))})
        QObject::connect(m, sig, &mirror, sig);
    QSignalSpy keys(&mirror, SIGNAL(sendKeyReceive(int, int)));
    QSignalSpy alive(&mirror, SIGNAL(sendRequestAlive()));
    QSignalSpy power(&mirror, SIGNAL(sendResponsePowerMode(int)));
    QSignalSpy powerDown(&mirror, SIGNAL(sendRequestPowerDownControl()));
    QSignalSpy hpd(&mirror, SIGNAL(sendRequestHPDControl(int)));
    QSignalSpy touch(&mirror, SIGNAL(sendTouchPosition(int, int)));
    QObject::connect(
        m, &ISDBtDbusManager::sendKeyReceive, m,
        [&] {
            if (emittedOn.load() == 0)
                emittedOn = QThread::currentThread() != app()->thread() ? 1 : 2;
        },
        Qt::DirectConnection);

    auto waitCount = [](QSignalSpy& spy, int n) { return waitUntil([&] { return spy.count() >= n; }); };

    l.launcher->send("press 14");
    ASSERT_TRUE(waitCount(keys, 1));
    EXPECT_EQ(keys[0], (QVariantList{1, 14}));
    EXPECT_TRUE(waitUntil([&] { return emittedOn.load() != 0; }));
    EXPECT_EQ(emittedOn.load(), 1);
    l.launcher->send("release 14");
    ASSERT_TRUE(waitCount(keys, 2));
    EXPECT_EQ(keys[1], (QVariantList{2, 14}));

    // Signals of one sender arrive in order: the key after each request
    // shows that the request has been handled.
    l.launcher->send("alive 4");
    l.launcher->send("press 3");
    ASSERT_TRUE(waitCount(keys, 3));
    EXPECT_EQ(alive.count(), 0) << "another application's alive request";
    l.launcher->send("alive 5");
    ASSERT_TRUE(waitCount(alive, 1));

    l.launcher->send("powermode 1");
    m->SendDBusRequestPowerMode(0, 0);
    ASSERT_TRUE(waitCount(power, 1));
    EXPECT_EQ(power[0][0].toInt(), 1) << "get answer";
    m->SendDBusRequestPowerMode(1, 0);
    ASSERT_TRUE(waitCount(power, 2));
    EXPECT_EQ(power[1][0].toInt(), 0) << "set answer";

    l.launcher->send("powerdown");
    ASSERT_TRUE(waitCount(powerDown, 1));
    l.launcher->send("hpd 0");
    ASSERT_TRUE(waitCount(hpd, 1));
    EXPECT_EQ(hpd[0][0].toInt(), 0);
    l.launcher->send("touch 640 360");
    ASSERT_TRUE(waitCount(touch, 1));
    EXPECT_EQ(touch[0], (QVariantList{640, 360}));

    // Without their arguments, or with the wrong ones, the signals are dropped.
    l.launcher->send("raw signal_launcher_isdbt_remocon_press");
    l.launcher->send("raw signal_launcher_isdbt_touch_position 5");
    l.launcher->send("raw signal_launcher_request_power_down_control");
    l.launcher->send("raw signal_launcher_show_application");
    l.launcher->send("raw signal_launcher_unknown 1");
    l.launcher->send("press 22");
    ASSERT_TRUE(waitCount(keys, 4));
    EXPECT_EQ(keys[3], (QVariantList{1, 22}));
    EXPECT_EQ(touch.count(), 1);
    EXPECT_EQ(powerDown.count(), 1);
}

// The board's launcher keeps the power mode it was asked for across boots;
// the stand-in keeps it in its development root.
TEST(LauncherLink, TheStandInKeepsThePowerModeAcrossStarts)
{
    app();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.path() + "/launcher-power-mode";
    ISDBtDbusManager m(kAppId);
    m.init();
    const struct {
        const char* kept;  // the file's text before the start; null: no file
        QStringList arguments;
        int writeMode;  // -1: only read
        const char* startLine;
        const char* command;  // typed after the start; null: none
        const char* answer;
    } cases[] = {
        {nullptr, {}, 1, "power mode 0 (kept in %1)", nullptr, "sent signal_launcher_response_set_power_mode(1)"},
        {"", {}, -1, "power mode 1 (kept in %1)", nullptr, "sent signal_launcher_response_get_power_mode(1)"},
        {"", {"--power-mode", "0"}, -1, "power mode 0 (kept in %1)", nullptr,
         "sent signal_launcher_response_get_power_mode(0)"},
        {"", {}, -1, "power mode 0 (kept in %1)", nullptr, "sent signal_launcher_response_get_power_mode(0)"},
        {"always off\n", {}, -1, "error: %1 holds no power mode; power mode 0", nullptr,
         "sent signal_launcher_response_get_power_mode(0)"},
        // The mode set by the stand-in's own command is kept as well.
        {"0\n", {}, -1, "power mode 0 (kept in %1)", "powermode 1", "sent signal_launcher_response_get_power_mode(1)"},
        {"", {}, -1, "power mode 1 (kept in %1)", nullptr, "sent signal_launcher_response_get_power_mode(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startLine);
        // An empty text keeps what the previous start left.
        if (c.kept == nullptr) {
            QFile::remove(file);
        } else if (c.kept[0] != '\0') {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.kept);
        }
        LauncherStandIn launcher(c.arguments, root.path());
        ASSERT_TRUE(launcher.ok());
        EXPECT_GE(launcher.waitForLine(QString::fromLatin1(c.startLine).arg(file)), 0) << launcher.lines().join('\n').toStdString();
        if (c.command != nullptr) {
            launcher.send(QString::fromLatin1(c.command));
            const QString echo = QString::fromLatin1(c.command).replace("powermode", "power mode");
            EXPECT_GE(launcher.waitForLine(echo), 0) << launcher.lines().join('\n').toStdString();
        }
        if (c.writeMode >= 0)
            m.SendDBusRequestPowerMode(1, c.writeMode);
        else
            m.SendDBusRequestPowerMode(0, 0);
        EXPECT_GE(launcher.waitForLine(c.answer), 0) << launcher.lines().join('\n').toStdString();
    }
}

// The command-line form a person uses beside a running launcher stand-in.
TEST(LauncherLink, OneShotSendModeDeliversKeysAndHolds)
{
    Link l;
    ASSERT_TRUE(l.bus.ok());
    ISDBtDbusManager mirror(kAppId);
    QObject::connect(l.manager.get(), SIGNAL(sendKeyReceive(int, int)), &mirror, SIGNAL(sendKeyReceive(int, int)));
    QSignalSpy keys(&mirror, SIGNAL(sendKeyReceive(int, int)));
    auto sendOnce = [](const QStringList& words) {
        QProcess p;
        p.start(QStringLiteral(HOLVIK_LAUNCHER_PROGRAM), QStringList{"--send"} + words);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    EXPECT_TRUE(sendOnce({"press", "14"}));
    EXPECT_TRUE(sendOnce({"hold", "22", "50"}));
    EXPECT_FALSE(sendOnce({"press", "x"})) << "not a number";
    EXPECT_FALSE(sendOnce({"jump"})) << "not a command";
    // Several commands in one line leave in one write, in their order.
    EXPECT_TRUE(sendOnce({"key", "35", "+", "press", "18"}));
    ASSERT_TRUE(waitUntil([&] { return keys.count() >= 6; }));
    EXPECT_EQ(keys[0], (QVariantList{1, 14}));
    EXPECT_EQ(keys[1], (QVariantList{1, 22}));
    EXPECT_EQ(keys[2], (QVariantList{2, 22}));
    EXPECT_EQ(keys[3], (QVariantList{1, 35}));
    EXPECT_EQ(keys[4], (QVariantList{2, 35}));
    EXPECT_EQ(keys[5], (QVariantList{1, 18}));
}

// The commands of one --send line leave the stand-in in one write to the
// bus, not one write each (the order they arrive in is checked above): its
// system calls, traced, show one write that carries all three signals.
TEST(LauncherLink, OneSendLineLeavesInOneWrite)
{
    Link l;
    ASSERT_TRUE(l.bus.ok());
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace, which the tests need, is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("trace"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The sanitizer's leak check stops the program's threads by tracing
    // them, which it cannot do to a program already traced.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + ":detect_leaks=0");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(strace, {"-f", "-qq", "-s", "65536", "-e", "trace=write,writev,sendmsg,sendmmsg,sendto", "-o", tracePath,
                     QStringLiteral(HOLVIK_LAUNCHER_PROGRAM), "--send", "key", "35", "+", "press", "18"});
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // The writes of messages to the bus (they carry the object path; the
    // stand-in's own log lines do not).
    QStringList writes;
    for (const QByteArray& line : trace.readAll().split('\n'))
        if (line.contains("/holvik/launcher/process") && line.contains("signal_launcher_isdbt_remocon_"))
            writes << QString::fromLatin1(line);
    ASSERT_EQ(writes.size(), 1) << writes.join('\n').toStdString();
    EXPECT_EQ(writes[0].count(QStringLiteral("signal_launcher_isdbt_remocon_press")), 2);
    EXPECT_EQ(writes[0].count(QStringLiteral("signal_launcher_isdbt_remocon_release")), 1);
}

// A command line that cannot be sent says what is wrong with it and exits 2
// (a usage error), without looking for the bus.
TEST(LauncherLink, OneShotSendModeNamesAMissingOrExtraArgument)
{
    const struct {
        QStringList words;
        const char* said;
    } cases[] = {
        {{}, "--send needs a command"},
        {{"key"}, "key: missing K (key K)"},
        {{"key", "1", "2"}, "key: extra argument 2"},
        {{"hold", "36"}, "hold: missing MS (hold K MS)"},
        {{"alive"}, "alive: missing ID (alive ID)"},
        {{"touch", "5"}, "touch: missing Y (touch X Y)"},
        {{"show", "1"}, "show: extra argument 1"},
        {{"raw"}, "raw: missing SIGNAL"},
        {{"press", "x"}, "not a number: x"},
        {{"jump"}, "unknown command: jump"},
        {{"key", "35", "+"}, "+: a command must stand on each side of it"},
        {{"key", "35", "+", "touch", "5"}, "touch: missing Y (touch X Y)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(HOLVIK_LAUNCHER_PROGRAM), QStringList{"--send"} + c.words);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_THAT(p.readAllStandardError().toStdString(), ::testing::HasSubstr(c.said));
    }
}

// What the one-shot sender cannot do as asked it refuses, saying why, with
// exit 2 and before looking for the bus: a command that only the serving
// stand-in takes (it would change nothing there), a key code the program
// does not know, a negative time; and a bad option is named before the
// usage.
TEST(LauncherLink, OneShotSendModeRefusesWhatItCannotSendAndNamesABadOption)
{
    const struct {
        QStringList arguments;
        const char* said;
    } cases[] = {
        {{"--send", "powermode", "1"}, "powermode: only the serving stand-in takes it"},
        {{"--send", "quit"}, "quit: only the serving stand-in takes it"},
        {{"--send", "key", "99"}, "key: 99 is no key of the remote"},
        {{"--send", "key", "26"}, "key: 26 is no key of the remote"},
        {{"--send", "press", "31"}, "press: 31 is no key of the remote"},
        {{"--send", "release", "37"}, "release: 37 is no key of the remote"},
        {{"--send", "key", "-5"}, "key: -5 is no key of the remote"},
        {{"--send", "hold", "14", "-100"}, "hold: MS must not be negative: -100"},
        {{"--send", "key", "35", "+", "key", "99"}, "key: 99 is no key of the remote"},
        {{"--send", "hold", "14", "50", "+", "key", "35"}, "hold: only the last command of a --send may hold"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--power-mode", "abc"}, "--power-mode needs a number, not abc"},
        {{"--power-mode"}, "--power-mode needs a number"},
        {{"key", "14"}, "unexpected argument key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(HOLVIK_LAUNCHER_PROGRAM), c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(err.rfind(std::string("holvik-launcher: ") + c.said, 0), 0u) << err;
        if (c.arguments.first() != "--send") {
            EXPECT_THAT(err, ::testing::HasSubstr("\nusage: holvik-launcher")) << "the usage follows the fault";
        }
    }
}

// The example ./run.sh prints for the one-shot sender, copied as it stands,
// is one whole key press: the key is pressed and let go.
TEST(LauncherLink, TheSendExampleOfRunShIsOneWholeKeyPress)
{
    QFile script(QStringLiteral(HOLVIK_SOURCE_DIR "/run.sh"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString marker = QStringLiteral("$launcher --send ");
    QStringList words;
    for (const QString& line : QString::fromUtf8(script.readAll()).split('\n')) {
        const int at = line.indexOf(marker);
        if (at >= 0 && line.trimmed().startsWith(QLatin1String("echo"))) {
            const QString rest = line.mid(at + marker.size());
            words = rest.left(rest.indexOf('"')).split(' ', Qt::SkipEmptyParts);
            break;
        }
    }
    ASSERT_FALSE(words.isEmpty()) << "run.sh prints a --send example";
    Link l;
    ASSERT_TRUE(l.bus.ok());
    ISDBtDbusManager mirror(kAppId);
    QObject::connect(l.manager.get(), SIGNAL(sendKeyReceive(int, int)), &mirror, SIGNAL(sendKeyReceive(int, int)));
    QSignalSpy keys(&mirror, SIGNAL(sendKeyReceive(int, int)));
    QProcess p;
    p.start(QStringLiteral(HOLVIK_LAUNCHER_PROGRAM), QStringList{"--send"} + words);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return keys.count() >= 2; })) << "sent: " << words.join(' ').toStdString();
    EXPECT_EQ(keys[0][0].toInt(), 1);
    EXPECT_EQ(keys[1], (QVariantList{2, keys[0][1]}));
}

// The receive callback on messages built here, without a bus.
TEST(LauncherLink, CallbackTellsOursFromOthers)
{
    app();
    ISDBtDbusManager m(kAppId);
    QSignalSpy keys(&m, SIGNAL(sendKeyReceive(int, int)));
    auto signal = [](const char* interfaceName, const char* name) {
        return dbus_message_new_signal("/holvik/launcher/process", interfaceName, name);
    };
    DBusMessage* other = signal("other.event", "signal_launcher_isdbt_remocon_press");
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(other, "other.event"), 1);
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(nullptr, "launcher.event"), 0);
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(other, nullptr), 0);
    DBusMessage* unknown = signal("launcher.event", "signal_launcher_unknown");
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(unknown, "launcher.event"), 1);
    DBusMessage* press = signal("launcher.event", "signal_launcher_isdbt_remocon_press");
    const dbus_int32_t key = 15;
    dbus_message_append_args(press, DBUS_TYPE_INT32, &key, DBUS_TYPE_INVALID);
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(press, "launcher.event"), 0);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0], (QVariantList{1, 15}));
    // Out of the table and null messages only log.
    m.LauncherSignalDBusProcess(11, press);
    m.LauncherSignalDBusProcess(2, nullptr);
    EXPECT_EQ(keys.count(), 1);
    for (DBusMessage* msg : {other, unknown, press})
        dbus_message_unref(msg);

    EXPECT_STREQ(g_signalLauncherEventNames[10], "") << "the empty last entry is a string";
    EXPECT_EQ(g_methodLauncherEventNames[8], nullptr);
}

// Without a system bus the program goes on: the link's calls return, each
// sender reports its failure, the link still turns a launcher signal into its
// Qt signal, and releasing it twice is harmless.
TEST(LauncherLink, NoBusLeavesTheProgramRunning)
{
    app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.path() + "/none").toLocal8Bit());
    ISDBtDbusManager m(kAppId);
    QSignalSpy keys(&m, SIGNAL(sendKeyReceive(int, int)));
    StderrCapture err;
    m.init();
    m.SendDBusSetRunning(kAppId, 1);
    m.SendDBusRequestPowerMode(0, 0);
    const std::string reported = err.take();
    EXPECT_NE(reported.find("SendDBusSetRunning : SendDBusMessage failed\n"), std::string::npos) << reported;
    EXPECT_NE(reported.find("SendDBusRequestPowerMode : SendDBusMessage failed\n"), std::string::npos) << reported;

    DBusMessage* press =
        dbus_message_new_signal("/holvik/launcher/process", "launcher.event", "signal_launcher_isdbt_remocon_press");
    const dbus_int32_t key = 14;
    dbus_message_append_args(press, DBUS_TYPE_INT32, &key, DBUS_TYPE_INVALID);
    EXPECT_EQ(ISDBtDbusManager::OnReceiveDBusSignal(press, "launcher.event"), 0);
    dbus_message_unref(press);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0], (QVariantList{1, 14}));

    m.release();
    m.release();
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
