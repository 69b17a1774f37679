// Launcher stand-in on the system bus (DBUS_SYSTEM_BUS_ADDRESS redirects it):
// owns "holvik.launcher.process", logs every method call it receives with a
// time stamp, answers the power-mode requests, and sends the launcher's
// signals on command. Its use and commands: kUsage below (--help prints it).
//
// The board's launcher keeps the power mode it was asked for across boots;
// under a development root (HOLVIK_ROOT) the stand-in keeps it in
// $HOLVIK_ROOT/launcher-power-mode, reads it at start (--power-mode wins)
// and rewrites it on every change. Without HOLVIK_ROOT it starts at 0 (or
// --power-mode) and keeps nothing.
//
// Every line it prints starts with the seconds of the monotonic clock in
// brackets (for a sent signal, the moment before it went to the bus):
// "[  12.345678] call method_launcher_set_running(5, 1)",
// "... sent signal_launcher_isdbt_remocon_press(14)", "... ready".

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: holvik-launcher [--power-mode N]          serve, with commands from standard input\n"
    "                                                 (it ends when a pipe there closes)\n"
    "       holvik-launcher --send COMMAND [ARG ...]  send one command's signal and exit\n"
    "       holvik-launcher --send COMMAND + COMMAND ...  send several in one write (one read\n"
    "                                                 of the bus for the program); a hold\n"
    "                                                 only as the last\n"
    "       holvik-launcher --help                    this text\n"
    "commands (one a line when serving):\n"
    "  press K | release K | key K    remote key K pressed, released, both; a key held\n"
    "                                 400 ms is a long press. K is a code of the remote's\n"
    "                                 keys, 0-25, 27-30 or 32-36 (--send takes no other;\n"
    "                                 serving, any code goes out, as a launcher may send it)\n"
    "  hold K MS                      press K, release it MS ms later (MS 0 or more)\n"
    "  touch X Y                      a touch at X, Y\n"
    "  powerdown                      the power-down request\n"
    "  hpd STATE                      HDMI hot-plug: 0 unplugged, any other state plugged\n"
    "  alive ID                       an alive request; the program answers only its own\n"
    "                                 --ID (-1 when it was started without one)\n"
    "  show | hide                    the show and hide requests\n"
    "  raw SIGNAL [INT ...]           any signal of the interface\n"
    "  powermode N                    (serving only) the mode it reports and keeps from now on\n"
    "  quit                           (serving only) stop\n";

const char kBusName[] = "holvik.launcher.process";
const char kPath[] = "/holvik/launcher/process";
const char kInterface[] = "launcher.event";

struct Command {
    const char* word;
    const char* signal;  // null: handled apart
    int argCount;
};

const Command kCommands[] = {
    {"press", "signal_launcher_isdbt_remocon_press", 1},
    {"release", "signal_launcher_isdbt_remocon_release", 1},
    {"touch", "signal_launcher_isdbt_touch_position", 2},
    {"hpd", "signal_launcher_request_hpd_control", 1},
    {"alive", "signal_launcher_request_alive", 1},
    {"show", "signal_launcher_show_application", 0},
    {"hide", "signal_launcher_hide_application", 0},
};

// Every command word with the names of its arguments, as kUsage gives them.
struct Shape {
    const char* word;
    std::vector<const char*> args;
    bool moreInts;  // any number of further integers
    bool servingOnly;  // acts on the serving stand-in itself: nothing to send
};

const Shape kShapes[] = {
    {"press", {"K"}, false, false},       {"release", {"K"}, false, false},
    {"key", {"K"}, false, false},         {"hold", {"K", "MS"}, false, false},
    {"touch", {"X", "Y"}, false, false},  {"powerdown", {}, false, false},
    {"hpd", {"STATE"}, false, false},     {"alive", {"ID"}, false, false},
    {"show", {}, false, false},           {"hide", {}, false, false},
    {"raw", {"SIGNAL"}, true, false},     {"powermode", {"N"}, false, true},
    {"quit", {}, false, true},
};

// The remote's key codes the program knows (26 and 31 are no key).
bool knownKey(int code)
{
    return code >= 0 && code <= 36 && code != 26 && code != 31;
}

struct Launcher {
    DBusConnection* bus = nullptr;
    int powerMode = 0;
    // Where the mode is kept between runs; empty: it is not kept.
    std::string modeFile;
    // A pending release of a held key.
    bool holding = false;
    int heldKey = -1;
    double releaseAt = 0;
    bool quit = false;
    // The commands of one --send line are built first and then handed to
    // the bus in one write, so that they reach the program together.
    bool batching = false;
    struct Pending {
        DBusMessage* message;
        std::string line;
    };
    std::vector<Pending> pending;
};

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void logLine(const std::string& text, double at = -1)
{
    printf("[%12.6f] %s\n", at < 0 ? now() : at, text.c_str());
    fflush(stdout);
}

// Sets the mode and keeps it; a mode that could not be kept is reported.
void setPowerMode(Launcher& l, int mode)
{
    l.powerMode = mode;
    if (l.modeFile.empty())
        return;
    // A whole new file, on the disk, replaces the old one, so a stop or a
    // power cut at any moment leaves one of them.
    const std::string next = l.modeFile + ".new";
    FILE* f = fopen(next.c_str(), "w");
    bool ok = f != nullptr && fprintf(f, "%d\n", mode) > 0 && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f != nullptr && fclose(f) != 0)
        ok = false;
    if (ok && rename(next.c_str(), l.modeFile.c_str()) != 0)
        ok = false;
    if (!ok) {
        logLine("error: power mode " + std::to_string(mode) + " not kept in " + l.modeFile + ": " + strerror(errno));
        unlink(next.c_str());
    }
}

bool sendSignal(Launcher& l, const std::string& name, const std::vector<int>& args)
{
    if (!dbus_validate_member(name.c_str(), nullptr)) {
        logLine("error: bad signal name " + name);
        return false;
    }
    DBusMessage* m = dbus_message_new_signal(kPath, kInterface, name.c_str());
    if (m == nullptr)
        return false;
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    std::string shown;
    for (int v : args) {
        dbus_int32_t value = v;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &value);
        shown += (shown.empty() ? "" : ", ") + std::to_string(v);
    }
    const std::string line = name + "(" + shown + ")";
    if (l.batching) {
        l.pending.push_back({m, line});
        return true;
    }
    // A sent signal is stamped with the moment it was handed to the bus.
    const double at = now();
    const bool ok = dbus_connection_send(l.bus, m, nullptr);
    dbus_connection_flush(l.bus);
    dbus_message_unref(m);
    logLine(std::string(ok ? "sent " : "error: not sent ") + line, at);
    return ok;
}

// Writes all of `bytes` to the connection's socket, which the client
// library keeps non-blocking: one write, unless the socket's buffer is full.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) > 0)
                continue;
        }
        return false;
    }
    return true;
}

// Sends what a batch built in one write to the bus, so that the bus reads
// the messages together: the client library writes each message on its own.
// Each is marshalled with a serial of its own, far above the library's
// (which numbers this connection's messages from 1). False when they could
// not be sent.
bool sendPending(Launcher& l)
{
    constexpr dbus_uint32_t kFirstSerial = 0x40000000;
    // Nothing of the library's own is left to write before them.
    dbus_connection_flush(l.bus);
    std::string bytes;
    bool ok = true;
    for (size_t i = 0; i < l.pending.size() && ok; ++i) {
        DBusMessage* m = l.pending[i].message;
        dbus_message_set_serial(m, kFirstSerial + static_cast<dbus_uint32_t>(i));
        char* data = nullptr;
        int length = 0;
        ok = dbus_message_marshal(m, &data, &length) == TRUE;
        if (ok)
            bytes.append(data, static_cast<size_t>(length));
        dbus_free(data);
    }
    int fd = -1;
    ok = ok && dbus_connection_get_socket(l.bus, &fd) == TRUE;
    const double at = now();
    ok = ok && writeAll(fd, bytes);
    for (const Launcher::Pending& p : l.pending) {
        dbus_message_unref(p.message);
        logLine(std::string(ok ? "sent " : "error: not sent ") + p.line, at);
    }
    l.pending.clear();
    return ok;
}

// The arguments of a call as text: integers and booleans as numbers.
std::string argumentText(DBusMessage* m)
{
    std::string out;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it))
        return out;
    do {
        const int type = dbus_message_iter_get_arg_type(&it);
        std::string v;
        if (type == DBUS_TYPE_INT32) {
            dbus_int32_t x;
            dbus_message_iter_get_basic(&it, &x);
            v = std::to_string(x);
        } else if (type == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t x;
            dbus_message_iter_get_basic(&it, &x);
            v = x ? "1" : "0";
        } else if (type == DBUS_TYPE_STRING) {
            const char* x;
            dbus_message_iter_get_basic(&it, &x);
            v = std::string("\"") + x + "\"";
        } else {
            v = std::string("?") + static_cast<char>(type);
        }
        out += (out.empty() ? "" : ", ") + v;
    } while (dbus_message_iter_next(&it));
    return out;
}

DBusHandlerResult onMessage(DBusConnection*, DBusMessage* m, void* data)
{
    Launcher& l = *static_cast<Launcher*>(data);
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL
        || !dbus_message_has_interface(m, kInterface))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* method = dbus_message_get_member(m);
    logLine(std::string("call ") + method + "(" + argumentText(m) + ")");
    if (strcmp(method, "method_launcher_request_power_mode") == 0) {
        dbus_int32_t isWrite = 0, byRemocon = 0;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &isWrite, DBUS_TYPE_INT32, &byRemocon,
                                  DBUS_TYPE_INVALID)) {
            if (isWrite != 0) {
                setPowerMode(l, byRemocon);
                sendSignal(l, "signal_launcher_response_set_power_mode", {l.powerMode});
            } else {
                sendSignal(l, "signal_launcher_response_get_power_mode", {l.powerMode});
            }
        }
    }
    // Fire-and-forget calls get no reply; others an empty one.
    if (!dbus_message_get_no_reply(m)) {
        DBusMessage* reply = dbus_message_new_method_return(m);
        if (reply != nullptr) {
            dbus_connection_send(l.bus, reply, nullptr);
            dbus_message_unref(reply);
        }
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool parseInt(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The mode kept by an earlier run, 0 when none was kept; a file that holds
// no mode is reported and reads as 0.
int keptPowerMode(const std::string& file)
{
    FILE* f = fopen(file.c_str(), "r");
    if (f == nullptr) {
        if (errno != ENOENT)
            logLine("error: cannot read " + file + ": " + strerror(errno) + "; power mode 0");
        return 0;
    }
    char buf[32] = {};
    const size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string text(buf, got);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    int mode = 0;
    if (!parseInt(text, &mode)) {
        logLine("error: " + file + " holds no power mode; power mode 0");
        return 0;
    }
    return mode;
}

// What is wrong with a command line ("" when nothing): an unknown command, a
// missing or extra argument named as kUsage names it, or a word that is not
// a number.
std::string commandError(const std::vector<std::string>& words)
{
    const std::string& w = words[0];
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (w == s.word)
            shape = &s;
    if (shape == nullptr)
        return "unknown command: " + w;
    const size_t given = words.size() - 1;
    if (given < shape->args.size()) {
        std::string form = w;
        for (const char* a : shape->args)
            form += std::string(" ") + a;
        return w + ": missing " + shape->args[given] + " (" + form + ")";
    }
    if (given > shape->args.size() && !shape->moreInts)
        return w + ": extra argument " + words[shape->args.size() + 1];
    for (size_t i = 1; i < words.size(); ++i) {
        int v;
        if (!(w == "raw" && i == 1) && !parseInt(words[i], &v))
            return "not a number: " + words[i];
    }
    return "";
}

// What a one-shot sender refuses beyond commandError ("" when nothing): a
// command only the serving stand-in takes (it would act on this short-lived
// process alone), a key code the program does not know, a negative time.
std::string sendError(const std::vector<std::string>& words)
{
    const std::string error = commandError(words);
    if (!error.empty())
        return error;
    const std::string& w = words[0];
    for (const Shape& s : kShapes)
        if (w == s.word && s.servingOnly)
            return w + ": only the serving stand-in takes it (type it on its standard input)";
    int v = 0;
    if (w == "press" || w == "release" || w == "key" || w == "hold") {
        parseInt(words[1], &v);
        if (!knownKey(v))
            return w + ": " + words[1] + " is no key of the remote (0-25, 27-30, 32-36)";
    }
    if (w == "hold") {
        parseInt(words[2], &v);
        if (v < 0)
            return "hold: MS must not be negative: " + words[2];
    }
    return "";
}

// Splits the words of --send at "+" into its commands, each checked as
// sendError checks one; "" when all may be sent. A hold only ends the
// line: its release comes after everything else was sent.
std::string splitSendCommands(const std::vector<std::string>& words,
                              std::vector<std::vector<std::string>>* commands)
{
    commands->assign(1, {});
    for (const std::string& w : words) {
        if (w == "+")
            commands->emplace_back();
        else
            commands->back().push_back(w);
    }
    for (size_t i = 0; i < commands->size(); ++i) {
        const std::vector<std::string>& c = (*commands)[i];
        if (c.empty())
            return "+: a command must stand on each side of it";
        const std::string error = sendError(c);
        if (!error.empty())
            return error;
        if (c[0] == "hold" && i + 1 < commands->size())
            return "hold: only the last command of a --send may hold";
    }
    return "";
}

// Runs one command line; false when it was not understood.
bool runCommand(Launcher& l, const std::vector<std::string>& words)
{
    if (words.empty())
        return true;
    const std::string error = commandError(words);
    if (!error.empty()) {
        logLine("error: " + error);
        return false;
    }
    const std::string& w = words[0];
    std::vector<int> ints;
    for (size_t i = 1; i < words.size(); ++i) {
        int v = 0;
        if (w == "raw" && i == 1)
            continue;
        parseInt(words[i], &v);
        ints.push_back(v);
    }
    if (w == "quit") {
        l.quit = true;
        return true;
    }
    if (w == "raw" && words.size() >= 2)
        return sendSignal(l, words[1], ints);
    if (w == "powermode" && ints.size() == 1) {
        setPowerMode(l, ints[0]);
        logLine("power mode " + std::to_string(l.powerMode));
        return true;
    }
    if (w == "key" && ints.size() == 1)
        return sendSignal(l, kCommands[0].signal, ints) && sendSignal(l, kCommands[1].signal, ints);
    if (w == "hold" && ints.size() == 2) {
        if (!sendSignal(l, kCommands[0].signal, {ints[0]}))
            return false;
        l.holding = true;
        l.heldKey = ints[0];
        l.releaseAt = now() + ints[1] / 1000.0;
        return true;
    }
    for (const Command& c : kCommands) {
        if (w == c.word && static_cast<int>(ints.size()) == c.argCount)
            return sendSignal(l, c.signal, ints);
    }
    // The power-down request carries a value the application does not read.
    if (w == "powerdown" && ints.empty())
        return sendSignal(l, "signal_launcher_request_power_down_control", {0});
    logLine("error: unknown command: " + w);
    return false;
}

std::vector<std::string> split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

DBusConnection* connectBus()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (c == nullptr) {
        fprintf(stderr, "holvik-launcher: no system bus: %s\n", error.message);
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

int serve(Launcher& l)
{
    DBusError error;
    dbus_error_init(&error);
    const int r = dbus_bus_request_name(l.bus, kBusName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "holvik-launcher: cannot own %s: %s\n", kBusName,
                dbus_error_is_set(&error) ? error.message : "taken");
        dbus_error_free(&error);
        return 1;
    }
    dbus_connection_add_filter(l.bus, onMessage, &l, nullptr);
    int fd = -1;
    if (!dbus_connection_get_unix_fd(l.bus, &fd)) {
        fprintf(stderr, "holvik-launcher: no connection descriptor\n");
        return 1;
    }
    logLine("power mode " + std::to_string(l.powerMode)
            + (l.modeFile.empty() ? " (not kept: HOLVIK_ROOT is not set)" : " (kept in " + l.modeFile + ")"));
    logLine("ready");
    std::string pending;
    bool inputOpen = true;
    struct stat st;
    const bool inputIsPipe = fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
    while (!l.quit) {
        // Whatever libdbus has already read is handled before sleeping.
        while (dbus_connection_dispatch(l.bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        int timeoutMs = 1000;
        if (l.holding) {
            const double left = l.releaseAt - now();
            timeoutMs = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int n = poll(fds, inputOpen ? 2 : 1, timeoutMs);
        if (n < 0 && errno != EINTR)
            break;
        if (l.holding && now() >= l.releaseAt) {
            l.holding = false;
            sendSignal(l, kCommands[1].signal, {l.heldKey});
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!dbus_connection_read_write(l.bus, 0)) {
                fprintf(stderr, "holvik-launcher: the bus went away\n");
                return 1;
            }
        }
        if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                // A pipe's writer is gone (a test that ended): so are we.
                // Other input (a terminal, /dev/null) ends only the commands.
                if (inputIsPipe)
                    break;
                inputOpen = false;
                continue;
            }
            pending.append(buf, static_cast<size_t>(got));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                runCommand(l, split(pending.substr(0, eol)));
                pending.erase(0, eol + 1);
            }
        }
    }
    // Given up before leaving, so that a stand-in started next on the same
    // bus finds the name free.
    dbus_bus_release_name(l.bus, kBusName, nullptr);
    logLine("quit");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Launcher l;
    std::vector<std::string> sendWords;
    bool sendMode = false;
    bool modeGiven = false;
    int givenMode = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (sendMode) {
            sendWords.push_back(a);
        } else if (a == "--send") {
            sendMode = true;
        } else if (a == "--power-mode") {
            if (i + 1 >= argc || !parseInt(argv[i + 1], &givenMode)) {
                fprintf(stderr, "holvik-launcher: --power-mode needs a number%s%s\n",
                        i + 1 < argc ? ", not " : "", i + 1 < argc ? argv[i + 1] : "");
                fputs(kUsage, stderr);
                return 2;
            }
            modeGiven = true;
            ++i;
        } else if (a == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else {
            const char* what = a.compare(0, 1, "-") == 0 ? "unknown option" : "unexpected argument";
            fprintf(stderr, "holvik-launcher: %s %s\n", what, a.c_str());
            fputs(kUsage, stderr);
            return 2;
        }
    }
    // A command that cannot be sent is a usage error, told before the bus
    // is sought.
    std::vector<std::vector<std::string>> sendCommands;
    if (sendMode) {
        std::string error = sendWords.empty() ? "--send needs a command (--help lists them)" : "";
        if (error.empty())
            error = splitSendCommands(sendWords, &sendCommands);
        if (!error.empty()) {
            fprintf(stderr, "holvik-launcher: %s\n", error.c_str());
            return 2;
        }
    }
    l.bus = connectBus();
    if (l.bus == nullptr)
        return 1;
    int status;
    if (sendMode) {
        // A held key is released before leaving.
        // Built first, then handed to the bus in one write.
        status = 0;
        l.batching = true;
        for (const auto& words : sendCommands) {
            if (!runCommand(l, words)) {
                status = 1;
                break;
            }
        }
        l.batching = false;
        if (!sendPending(l))
            status = 1;
        while (status == 0 && l.holding) {
            const double left = l.releaseAt - now();
            if (left > 0)
                usleep(static_cast<useconds_t>(left * 1e6) + 1000);
            if (now() >= l.releaseAt) {
                l.holding = false;
                sendSignal(l, kCommands[1].signal, {l.heldKey});
            }
        }
    } else {
        // Only the serving launcher owns the kept mode; a one-shot sender
        // beside it leaves the file alone.
        const char* root = getenv("HOLVIK_ROOT");
        if (root != nullptr && root[0] != '\0')
            l.modeFile = std::string(root) + "/launcher-power-mode";
        if (modeGiven)
            setPowerMode(l, givenMode);
        else if (!l.modeFile.empty())
            l.powerMode = keptPowerMode(l.modeFile);
        status = serve(l);
    }
    dbus_connection_flush(l.bus);
    dbus_connection_close(l.bus);
    dbus_connection_unref(l.bus);
    return status;
}
