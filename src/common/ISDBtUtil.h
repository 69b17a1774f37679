#pragma once
// Shell, file, date and text helpers of the application (static functions
// only; the one state is the flush function a test may replace).
//
// File functions use the path they are given: callers turn board paths into
// the paths of this machine with devroot::path() first. Unless a comment says
// otherwise, results are 1 for success and 0 for failure.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class sutil {
public:
    // Runs `cmd` with "/bin/sh -c" and an empty environment (through the one
    // runner of devroot) and waits for it. 1 when the shell was started and
    // reaped, whatever the command's own outcome; callers that need that
    // outcome pass `exitStatus`, which receives the command's exit code, or -1
    // when it did not exit normally. It blocks its caller for the command's
    // whole run: the screen thread posts its commands to the ShellWorker.
    static int RunCmd(const char* cmd, int* exitStatus = nullptr);

    // `text` as one shell word: unchanged when it holds only characters that
    // are plain in the shell, otherwise in single quotes.
    static std::string ShellArg(const std::string& text);

    static int FileExists(const char* path);
    static int DirectoryExists(const char* path);
    // The file can be opened for appending (it is created when missing).
    static int AccessFile(const char* path);
    // Size in bytes, -1 when the file cannot be opened or sought.
    static long GetFileSize(const char* path);
    // Opens `path` with the fopen `mode`, seeks to `offset` when it is above
    // 0 and writes `size` bytes: 1 only when every byte was written.
    static int WriteFile(char* buf, int size, const char* path, const char* mode, int offset);
    // As WriteFile, reading up to `size` bytes: 1 when at least one was read.
    static int ReadFile(char* buf, int size, const char* path, const char* mode, int offset);
    // Removes every entry of `dir` except names beginning with ".". 1 when
    // the removal ran (as RunCmd counts it), 0 when `dir` is no directory.
    static int RemoveAllFilesDirPath(std::string dir);
    // Writes a copy of `from` to `to` and flushes it to disk: 1 when the
    // whole copy is there. A failed step is logged with its error and
    // whatever was written to `to` is removed.
    static int CopyFileSynced(const char* from, const char* to);
    // Writes `size` bytes to `path` (made or emptied) and flushes them to
    // disk: 1 when they are all there. A failed step is logged with its
    // error.
    static int WriteFileSynced(const char* path, const char* data, size_t size);
    // Renames `from` over `to` and flushes their folder, so that the new
    // name survives a power cut: 1 when `to` names the file. A rename that
    // fails is logged and leaves both names as they were (0); a folder that
    // cannot be flushed is logged, and the file is in place all the same (1).
    static int RenameSynced(const char* from, const char* to);
    // The flush of the two functions above: fsync(2) unless a test has put
    // its own function in (to see which files are flushed, or to make a
    // flush fail). Returns the function that was in place.
    using SyncFunction = int (*)(int fd);
    static SyncFunction SetSyncFunction(SyncFunction sync);
    // Creates every missing directory of `path` (mode 0775).
    static void CheckDirectory(std::string path);
    // Appends to `out` every non-empty run of characters not in `delims`.
    static void tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delims);

    // "month/day(weekday)" of a broadcast date given as a Modified Julian Date.
    static QString GetDateString(int mjd);
    // Japanese name of an ISO 639-2 language code packed in the low 24 bits
    // (first letter highest), "" when unknown.
    static QString makeLanguageText(int code);
    // Japanese name of broadcast area 1..62, "" otherwise.
    static QString GetLocalName(int area);
    // dir + "channel_<n>.png"; "" when dir is empty or n is negative. No
    // separator is added.
    static QString makeLogoName(QString dir, int n);

    // Local 8-bit form of `text` into `dst`, at most size - 1 bytes and never
    // more than the text's length, zero-terminated.
    static void CopyStringToBuf(char* dst, int size, QString text);
    // `value` brought into the range of an int: a product of stored numbers
    // (milliseconds of a time in seconds, days between two dates) that an
    // int cannot hold becomes its nearest end instead of wrapping.
    static int SaturateToInt(int64_t value);
    // Current UTC time as "%Y-%m-%d %H:%M:%S %Z" in a shared static buffer.
    static char* GetUtcTimeStamp();
    // Wall-clock milliseconds, wrapped to 32 bits.
    static int64_t GetSystemTime();
    static int SaveBinaryToFile(std::vector<char> data, const char* path);
    // Logs `data` as hexadecimal bytes; direction 1 "Read", 2 "Write".
    static void DumpRawData(char* data, int len, int direction);
    // Bytes of a text of blank-separated hexadecimal numbers.
    static QByteArray GetDataFromString(QString text);
};
