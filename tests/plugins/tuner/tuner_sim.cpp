/*
 * Simulates the tuner module behind the tuner library's system-call table. The constructor points
 * a file-scope pointer at itself and installs forwarding functions, so every open, close, ioctl,
 * write and sleep the library makes lands in doOpen through doSleep. Those methods record a trace
 * line, check the descriptor against the open list, and turn I2C traffic into busWrite and busRead
 * calls. busWrite and busRead keep register files selected by a page or bank, and demodulator
 * reads take scripted values first. The forwarding functions reach the last constructed instance,
 * and the destructor clears both the table and the pointer.
 */
#include "tuner_sim.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kvr_mw.h"
#include "tuner_syscalls.h"

namespace {

// The forwarding functions dereference this without a check. The constructor sets it and the
// destructor clears it.
TunerSim* g_sim = nullptr;

// The table is filled with these plain functions, and each one forwards to g_sim.
int simOpen(const char* path, int flags)
{
    return g_sim->doOpen(path, flags);
}
int simClose(int fd)
{
    return g_sim->doClose(fd);
}
int simIoctl(int fd, unsigned long request, void* arg)
{
    return g_sim->doIoctl(fd, request, arg);
}
long simWrite(int fd, const void* data, unsigned long length)
{
    return g_sim->doWrite(fd, data, length);
}
void simSleep(unsigned long us)
{
    g_sim->doSleep(us);
}

// Each byte takes three characters: the string starts as spaces and only the last two of each
// triple are set. For example, {0xFF, 0x02} gives " FF 02", which matches the trace form "W 18: FF
// 02".
std::string hexBytes(const uint8_t* data, size_t length)
{
    // " XX" per byte, without a formatted print per byte (the fuzz target
    // traces every write of the module's start-up tables, on every input).
    static const char digits[] = "0123456789ABCDEF";
    std::string s(length * 3, ' ');
    char* out = &s[0];
    for (size_t i = 0; i < length; ++i) {
        out[3 * i + 1] = digits[data[i] >> 4];
        out[3 * i + 2] = digits[data[i] & 0x0F];
    }
    return s;
}

// These are 7-bit addresses, compared with the slave set by I2C_SLAVE and with the addr of
// combined transfers. On any other address, writes are ignored and reads are refused.
const int kDemodBus = 0x18;
const int kClockBus = 0x62;

} // namespace

// There are four register files each for the RF tuners and the switches, one per path 0 to 3. The
// path is the gateway register minus 8.
TunerSim::TunerSim()
    : rf_(4), sw_(4)
{
    // A healthy module: chip identity, oscillator and RF tuner ready bits.
    demod_[0][0x00] = 0x40;
    clock_[0x0A][0x10] = 0x01;
    clock_[0x0A][0x11] = 0x01;
    for (int p = 0; p < 4; ++p) {
        rf_[p][0x0A][0x10] = 0x01;
        rf_[p][0x0A][0x11] = 0x01;
        rf_[p][0x1A][0x10] = 0x01;
    }
    // This is set before the table is installed, because any call through the table dereferences
    // it.
    g_sim = this;
    const tuner_syscalls calls = {simOpen, simClose, simIoctl, simWrite, simSleep};
    tuner_set_syscalls(&calls);
}

TunerSim::~TunerSim()
{
    // The real calls are restored before the pointer is cleared, so no call through the table
    // reaches a null g_sim.
    tuner_set_syscalls(nullptr);
    g_sim = nullptr;
}

// Replaces any queue left for (page, reg) rather than appending to it. An empty vector clears the
// queue, so reads go straight to the register.
void TunerSim::script(int page, int reg, std::vector<uint8_t> values)
{
    auto& q = scripts_[{page, reg}];
    q.assign(values.begin(), values.end());
}

// Only the first prefix.size() characters are compared, so a shorter line never matches, and an
// empty prefix returns the whole trace.
std::vector<std::string> TunerSim::lines(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& l : trace)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

// Every open is traced before the path is checked, refused ones included. Only the two device
// paths map to the fixed descriptors i2cFd and ctrlFd, and flags are ignored.
int TunerSim::doOpen(const char* path, int)
{
    trace.push_back(std::string("OPEN ") + path);
    int fd;
    if (std::strcmp(path, "/dev/i2c-1") == 0) {
        if (failI2cOpen) {
            errno = ENOENT;
            return -1;
        }
        fd = i2cFd;
    } else if (std::strcmp(path, "/dev/kvr_ozb_ctrl") == 0) {
        if (failCtrlOpen) {
            errno = ENOENT;
            return -1;
        }
        fd = ctrlFd;
    } else {
        errno = ENOENT;
        return -1;
    }
    if (std::find(open_.begin(), open_.end(), fd) != open_.end()) {
        // Keeps descriptors apart when a device is opened twice.
        errno = EBUSY;
        return -1;
    }
    // open_ holds each live descriptor at most once, and doClose, doIoctl and doWrite test against
    // it.
    open_.push_back(fd);
    return fd;
}

// Closing a descriptor that is not open, a second close included, is traced and fails with EBADF.
int TunerSim::doClose(int fd)
{
    trace.push_back("CLOSE " + std::to_string(fd));
    auto it = std::find(open_.begin(), open_.end(), fd);
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    open_.erase(it);
    return 0;
}

// A closed descriptor fails with EBADF before anything is traced.
int TunerSim::doIoctl(int fd, unsigned long request, void* arg)
{
    const bool isOpen = std::find(open_.begin(), open_.end(), fd) != open_.end();
    if (!isOpen) {
        errno = EBADF;
        return -1;
    }
    // The reset succeeds only when arg points to an int equal to 0 and failReset is false. It is
    // traced even when it fails.
    if (fd == ctrlFd && request == 0xFB03) {
        trace.push_back("RESET");
        if (failReset || !arg || *static_cast<int*>(arg) != 0) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    // Any other request on the open control descriptor ends here with ENOTTY.
    if (fd != i2cFd) {
        errno = ENOTTY;
        return -1;
    }
    if (request == I2C_SLAVE) {
        // I2C_SLAVE carries the address in the argument value itself, not behind a pointer. The
        // address is stored untraced for later plain writes.
        slave_ = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
        return 0;
    }
    if (request == I2C_RDWR) {
        auto* transfer = static_cast<i2c_rdwr_ioctl_data*>(arg);
        const i2c_msg* m = transfer->msgs;
        // The module answers only a write of the register (or gateway and
        // device) followed by a read without a repeated start.
        if (transfer->nmsgs != 2 || m[0].flags != 0 || m[1].flags != (I2C_M_RD | I2C_M_NOSTART) ||
            m[0].addr != m[1].addr || m[0].len < 1 || m[0].len > 2) {
            trace.push_back("RD BAD");
            errno = EINVAL;
            return -1;
        }
        // The write message holds one or two bytes: a register for a plain read, or a gateway and
        // device byte for an RF read (see busRead).
        std::vector<uint8_t> header(m[0].buf, m[0].buf + m[0].len);
        char head[16];
        // For example, addr 0x18, a write of {0x5C} and a read of 1 byte trace as "RD 18: 5C #1".
        std::snprintf(head, sizeof head, "RD %02X:", m[0].addr);
        trace.push_back(head + hexBytes(header.data(), header.size()) + " #" +
                        std::to_string(m[1].len));
        // failRead is checked after tracing, so a refused transfer still appears in the trace.
        if (failRead && failRead(m[0].addr, header)) {
            errno = EIO;
            return -1;
        }
        // The read goes into a temporary buffer, so a failed busRead leaves the caller's buffer
        // untouched.
        std::vector<uint8_t> out(m[1].len);
        if (!busRead(m[0].addr, header, out.data(), out.size())) {
            errno = ENXIO;
            return -1;
        }
        std::memcpy(m[1].buf, out.data(), out.size());
        // Returns 2, the number of messages in the transfer.
        return 2;
    }
    errno = ENOTTY;
    return -1;
}

// Only the open I2C descriptor accepts writes; the control descriptor fails with EBADF.
long TunerSim::doWrite(int fd, const void* data, unsigned long length)
{
    if (fd != i2cFd || std::find(open_.begin(), open_.end(), fd) == open_.end()) {
        errno = EBADF;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    char head[16];
    if (slave_ < 0)
        std::snprintf(head, sizeof head, "W ??:");
    else
        std::snprintf(head, sizeof head, "W %02X:", slave_);
    trace.push_back(head + hexBytes(bytes, length));
    // A failed write is still traced but reaches no register. It returns 0 bytes with errno set to
    // EIO, not -1.
    if (failWrites) {
        errno = EIO;
        return 0;
    }
    // A slave of -1 matches neither bus address, so busWrite stores nothing.
    busWrite(slave_, bytes, length);
    return static_cast<long>(length);
}

// Nothing waits: the virtual clock advances by the request, so a test can check both the traced
// waits and their sum.
void TunerSim::doSleep(unsigned long us)
{
    trace.push_back("SLEEP " + std::to_string(us));
    nowUs += us;
}

// Writes of fewer than two bytes change nothing. On the clock chip, register 0x00 selects the bank
// and any other register takes only d[1]; later bytes are dropped.
void TunerSim::busWrite(int address, const uint8_t* d, size_t n)
{
    if (n < 2)
        return;
    if (address == kClockBus) {
        if (d[0] == 0x00)
            clockBank_ = d[1];
        else
            clock_[clockBank_][d[0]] = d[1];
        return;
    }
    if (address != kDemodBus)
        return;
    if (d[0] >= 8 && d[0] <= 11) {
        // Gateway: [gateway, device, reg, data...] to an RF path.
        const int path = d[0] - 8;
        if (n < 3)
            return;
        const int reg = d[2];
        // Only the device bytes 0xCC (RF file) and 0xC8 (switch file) are stored; any other device
        // byte is dropped.
        if (d[1] == 0xCC || d[1] == 0xC8) {
            const bool rfFile = d[1] == 0xCC;
            int& bank = rfFile ? rfBank_[path] : swBank_[path];
            File& file = rfFile ? rf_[path] : sw_[path];
            // Only the RF file keeps its start register, which later gateway reads begin at.
            if (rfFile)
                rfPointer_[path] = reg;
            for (size_t i = 3; i < n; ++i) {
                // Registers auto-increment and wrap at 0xFF. For example, [0x09, 0xCC, 0xFF, 1, 2,
                // 3] on path 1 sets register 0xFF to 1 in the current bank, then register 0x00
                // switches to bank 2, then register 0x01 is set to 3 in bank 2.
                const int r = (reg + static_cast<int>(i - 3)) & 0xFF;
                if (r == 0x00)
                    bank = d[i];
                else
                    file[bank][r] = d[i];
            }
        }
        return;
    }
    // Register 0xFF selects the page and is not itself stored.
    if (d[0] == 0xFF) {
        page_ = d[1];
        return;
    }
    // A plain write is a start register followed by data, stored in the current page and wrapping
    // at 0xFF. For example, [0x5C, 1, 2] sets 0x5C to 1 and 0x5D to 2.
    for (size_t i = 1; i < n; ++i)
        demod_[page_][(d[0] + i - 1) & 0xFF] = d[i];
}

// Scripted values never change the stored register, so once the queue drains, reads return what
// was set or written.
uint8_t TunerSim::demodRead(int reg)
{
    auto it = scripts_.find({page_, reg});
    if (it != scripts_.end() && !it->second.empty()) {
        uint8_t v = it->second.front();
        it->second.pop_front();
        return v;
    }
    return demod_[page_][reg];
}

// Clock reads need a one-byte header and auto-increment within the current bank. A two-byte clock
// header falls through and fails like any unknown address, which doIoctl reports as ENXIO.
bool TunerSim::busRead(int address, const std::vector<uint8_t>& header, uint8_t* out,
                       size_t length)
{
    if (address == kClockBus && header.size() == 1) {
        for (size_t i = 0; i < length; ++i)
            out[i] = clock_[clockBank_][(header[0] + i) & 0xFF];
        return true;
    }
    if (address != kDemodBus)
        return false;
    if (header.size() == 1) {
        // Only the first byte of a demodulator read consumes a script. The rest come straight from
        // the page, starting one past the register.
        out[0] = demodRead(header[0]);
        for (size_t i = 1; i < length; ++i)
            out[i] = demod_[page_][(header[0] + i) & 0xFF];
        return true;
    }
    // [gateway, 0xCD]: read the RF tuner from its register pointer.
    if (header[0] < 8 || header[0] > 11 || header[1] != 0xCD)
        return false;
    const int path = header[0] - 8;
    // RF reads start at the pointer left by the last gateway write to the RF file and do not move
    // it, so two reads return the same bytes.
    for (size_t i = 0; i < length; ++i)
        out[i] = rf_[path][rfBank_[path]][(rfPointer_[path] + i) & 0xFF];
    return true;
}

namespace {

// user is the LogCapture that registered this sink in its constructor.
void captureLine(int level, const char* line, void* user)
{
    static_cast<LogCapture*>(user)->lines.push_back({level, line});
}

} // namespace

LogCapture::LogCapture()
{
    kvr_mw_set_log_sink(captureLine, this);
}

LogCapture::~LogCapture()
{
    // Passes null for both the sink and its user, so lines logged after this are not collected by
    // any capture.
    kvr_mw_set_log_sink(nullptr, nullptr);
}

// Needs an exact match of the whole line text; the level is ignored.
bool LogCapture::has(const std::string& text) const
{
    for (const auto& l : lines)
        if (l.text == text)
            return true;
    return false;
}

bool LogCapture::has(int level, const std::string& text) const
{
    for (const auto& l : lines)
        if (l.level == level && l.text == text)
            return true;
    return false;
}
