#pragma once
// One settings file (settings.ini, factory.ini) held in memory on the screen
// thread: reads and changes never touch the disk, and a save hands a copy
// of the whole file to the shell worker, which writes it in its turn among
// the flushes posted there. Whatever relies on the saved file (the "sync"
// behind a save, a reboot, the answer to the launcher's power-down) is
// posted behind the save on the same worker.
//
// The text is made here and written by the worker beside the old file,
// flushed and renamed over it, so that a power cut leaves one whole file,
// the old or the new; the worker runs no Qt code for it. A save that has not started when the next one comes takes
// the newer copy instead, in its place: a burst of changes (volume keys)
// is written once.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class SettingsFile
{
public:
    // Reads `path` (INI format); a file that is not there reads as empty.
    explicit SettingsFile(const QString& path);
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& key, const QVariant& value);
    bool contains(const QString& key) const;
    void remove(const QString& key);
    // The keys outside any group.
    QStringList childKeys() const;
    // Posts the write of the file as it is now to the shell worker.
    void sync();

    // The file's text for `values` (INI, as Qt's settings read it back).
    static QByteArray iniText(const QMap<QString, QVariant>& values);

private:
    struct Pending;
    const QString m_path;
    QMap<QString, QVariant> m_values;
    std::shared_ptr<Pending> m_pending;
};
