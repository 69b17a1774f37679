/*
 * Tests the shell, file, text and date helpers in sutil, each case inside a TestDevRoot of its
 * own. RunCmd is checked for how it reports status, spawn failure and its log line, and the
 * directory helpers are checked through it because they run rm. Log output is read back through
 * StdoutCapture. The Flushes helper swaps in a recording sync function for its own lifetime, so
 * the tests can see which files CopyFileSynced and RenameSynced flushed.
 */
#include "ISDBtUtil.h"
#include "StdoutCapture.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

using holvik_test::readFile;
using holvik_test::StdoutCapture;
using holvik_test::TestDevRoot;
using holvik_test::writeFile;
namespace fs = std::filesystem;

namespace {

// Packs the first three bytes into one int, first byte highest: "eng" gives 0x656E67. The unsigned
// char casts keep bytes above 0x7F from sign-extending, and s must hold at least three bytes.
int pack(const char* s)
{
    return (static_cast<unsigned char>(s[0]) << 16) | (static_cast<unsigned char>(s[1]) << 8) |
           static_cast<unsigned char>(s[2]);
}

// Unlike fs::exists, this is false for a regular file, and also false when stat fails.
bool isDir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// RunCmd returns 1 whenever the shell ran and puts the command's exit code in *status. It returns
// 0 only when nothing could run, such as a null command.
TEST(RunCmd, SucceedsWhenTheShellRanWhateverTheCommandsOutcome)
{
    TestDevRoot root;
    // Preset to 99 so that each expectation proves RunCmd wrote the status.
    int status = 99;
    EXPECT_EQ(sutil::RunCmd("false", &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sutil::RunCmd("exit 3", &status), 1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(sutil::RunCmd("true", &status), 1);
    EXPECT_EQ(status, 0);
    // $$ is the shell itself, so the shell dies by SIGKILL and no exit code exists.
    EXPECT_EQ(sutil::RunCmd("kill -9 $$", &status), 1);
    EXPECT_EQ(status, -1) << "a command ended by a signal has no exit code";
    EXPECT_EQ(sutil::RunCmd(nullptr, &status), 0);
}

// The output of env is written to a file under the root. A variable set in this process must not
// reach it, and PATH must begin with the root's bin, so scripts placed there win over system
// tools.
TEST(RunCmd, RunsWithAnEmptyEnvironmentAndTheStandInsFirst)
{
    TestDevRoot root;
    setenv("HOLVIK_TEST_SECRET", "leak", 1);
    const std::string out = root.root() + "/env.txt";
    ASSERT_EQ(sutil::RunCmd(("env > " + out).c_str()), 1);
    // Unset at once so the variable cannot outlive this case.
    unsetenv("HOLVIK_TEST_SECRET");
    const std::string env = readFile(out);
    EXPECT_EQ(env.find("HOLVIK_TEST_SECRET"), std::string::npos) << env;
    EXPECT_EQ(env.find("HOLVIK_ROOT"), std::string::npos) << env;
    EXPECT_NE(env.find("PATH=" + root.root() + "/bin:"), std::string::npos) << env;
}

TEST(RunCmd, LogsTheCommandLine)
{
    TestDevRoot root;
    StdoutCapture cap;
    sutil::RunCmd("true");
    EXPECT_NE(cap.take().find("[RunCmd] true"), std::string::npos);
}

TEST(RunCmd, AShellThatCannotStartIsAFailure)
{
    TestDevRoot root;
    // One argument longer than the kernel takes: the spawn itself fails, so
    // the command never ran and must not count as done.
    const std::string tooLong = "true " + std::string(256 * 1024, 'x');
    // The preset 99 must become -1 when the spawn fails.
    int status = 99;
    StdoutCapture cap;
    EXPECT_EQ(sutil::RunCmd(tooLong.c_str(), &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_NE(cap.take().find("[RunCmd] posix_spawn: Argument list too long"), std::string::npos);
}

// Plain path characters stay bare. A space, ;, $ or * brings single quotes, and an inner quote
// becomes '\'' (close, escaped quote, reopen).
TEST(ShellArg, QuotesOnlyWhatTheShellWouldSplitOrExpand)
{
    EXPECT_EQ(sutil::ShellArg("/opt/data/DtvAppLog"), "/opt/data/DtvAppLog");
    EXPECT_EQ(sutil::ShellArg("/tmp/a b"), "'/tmp/a b'");
    EXPECT_EQ(sutil::ShellArg("it's;rm"), "'it'\\''s;rm'");
    EXPECT_EQ(sutil::ShellArg("$HOME*"), "'$HOME*'");
    // The empty string becomes '' so the shell still sees one argument.
    EXPECT_EQ(sutil::ShellArg(""), "''");
}

TEST(RemoveAllFilesDirPath, EmptiesTheDirectoryButKeepsDotFiles)
{
    TestDevRoot root;
    // With and without a trailing slash, the command must be rm -rf '<dir>/'*. The * stays outside
    // the quotes so the shell expands it, and * does not match .keep.
    for (const char* suffix : {"", "/"}) {
        const std::string dir = root.root() + "/logo dir";
        writeFile(dir + "/channel_1.png", "x");
        writeFile(dir + "/sub/channel_2.png", "x");
        writeFile(dir + "/.keep", "x");
        StdoutCapture cap;
        EXPECT_EQ(sutil::RemoveAllFilesDirPath(dir + suffix), 1);
        const std::string log = cap.take();
        EXPECT_NE(log.find("rm -rf '" + dir + "/'*"), std::string::npos) << suffix << "\n" << log;
        EXPECT_FALSE(fs::exists(dir + "/channel_1.png"));
        EXPECT_FALSE(fs::exists(dir + "/sub"));
        EXPECT_TRUE(fs::exists(dir + "/.keep"));
        // Only the contents go; the directory itself stays.
        EXPECT_TRUE(isDir(dir));
    }
    // A directory that does not exist returns 0.
    EXPECT_EQ(sutil::RemoveAllFilesDirPath(root.root() + "/missing"), 0);

    // An rm that fails is no success, though the shell ran.
    const std::string dir = root.root() + "/logo dir";
    writeFile(dir + "/channel_1.png", "x");
    // This rm only exits 1. It is found first because PATH starts with the root's bin, and it
    // needs the chmod to run.
    writeFile(root.root() + "/bin/rm", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(chmod((root.root() + "/bin/rm").c_str(), 0755), 0);
    StdoutCapture cap;
    // It still returns 1 because the shell ran; the failure shows only in the log.
    EXPECT_EQ(sutil::RemoveAllFilesDirPath(dir), 1);
    const std::string log = cap.take();
    EXPECT_NE(log.find("[RemoveAllFilesDirPath] Remove runCmd Fail (cmd : rm -rf '" + dir + "/'*)"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Remove runCmd Success"), std::string::npos) << log;
}

TEST(CheckDirectory, CreatesEveryMissingLevelAndSkipsEmptyPieces)
{
    TestDevRoot root;
    // Empty pieces from // and the trailing slash are skipped, so the levels a, b and c are
    // created in turn.
    sutil::CheckDirectory(root.root() + "/a//b/c/");
    EXPECT_TRUE(isDir(root.root() + "/a/b/c"));
    struct stat st;
    ASSERT_EQ(stat((root.root() + "/a/b").c_str(), &st), 0);
    // The intermediate level gets at least the owner's rwx bits.
    EXPECT_EQ(st.st_mode & 0700, 0700u);

    // A file in the way fails that level and the walk goes on harmlessly.
    writeFile(root.root() + "/f", "x");
    // The mkdir of f/g fails under a regular file, and the call must simply return.
    sutil::CheckDirectory(root.root() + "/f/g");
    EXPECT_FALSE(fs::exists(root.root() + "/f/g"));

    // Neither call has a piece to create; both must only return.
    sutil::CheckDirectory("/");
    sutil::CheckDirectory("");
}

TEST(Tokenize, NeverProducesEmptyPieces)
{
    struct Case {
        std::string text, delims;
        std::vector<std::string> want;
    };
    // Each character of delims separates, so "a b,c" with " ," gives three pieces, and empty text
    // gives none.
    const Case cases[] = {
        {"/a//b/", "/", {"a", "b"}},
        {"", "/", {}},
        {"///", "/", {}},
        {"a b,c", " ,", {"a", "b", "c"}},
        {"abc", "/", {"abc"}},
    };
    for (const Case& c : cases) {
        // Starting with "kept" shows that tokenize appends to the vector rather than clearing it.
        std::vector<std::string> out{"kept"};
        sutil::tokenize(c.text, out, c.delims);
        std::vector<std::string> want{"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(out, want) << c.text;
    }
}

TEST(GetDateString, ConvertsBroadcastDates)
{
    struct Case {
        int mjd;
        const char* text;
    };
    const Case cases[] = {
        {45218, "9/6(月)"},                // the worked example of the conversion
        {60651, "12/7(土)"},               // 7 December 2024
        {60676, "1/1(水)"},                // 1 January 2025: month from the 14/15 branch
        {60650, "12/6(\xEF\xA4\x8A)"},     // Friday: the compatibility ideograph, not U+91D1
        {60652, "12/8(日)"},
        {60708, "2/2(日)"},                // February: also from the 14/15 branch
        {60735, "3/1(土)"},                // day after 28 February 2025
    };
    // The text has the form month/day(weekday) and is compared as UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(sutil::GetDateString(c.mjd), QString::fromUtf8(c.text)) << c.mjd;
    EXPECT_NE(sutil::GetDateString(60650), QString::fromUtf8("12/6(金)"));
    // No weekday for a negative remainder; extreme values do not overflow.
    EXPECT_FALSE(sutil::GetDateString(-10).contains('('));
    // The results are ignored; these calls must only return.
    sutil::GetDateString(INT32_MAX);
    sutil::GetDateString(INT32_MIN);
}

TEST(TextTables, LanguageRegionAndLogoNames)
{
    // Codes come in through pack. Only the lowercase form is known, so "ENG", 0 and -1 give an
    // empty string.
    EXPECT_EQ(sutil::makeLanguageText(pack("eng")), QString::fromUtf8("英語"));
    EXPECT_EQ(sutil::makeLanguageText(pack("jpn")), QString::fromUtf8("日本語"));
    EXPECT_EQ(sutil::makeLanguageText(pack("spa")), QString::fromUtf8("スペイン語"));
    EXPECT_EQ(sutil::makeLanguageText(pack("ENG")), "");
    EXPECT_EQ(sutil::makeLanguageText(0), "");
    EXPECT_EQ(sutil::makeLanguageText(-1), "");

    EXPECT_EQ(sutil::GetLocalName(1), QString::fromUtf8("関東広域"));
    EXPECT_EQ(sutil::GetLocalName(10), QString::fromUtf8("北海道（札幌）"));
    EXPECT_EQ(sutil::GetLocalName(23), QString::fromUtf8("東京"));
    EXPECT_EQ(sutil::GetLocalName(62), QString::fromUtf8("沖縄"));
    // The area table has gaps: 7 to 9 and the ends 0 and 63 have no name.
    for (int area : {0, 7, 8, 9, 63, -1})
        EXPECT_EQ(sutil::GetLocalName(area), "") << area;

    // The directory is joined as given with no slash added, so "/d" and 1234 give
    // "/dchannel_1234.png". An empty directory or a negative id gives an empty string.
    EXPECT_EQ(sutil::makeLogoName("", 3), "");
    EXPECT_EQ(sutil::makeLogoName("/d/", -1), "");
    EXPECT_EQ(sutil::makeLogoName("/d/", 0), "/d/channel_0.png");
    EXPECT_EQ(sutil::makeLogoName("/d", 1234), "/dchannel_1234.png");
}

TEST(FileFunctions, ReadWriteSizeAndErrors)
{
    TestDevRoot root;
    const std::string f = root.root() + "/file.bin";
    char data[] = "hello world";
    EXPECT_EQ(sutil::FileExists(f.c_str()), 0);
    // GetFileSize is -1 for a missing file, so a size of 0 stays distinct.
    EXPECT_EQ(sutil::GetFileSize(f.c_str()), -1);
    EXPECT_EQ(sutil::WriteFile(data, 11, f.c_str(), "w", 0), 1);
    EXPECT_EQ(sutil::FileExists(f.c_str()), 1);
    EXPECT_EQ(sutil::GetFileSize(f.c_str()), 11);
    char up[] = "WORLD";
    // "r+" at offset 6 overwrites bytes 6 to 10 in place without truncating, turning "hello world"
    // into "hello WORLD".
    EXPECT_EQ(sutil::WriteFile(up, 5, f.c_str(), "r+", 6), 1);
    EXPECT_EQ(readFile(f), "hello WORLD");

    // buf is zeroed, so the 5 bytes read still leave a terminator for EXPECT_STREQ.
    char buf[8] = {};
    EXPECT_EQ(sutil::ReadFile(buf, 5, f.c_str(), "r", 6), 1);
    EXPECT_STREQ(buf, "WORLD");
    // Offset 11 is the file size, so the read gets no bytes and returns 0.
    EXPECT_EQ(sutil::ReadFile(buf, 5, f.c_str(), "r", 11), 0) << "nothing left to read";
    EXPECT_EQ(sutil::ReadFile(buf, 5, (root.root() + "/none").c_str(), "r", 0), 0);
    // Missing parent directories are not created.
    EXPECT_EQ(sutil::WriteFile(data, 3, (root.root() + "/no/dir/x").c_str(), "w", 0), 0);
    EXPECT_EQ(sutil::WriteFile(nullptr, 3, f.c_str(), "w", 0), 0);
    EXPECT_EQ(sutil::ReadFile(buf, -1, f.c_str(), "r", 0), 0);

    EXPECT_EQ(sutil::DirectoryExists(root.root().c_str()), 1);
    EXPECT_EQ(sutil::DirectoryExists(f.c_str()), 0);
    EXPECT_EQ(sutil::DirectoryExists(nullptr), 0);

    const std::string probe = root.root() + "/stick/probe.txt";
    // AccessFile creates the file once its directory exists: 0 while stick is missing, then 1 with
    // the file present.
    EXPECT_EQ(sutil::AccessFile(probe.c_str()), 0);
    fs::create_directories(root.root() + "/stick");
    EXPECT_EQ(sutil::AccessFile(probe.c_str()), 1);
    EXPECT_TRUE(fs::exists(probe));
}

TEST(SmallHelpers, CopyBinaryAndHexText)
{
    TestDevRoot root;
    char buf[6];
    // Filled with 'x' so that each copy must write its own terminator.
    memset(buf, 'x', sizeof buf);
    sutil::CopyStringToBuf(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    sutil::CopyStringToBuf(buf, 6, "ab");
    EXPECT_STREQ(buf, "ab");
    // Size 1 leaves room only for the terminator.
    sutil::CopyStringToBuf(buf, 1, "ab");
    EXPECT_STREQ(buf, "");

    // Two-digit hex values are parsed, with leading, trailing and repeated spaces skipped.
    EXPECT_EQ(sutil::GetDataFromString(" 0a ff  10 "), QByteArray("\x0a\xff\x10", 3));
    EXPECT_EQ(sutil::GetDataFromString(""), QByteArray());

    const std::string f = root.root() + "/blob";
    // The embedded NUL is written too, so all 3 bytes reach the file. Empty data, an empty path or
    // a missing folder give 0.
    EXPECT_EQ(sutil::SaveBinaryToFile({'a', '\0', 'b'}, f.c_str()), 1);
    EXPECT_EQ(readFile(f), std::string("a\0b", 3));
    EXPECT_EQ(sutil::SaveBinaryToFile({}, f.c_str()), 0);
    EXPECT_EQ(sutil::SaveBinaryToFile({'a'}, ""), 0);
    EXPECT_EQ(sutil::SaveBinaryToFile({'a'}, (root.root() + "/no/dir").c_str()), 0);

    StdoutCapture cap;
    char raw[] = {0x01, static_cast<char>(0xab), 0x7f};
    // With 2 as the third argument, the dump is labelled Write(3) and shows the bytes in lowercase
    // hex.
    sutil::DumpRawData(raw, 3, 2);
    EXPECT_NE(cap.take().find("[DumpRawData] [Write(3)] [ 01 ab 7f ]"), std::string::npos);

    // Only the length is checked, so the result does not depend on the clock.
    EXPECT_EQ(strlen(sutil::GetUtcTimeStamp()), strlen("2025-01-01 00:00:00 GMT"));
}

namespace {

// The flushes that CopyFileSynced and RenameSynced ask for, by the file's
// identity at the time of the flush; `fail` makes each one fail with EIO.
struct Flushes {
    // The members are static because record is installed as a plain function and has nowhere else
    // to keep state.
    static std::vector<std::pair<dev_t, ino_t>> seen;
    static bool fail;
    // The file's device and inode are kept, since only an fd is passed, so a path can later be
    // matched to a flush. With fail set, it returns -1 with errno EIO.
    static int record(int fd)
    {
        struct stat st;
        if (fstat(fd, &st) == 0)
            seen.emplace_back(st.st_dev, st.st_ino);
        if (fail) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    // SetSyncFunction returns the hook it replaced; the destructor puts that hook back, so
    // recording lasts only for this object's scope.
    Flushes() : previous(sutil::SetSyncFunction(record))
    {
        seen.clear();
        fail = false;
    }
    ~Flushes() { sutil::SetSyncFunction(previous); }
    // Stats the path now and looks for its device and inode among the flushes; a path that no
    // longer exists gives false.
    static bool flushed(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return false;
        for (const auto& f : seen)
            if (f.first == st.st_dev && f.second == st.st_ino)
                return true;
        return false;
    }
    sutil::SyncFunction previous;
};
std::vector<std::pair<dev_t, ino_t>> Flushes::seen;
bool Flushes::fail = false;

}  // namespace

// A file that replaces another is on the disk before the rename, and the
// rename is on the disk before it is reported: the copy is flushed, then
// the folder of the new name. A copy whose flush fails is no copy.
TEST(FileFunctions, CopyAndRenameFlushTheCopyAndTheFolder)
{
    TestDevRoot root;
    const std::string from = root.root() + "/list.db", part = root.root() + "/list.db.part";
    fs::create_directories(root.root() + "/backup");
    const std::string to = root.root() + "/backup/list.db";
    writeFile(from, "channels");
    writeFile(to, "old channels");
    Flushes flushes;

    ASSERT_EQ(sutil::CopyFileSynced(from.c_str(), part.c_str()), 1);
    EXPECT_EQ(readFile(part), "channels");
    EXPECT_TRUE(Flushes::flushed(part)) << "the copy is flushed";
    EXPECT_FALSE(Flushes::flushed(from));
    // Cleared so the folder check sees only what the rename flushed.
    Flushes::seen.clear();
    ASSERT_EQ(sutil::RenameSynced(part.c_str(), to.c_str()), 1);
    EXPECT_EQ(readFile(to), "channels");
    EXPECT_TRUE(Flushes::flushed(root.root() + "/backup")) << "the folder of the new name is flushed";

    // A failed flush: the copy is removed and reported as failed; the rename
    // has happened all the same and says so.
    Flushes::fail = true;
    EXPECT_EQ(sutil::CopyFileSynced(from.c_str(), part.c_str()), 0);
    EXPECT_FALSE(fs::exists(part));
    // The failed copy removed part, so it is written again for the rename.
    writeFile(part, "newer");
    EXPECT_EQ(sutil::RenameSynced(part.c_str(), to.c_str()), 1);
    EXPECT_EQ(readFile(to), "newer");
}
