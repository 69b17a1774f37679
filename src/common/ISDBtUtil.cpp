/*
 * Implements sutil's helpers: shell commands run through devroot's runner, file reads and writes
 * through stdio or raw descriptors, and the durable write, copy and rename that flush through one
 * replaceable function. The durable functions share the atomic flush pointer, which a test swaps
 * with SetSyncFunction. The rest converts broadcast data into text: Modified Julian Dates into
 * month/day with a weekday, packed language codes and area numbers into names, and channel numbers
 * into logo file names. Most functions return 1 or 0 and log failures instead of stopping.
 */
#include "ISDBtUtil.h"

#include "DevRoot.h"
#include "KelpAppLog.h"

#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

// Weekday texts by w = (MJD + 2) mod 7, Monday first. Friday is the CJK
// compatibility ideograph U+F90A, which the receivers' fonts carry; it is
// spelled as bytes so that no editor or tool can normalise it away.
const char* const kWeekdays[7] = {
    "(月)", "(火)", "(水)", "(木)", "(\xEF\xA4\x8A)", "(土)", "(日)",
};

// Packs three letters into one int, first letter highest, as ('j' << 16) | ('p' << 8) | 'n' for
// "jpn"; makeLanguageText compares callers' codes with this form.
constexpr int packLetters(const char (&s)[4])
{
    return (s[0] << 16) | (s[1] << 8) | s[2];
}

struct Language {
    int code;
    const char* text;
};

// Searched in order by makeLanguageText; a code not listed yields an empty text.
const Language kLanguages[] = {
    {packLetters("jpn"), "日本語"},   {packLetters("eng"), "英語"},       {packLetters("deu"), "ドイツ語"},
    {packLetters("fra"), "フランス語"}, {packLetters("ita"), "イタリア語"}, {packLetters("rus"), "ロシア語"},
    {packLetters("zho"), "中国語"},   {packLetters("kor"), "韓国語"},     {packLetters("spa"), "スペイン語"},
};

// Broadcast areas 1..62 (index 0 is area 1).
const char* const kAreas[62] = {
    "関東広域", "近畿広域", "中京広域", "北海道", "岡山、香川", "島根、鳥取", "", "", "",
    "北海道（札幌）", "北海道（函館）", "北海道（旭川）", "北海道（帯広）", "北海道（釧路）",
    "北海道（北見）", "北海道（室蘭）", "宮城", "秋田", "山形", "岩手", "福島", "青森", "東京",
    "神奈川", "群馬", "茨城", "千葉", "栃木", "埼玉", "長野", "新潟", "山梨", "愛知", "石川",
    "静岡", "福井", "富山", "三重", "岐阜", "大阪", "京都", "兵庫", "和歌山", "奈良", "滋賀",
    "広島", "岡山", "島根", "鳥取", "山口", "愛媛", "香川", "徳島", "高知", "福岡", "熊本",
    "長崎", "鹿児島", "宮崎", "大分", "佐賀", "沖縄",
};

}  // namespace

int sutil::RunCmd(const char* cmd, int* exitStatus)
{
    // Set to -1 first so that every early return leaves it meaning no normal exit.
    if (exitStatus)
        *exitStatus = -1;
    if (!cmd) {
        LOG_H_ERROR("[%s] command is null", __func__);
        return 0;
    }
    LOG_I("[%s] %s", __func__, cmd);
    int status = 0;
    int spawnError = 0;
    if (!devroot::runShell(cmd, &status, &spawnError)) {
        // runShell's failure is told apart by spawnError: nonzero means the shell never started,
        // zero means it started but could not be reaped.
        if (spawnError != 0)
            LOG_H_ERROR("[%s] posix_spawn: %s", __func__, strerror(spawnError));
        else
            LOG_H_ERROR("[%s] waitpid match any process", __func__);
        return 0;
    }
    // A command ended by a signal leaves exitStatus at -1 while the function still returns 1.
    if (exitStatus && WIFEXITED(status))
        *exitStatus = WEXITSTATUS(status);
    return 1;
}

std::string sutil::ShellArg(const std::string& text)
{
    // An empty text never counts as plain, so it comes out as a pair of quotes.
    bool plain = !text.empty();
    for (unsigned char c : text) {
        if (!(isalnum(c) || strchr("/._-+:=,@%", c))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    std::string quoted = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

int sutil::FileExists(const char* path)
{
    // F_OK tests existence only, no permission, and a directory passes as well.
    return path && access(path, F_OK) == 0 ? 1 : 0;
}

int sutil::DirectoryExists(const char* path)
{
    if (!path)
        return 0;
    DIR* dir = opendir(path);
    if (!dir)
        return 0;
    closedir(dir);
    return 1;
}

int sutil::AccessFile(const char* path)
{
    if (!path)
        return 0;
    // Mode a+ creates a missing file and leaves an existing file's content untouched, so this
    // check can leave a new empty file behind.
    FILE* f = fopen(path, "a+");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

long sutil::GetFileSize(const char* path)
{
    if (!path)
        return -1;
    FILE* f = fopen(path, "rb");
    if (!f)
        return -1;
    long size = -1;
    // The size is the end offset; ftell's -1 on failure is passed through unchanged.
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    fclose(f);
    return size;
}

int sutil::WriteFile(char* buf, int size, const char* path, const char* mode, int offset)
{
    if (!buf || size < 0 || !path || !mode)
        return 0;
    FILE* f = fopen(path, mode);
    if (!f)
        return 0;
    // An offset of 0 or below writes from the position the mode gives.
    if (offset > 0 && fseek(f, offset, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    const size_t written = fwrite(buf, 1, static_cast<size_t>(size), f);
    bool ok = written == static_cast<size_t>(size);
    if (ok)
        ok = fflush(f) == 0;
    // A write that only fails when the buffer reaches the disk shows at close.
    if (fclose(f) != 0)
        ok = false;
    return ok ? 1 : 0;
}

int sutil::ReadFile(char* buf, int size, const char* path, const char* mode, int offset)
{
    if (!buf || size <= 0 || !path || !mode)
        return 0;
    FILE* f = fopen(path, mode);
    if (!f)
        return 0;
    if (offset > 0 && fseek(f, offset, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    const size_t got = fread(buf, 1, static_cast<size_t>(size), f);
    fclose(f);
    // Any non-zero count is success, so fewer bytes than size also return 1.
    return got > 0 ? 1 : 0;
}

int sutil::RemoveAllFilesDirPath(std::string dir)
{
    LOG_I("[%s] Remove(%s) Start", __func__, dir.c_str());
    if (!DirectoryExists(dir.c_str())) {
        LOG_I("[%s] Directory is not exist", __func__);
        return 0;
    }
    if (dir.back() != '/')
        dir += "/";
    // Only the directory is quoted: the asterisk must stay a shell pattern.
    const std::string cmd = "rm -rf " + ShellArg(dir) + "*";
    int status = -1;
    if (!RunCmd(cmd.c_str(), &status)) {
        LOG_H_ERROR("[%s] Remove runCmd Fail (cmd : %s)", __func__, cmd.c_str());
        return 0;
    }
    // The result counts the shell's run, as RunCmd's does; the log says what
    // rm made of it.
    if (status == 0)
        LOG_I("[%s] Remove runCmd Success", __func__);
    else
        LOG_H_ERROR("[%s] Remove runCmd Fail (cmd : %s)", __func__, cmd.c_str());
    return 1;
}

namespace {

// Atomic so that a test can swap the function while another thread writes; exchange hands back the
// previous one.
std::atomic<sutil::SyncFunction> syncFunction{fsync};

int syncFile(int fd)
{
    return syncFunction.load()(fd);
}

}  // namespace

sutil::SyncFunction sutil::SetSyncFunction(SyncFunction sync)
{
    // A null argument restores fsync, so the pointer called in syncFile is never null.
    return syncFunction.exchange(sync ? sync : fsync);
}

int sutil::CopyFileSynced(const char* from, const char* to)
{
    if (!from || !to)
        return 0;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LOG_H_ERROR("[%s] open(%s) Fail: %s", __func__, from, strerror(errno));
        return 0;
    }
    struct stat st;
    // The copy takes the source's permission bits, or 0644 when fstat fails; the mode only applies
    // when `to` is created, and O_TRUNC empties an existing target.
    const mode_t mode = fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644;
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        LOG_H_ERROR("[%s] open(%s) Fail: %s", __func__, to, strerror(errno));
        close(in);
        return 0;
    }
    const char* failed = nullptr;  // the step that failed, with its errno in err
    int err = 0;
    std::vector<char> buf(64 * 1024);
    while (!failed) {
        const ssize_t got = read(in, buf.data(), buf.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno != EINTR) {
                failed = "read";
                err = errno;
            }
            // EINTR retries the read; any other error sets failed, which ends the loop.
            continue;
        }
        // write may take fewer bytes than asked, so done advances until the whole chunk is out,
        // e.g. a 64 KiB chunk written as 40 KiB and then 24 KiB.
        for (ssize_t done = 0; done < got && !failed;) {
            const ssize_t n = write(out, buf.data() + done, static_cast<size_t>(got - done));
            if (n >= 0)
                done += n;
            else if (errno != EINTR) {
                failed = "write";
                err = errno;
            }
        }
    }
    // The copy is on the disk before anyone renames it over a file that is.
    if (!failed && syncFile(out) != 0) {
        failed = "fsync";
        err = errno;
    }
    // close is checked even after a good fsync, since a deferred write error can show there; the
    // first failing step keeps its name and errno.
    if (close(out) != 0 && !failed) {
        failed = "close";
        err = errno;
    }
    close(in);
    if (!failed)
        return 1;
    // The path logged is the source only for a failed read, the target for every other step.
    LOG_H_ERROR("[%s] %s(%s) Fail: %s", __func__, failed, strcmp(failed, "read") == 0 ? from : to, strerror(err));
    // Removes the partial target so that no short copy stays under `to`.
    if (unlink(to) != 0)
        LOG_H_ERROR("[%s] unlink(%s) Fail: %s", __func__, to, strerror(errno));
    return 0;
}

int sutil::WriteFileSynced(const char* path, const char* data, size_t size)
{
    // Null data is accepted only with size 0, which creates or empties the file and flushes it.
    if (!path || (!data && size > 0))
        return 0;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        LOG_H_ERROR("[%s] open(%s) Fail: %s", __func__, path, strerror(errno));
        return 0;
    }
    const char* failed = nullptr;
    int err = 0;
    for (size_t done = 0; done < size && !failed;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            failed = "write";
            err = errno;
        }
    }
    if (!failed && syncFile(fd) != 0) {
        failed = "fsync";
        err = errno;
    }
    if (close(fd) != 0 && !failed) {
        failed = "close";
        err = errno;
    }
    if (!failed)
        return 1;
    LOG_H_ERROR("[%s] %s(%s) Fail: %s", __func__, failed, path, strerror(err));
    return 0;
}

int sutil::RenameSynced(const char* from, const char* to)
{
    if (!from || !to)
        return 0;
    if (rename(from, to) != 0) {
        LOG_H_ERROR("[%s] rename(%s, %s) Fail: %s", __func__, from, to, strerror(errno));
        return 0;
    }
    const char* slash = strrchr(to, '/');
    // The folder is everything before the last slash: a/b gives a, /b gives /, and a bare name
    // gives the current directory.
    const std::string dir = !slash ? "." : slash == to ? "/" : std::string(to, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed folder flush is only logged; the rename has already happened, so the result stays
    // 1.
    if (fd < 0 || syncFile(fd) != 0)
        LOG_H_ERROR("[%s] fsync(%s) Fail: %s", __func__, dir.c_str(), strerror(errno));
    if (fd >= 0)
        close(fd);
    return 1;
}

void sutil::CheckDirectory(std::string path)
{
    LOG_I("[%s] checkDirectory(%s)", __func__, path.c_str());
    if (path.empty())
        return;
    std::vector<std::string> pieces;
    tokenize(path, pieces, "/");
    // tokenize drops the leading slash, so it is put back here; /data/x/y then builds /data,
    // /data/x and /data/x/y in turn, making each one that is missing.
    std::string partial = path.front() == '/' ? "/" : "";
    for (const std::string& piece : pieces) {
        partial += piece;
        // A failed mkdir is logged and the loop goes on, so deeper levels are still tried.
        if (!DirectoryExists(partial.c_str()) && mkdir(partial.c_str(), 0775) != 0)
            LOG_H_ERROR("[%s] mkdir (%s) Fail", __func__, partial.c_str());
        partial += "/";
    }
}

void sutil::tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delims)
{
    std::string::size_type start = text.find_first_not_of(delims);
    while (start != std::string::npos) {
        const std::string::size_type end = text.find_first_of(delims, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Runs of delimiters count as one and leading or trailing ones give no piece: //a//b/
        // yields a and b.
        start = end == std::string::npos ? end : text.find_first_not_of(delims, end);
    }
}

QString sutil::GetDateString(int mjd)
{
    // Integer form of the usual MJD to calendar conversion; 64-bit
    // intermediates so that no MJD a descriptor can carry overflows.
    const int64_t m = mjd;
    // The scaled constants keep the fractional factors 365.25 and 30.6001 in integers; e.g. MJD
    // 45218 gives yp 82, yd 29950, mp 10, day 6.
    const int64_t yp = (100 * m - 1507820) / 36525;
    const int64_t yd = (yp * 3652500) / 10000;
    const int64_t mp = (10000 * m - 149561000 - 10000 * yd) / 306001;
    const int64_t day = m - 14956 - yd - (mp * 306001) / 10000;
    // mp of 14 or 15 stands for January or February: 14 gives 1, 15 gives 2; otherwise 10 gives 9,
    // so MJD 45218 reads 9/6.
    const int64_t month = (mp == 14 || mp == 15) ? mp - 1 - 12 : mp - 1;

    QString text = QString("%1/%2").arg(month).arg(day);
    // Index 0 is Monday: MJD 45218 gives (45220 % 7) = 0; an MJD below -2 can give a negative
    // remainder, and then no weekday is appended.
    const int64_t w = (m + 2) % 7;
    if (w >= 0)
        text += QString::fromUtf8(kWeekdays[w]);
    return text;
}

QString sutil::makeLanguageText(int code)
{
    for (const Language& l : kLanguages) {
        if (l.code == code)
            return QString::fromUtf8(l.text);
    }
    return QString("");
}

QString sutil::GetLocalName(int area)
{
    if (area < 1 || area > 62)
        return QString("");
    // Area 1 is at index 0.
    return QString::fromUtf8(kAreas[area - 1]);
}

QString sutil::makeLogoName(QString dir, int n)
{
    if (dir.isEmpty() || n < 0)
        return QString("");
    // e.g. dir "/logos/" with n 3 gives /logos/channel_3.png; a dir without a trailing slash runs
    // straight into "channel_".
    return dir + "channel_" + QString::number(n) + ".png";
}

int sutil::SaturateToInt(int64_t value)
{
    // Clamps instead of wrapping: 3000000000 becomes INT_MAX, -3000000000 becomes INT_MIN.
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void sutil::CopyStringToBuf(char* dst, int size, QString text)
{
    if (!dst || size < 1)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    // n is capped by size - 1 to leave room for the terminator, then by the text's length and the
    // byte count; e.g. size 4 with "abcdef" copies "abc".
    int n = size - 1;
    if (n > text.length())
        n = text.length();
    if (n > bytes.size())
        n = bytes.size();
    memcpy(dst, bytes.constData(), static_cast<size_t>(n));
    dst[n] = '\0';
}

char* sutil::GetUtcTimeStamp()
{
    // Each call overwrites the text that earlier calls returned, and every caller shares the one
    // buffer.
    static char buf[100];
    const time_t now = time(nullptr);
    struct tm tmUtc;
    gmtime_r(&now, &tmUtc);
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tmUtc);
    return buf;
}

int64_t sutil::GetSystemTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // 32-bit arithmetic, wrapping as the callers of this reading expect.
    const uint32_t ms = static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
    // Keeping the low 32 bits as a signed value means the result can be negative.
    return static_cast<int64_t>(static_cast<int32_t>(ms));
}

int sutil::SaveBinaryToFile(std::vector<char> data, const char* path)
{
    if (!path || !*path || data.empty()) {
        LOG_H_ERROR("[%s] error: file path is null or invalid size", __func__);
        return 0;
    }
    FILE* f = fopen(path, "wb");
    if (!f) {
        LOG_H_ERROR("[%s] error: can't open file (path: %s)", __func__, path);
        return 0;
    }
    const size_t written = fwrite(data.data(), 1, data.size(), f);
    // fclose writes out stdio's buffer, so its outcome counts along with the write count.
    const bool closed = fclose(f) == 0;
    return written == data.size() && closed ? 1 : 0;
}

void sutil::DumpRawData(char* data, int len, int direction)
{
    const char* dir = direction == 1 ? "Read" : direction == 2 ? "Write" : "";
    std::string hex;
    if (data && len > 0) {
        hex.reserve(static_cast<size_t>(len) * 3);
        char byte[4];
        for (int i = 0; i < len; ++i) {
            // The first byte has no leading space; " %02x" needs at most four bytes with its
            // terminator, e.g. {0x0a, 0xff} logs "0a ff".
            snprintf(byte, sizeof byte, i ? " %02x" : "%02x", static_cast<unsigned char>(data[i]));
            hex += byte;
        }
    }
    LOG_V("[%s] [%s(%d)] [ %s ]", __func__, dir, len, hex.c_str());
}

QByteArray sutil::GetDataFromString(QString text)
{
    QByteArray out;
    const QStringList parts = text.split(" ", Qt::SkipEmptyParts);
    for (const QString& part : parts)
        out.append(static_cast<char>(part.toUInt(nullptr, 16)));
    return out;
}
