/*
 * Writes and reads whole text files through QFile and QTextStream, reporting any failure as false
 * or an empty string, and posts a forced reboot to the shell worker.
 */
#include "FileIO.h"

#include "ShellWorker.h"

#include <QFile>
#include <QTextStream>

FileIO::FileIO(QObject* parent)
    : QObject(parent)
{
}

bool FileIO::write(const QString& source, const QString& data)
{
    if (source.isEmpty())
        return false;
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << data;
    out.flush();
    // QFile buffers; the last bytes only meet the disk in flush() and close(),
    // so both outcomes decide the result.
    bool ok = out.status() == QTextStream::Ok && file.flush();
    file.close();
    if (file.error() != QFileDevice::NoError)
        ok = false;
    return ok;
}

QString FileIO::read(const QString& source)
{
    if (source.isEmpty())
        return QString();
    QFile file(source);
    // A missing or unreadable file gives the same empty string as an empty file does.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextStream in(&file);
    const QString text = in.readAll();
    file.close();
    return text;
}

void FileIO::reboot()
{
    // The command is posted rather than run here, so the call returns at once; sync runs before
    // the forced reboot in the same shell line.
    ShellWorker::instance().post("sync; reboot -f");
}
