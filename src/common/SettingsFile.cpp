/*
 * Holds a settings file's keys in a QMap read once through QSettings, and turns the whole map into
 * INI text itself when saving. sync stores freshly built text in the shared Pending record and
 * posts a write to the shell worker only if none is waiting, so a write that has not started takes
 * the newest text when it runs. writeSettings writes that text to a ".part" file beside the target
 * and renames it over, keeping the old file if either step fails. The helpers above escape keys,
 * text values and string lists so Qt's INI reader reads them back.
 */
#include "SettingsFile.h"

#include "ISDBtUtil.h"
#include "KelpAppLog.h"
#include "ShellWorker.h"

#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A key or a group name as the INI reader takes it back.
void appendKey(const QString& key, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        // Letters, digits and "_-." pass as they are; other Latin-1 characters become %XX (a space
        // gives "%20"), and wider ones %UXXXX (U+03A9 gives "%U03A9").
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
            || ch == '-' || ch == '.') {
            out += static_cast<char>(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
}

bool isHexDigit(ushort ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A text value, escaped and quoted where the reader needs it (a separator,
// a space at either end, a control or non-ASCII character).
void appendText(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool quote = false;
    // Set after a \0 or \x escape: a hex digit right behind it would read as part of that escape,
    // so it is escaped too (0x7F then 'a' gives "\x7f\x61").
    bool escapeDigit = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quote = true;
        if (escapeDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeDigit = false;
        switch (ch) {
        case '\0': out += "\\0"; escapeDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeDigit = true;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    // Quotes the whole escaped text, so "a, b" becomes "\"a, b\""; an empty text is never quoted.
    if (quote || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString valueText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("@Invalid()");
    // Bools are written as true or false explicitly.
    if (value.type() == QVariant::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    const QString text = value.toString();
    // A text that begins with "@" would read back as a typed value.
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

void appendValue(const QVariant& value, QByteArray& out)
{
    if (value.type() != QVariant::StringList) {
        appendText(valueText(value), out);
        return;
    }
    const QStringList list = value.toStringList();
    if (list.isEmpty()) {
        // An empty list is written as the same text as an invalid value.
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        // Each item is escaped on its own, so ["a", "b,c"] gives a, "b,c" and the quoted comma
        // does not split an item.
        appendText(valueText(list.at(i)), out);
    }
}

// Writes `text` to `path` beside the old file, flushes it and renames it
// over the old one; on the shell worker.
int writeSettings(const std::string& path, const QByteArray& text)
{
    const std::string dir = path.substr(0, path.rfind('/'));
    struct stat st;
    // A folder that has gone (a development root removed) is not made again.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        LOG_H_ERROR("[%s] %s: no folder to write it in", "SettingsFile", path.c_str());
        return 1;
    }
    // The part file sits beside the target so the rename stays within one file system.
    const std::string part = path + ".part";
    if (!sutil::WriteFileSynced(part.c_str(), text.constData(), static_cast<size_t>(text.size()))
        || !sutil::RenameSynced(part.c_str(), path.c_str())) {
        // ENOENT is expected when the part file was never created.
        if (unlink(part.c_str()) != 0 && errno != ENOENT)
            LOG_H_ERROR("[%s] unlink(%s) Fail: %s", "SettingsFile", part.c_str(), strerror(errno));
        LOG_H_ERROR("[%s] %s not replaced: the old file is kept", "SettingsFile", path.c_str());
        return 1;
    }
    // 0 or 1 becomes the exitStatus of the worker's Result.
    return 0;
}

}  // namespace

// The text a posted write takes when its turn comes; `posted` while that
// write has not started.
struct SettingsFile::Pending {
    // Guards posted and text between the screen thread's sync and the worker's write.
    std::mutex mutex;
    bool posted = false;
    QByteArray text;
};

SettingsFile::SettingsFile(const QString& path)
    : m_path(path)
    , m_pending(std::make_shared<Pending>())
{
    // Keys inside a group come back as "group/key"; iniText splits them again.
    const QSettings file(path, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        m_values.insert(key, file.value(key));
}

QVariant SettingsFile::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(key, defaultValue);
}

void SettingsFile::setValue(const QString& key, const QVariant& value)
{
    // Changes stay in memory until sync posts a write.
    m_values.insert(key, value);
}

bool SettingsFile::contains(const QString& key) const
{
    return m_values.contains(key);
}

void SettingsFile::remove(const QString& key)
{
    m_values.remove(key);
}

QStringList SettingsFile::childKeys() const
{
    QStringList keys;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        if (!it.key().contains(QLatin1Char('/')))
            keys << it.key();
    return keys;
}

QByteArray SettingsFile::iniText(const QMap<QString, QVariant>& values)
{
    // Keys outside any group go to [General], the others to their group's
    // section.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Splits at the first slash: "a/b/c" gives section "a" and key "b/c", whose inner slash
        // appendKey writes as "%2F".
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        if (!text.isEmpty())
            text += '\n';
        text += '[';
        if (section.key().isEmpty())
            text += "General";
        else
            appendKey(section.key(), text);
        text += "]\n";
        for (auto it = section.value().constBegin(); it != section.value().constEnd(); ++it) {
            appendKey(it.key(), text);
            text += '=';
            appendValue(it.value(), text);
            text += '\n';
        }
    }
    return text;
}

void SettingsFile::sync()
{
    {
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        // Rebuilt even when a write is already posted, so that write picks up the latest copy.
        m_pending->text = iniText(m_values);
        if (m_pending->posted)
            return;
        m_pending->posted = true;
    }
    // The lambda shares Pending, so the record outlives this object if the write runs later.
    const std::shared_ptr<Pending> pending = m_pending;
    const std::string path = m_path.toStdString();
    ShellWorker::instance().postWork("settings", [pending, path] {
        QByteArray text;
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            // Takes the text and clears posted under one lock, so any later sync posts a fresh
            // write.
            text.swap(pending->text);
            pending->posted = false;
        }
        return writeSettings(path, text);
    });
}
