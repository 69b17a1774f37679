// The settings file's text: what Qt's INI reader takes back, value for
// value, whatever a hand-edited file held; and a save that does not reach
// the disk keeps the old file.
#include "SettingsFile.h"
#include "ShellWorker.h"
#include "TestDevRoot.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Each row is written by SettingsFile::iniText into its own file next to a second key, read back
// by QSettings in INI format, and compared value for value.
TEST(SettingsFileText, QtsReaderTakesBackEveryValue)
{
    const struct {
        const char* name;
        QString key;
        QVariant value;
        // Only the bool row sets this: INI keeps text, so true comes back as the string "true".
        QVariant readBack;  // what the reader gives, when not the value as text
    } rows[] = {
        {"number", "audioLevel", 15, QVariant()},
        {"negative", "videoDelay", -3, QVariant()},
        {"plain text", "audioLevel", "loud", QVariant()},
        {"beyond an int", "mode", "4294967296", QVariant()},
        {"separators", "name", "a,b;c=d", QVariant()},
        {"spaces at both ends", "name", " padded ", QVariant()},
        {"quotes and backslashes", "name", "say \"hi\" \\ bye", QVariant()},
        {"control characters", "name", QString("tab\tnew\nline\x01" "1"), QVariant()},
        {"not ASCII", "name", QString::fromUtf8("Canal Vale \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"), QVariant()},
        {"a leading @", "name", "@Variant(x)", QVariant()},
        {"a list", "list", QStringList{"a", "b c", "d,e"}, QVariant()},
        {"a key to escape", "odd key%", 1, QVariant()},
        {"a group", "Other/key", 7, QVariant()},
        {"a bool", "flag", true, QVariant("true")},
        {"empty text", "empty", QString(""), QVariant()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // "initialized" is a known second key, so exactly two keys read back shows the row's key
        // was neither split into several keys nor lost, as a group like "Other/key" still counts
        // as one.
        QMap<QString, QVariant> values{{r.key, r.value}, {"initialized", 1}};
        // A file per row, named after it, keeps one row's text from reaching another's check.
        const QString path = dir.filePath(QString("%1.ini").arg(r.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::iniText(values));
        file.close();
        const QSettings read(path, QSettings::IniFormat);
        EXPECT_EQ(read.allKeys().size(), 2) << read.allKeys().join(' ').toStdString();
        // An invalid readBack means the row's own value is what the reader should give.
        const QVariant expected = r.readBack.isValid() ? r.readBack : r.value;
        // Lists are compared element by element; every other value is compared as text.
        if (expected.type() == QVariant::StringList)
            EXPECT_EQ(read.value(r.key).toStringList(), expected.toStringList());
        else
            EXPECT_EQ(read.value(r.key).toString().toStdString(), expected.toString().toStdString());
        EXPECT_EQ(read.value("initialized").toInt(), 1);
    }
}

// The expected text has the keys of each group sorted (list before name), keeps the quotes around
// "a, b" and a blank line between groups.
TEST(SettingsFileText, ReadAndWrittenAgainTheFileSaysTheSame)
{
    holvik_test::TestDevRoot root;
    const std::string path = root.path("/home/root/isdbt/settings.ini");
    holvik_test::writeFile(path, "[General]\naudioLevel=15\nname=\"a, b\"\nlist=x, y\n\n[Other]\nkey=2\n");
    SettingsFile store(QString::fromStdString(path));
    store.sync();
    // Waits up to 20000 ms for the shell worker to go idle, so the file is read after sync's write
    // has ended.
    ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
    EXPECT_EQ(holvik_test::readFile(path),
              "[General]\naudioLevel=15\nlist=x, y\nname=\"a, b\"\n\n[Other]\nkey=2\n");
}

// A write that cannot be made (the file's place is a folder) keeps the old
// file and leaves no part of the new one.
TEST(SettingsFileText, AWriteThatFailsKeepsTheOldFile)
{
    holvik_test::TestDevRoot root;
    const std::string path = root.path("/home/root/isdbt/settings.ini");
    holvik_test::writeFile(path, "[General]\naudioLevel=15\n");
    // A folder with content stands where the ".part" file would go, so writing that file fails.
    std::filesystem::create_directories(path + ".part/taken");
    SettingsFile store(QString::fromStdString(path));
    // A write that got through would show audioLevel=3, not the old 15.
    store.setValue("audioLevel", 3);
    store.sync();
    ASSERT_TRUE(ShellWorker::instance().waitIdle(20000));
    EXPECT_EQ(holvik_test::readFile(path), "[General]\naudioLevel=15\n");
    // The folder in the way is still there: the failed save did not remove it.
    EXPECT_TRUE(std::filesystem::exists(path + ".part/taken"));
}

}  // namespace
