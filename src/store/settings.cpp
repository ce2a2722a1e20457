// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/settings.h"

#include "store/serverconnection.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace Settings {
namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

struct Line {
    QString key;
    QString value;
};

// Blank, a comment or a section header: nothing to the reader.
bool passedOver(const QString& line)
{
    return line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') ||
           line.startsWith(u'[');
}

std::optional<Line> parseLine(const QString& raw)
{
    const QString line = raw.trimmed();
    if (passedOver(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
}

// A line as a message may show it: a password as ***, a connection string
// with its secrets masked (by parsing it), and the value of an unknown key
// only as far as it is a connection string, since it may be a misspelt
// password.
QString shownLine(const Line& line)
{
    QString value = line.value;
    if (!value.isEmpty() && line.key.compare(QLatin1String(pathKey), Qt::CaseInsensitive) != 0)
        value = line.key.compare(QLatin1String(passwordKey), Qt::CaseInsensitive) == 0
                    ? QStringLiteral("***")
                    : ServerConnection::masked(value).value_or(QStringLiteral("***"));
    return line.key + u'=' + value;
}

// Why the settings text cannot be used: a line that names no known value
// (a misspelt key would otherwise be passed over, and the program would use
// the file instead of the server), a value given twice (the reader takes
// the first), or a line that is neither a value nor a comment. Empty when
// every line is sound.
QString checkLines(const QString& path, const QString& text)
{
    static constexpr const char* known[] = {passwordKey, pathKey, serverKey};
    const QString file = QDir::toNativeSeparators(path);
    QMap<QString, int> seen;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        if (passedOver(lines[i].trimmed()))
            continue;
        const auto line = parseLine(lines[i]);
        // Not quoted: it may be a password on a line of its own.
        if (!line)
            return QStringLiteral("El archivo de configuracion %1 tiene en la linea %2 un texto "
                                  "sin signo =, que no es un valor ni un comentario.")
                .arg(file, QString::number(number));
        const auto key = std::find_if(std::begin(known), std::end(known), [&](const char* name) {
            return line->key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        });
        if (key == std::end(known))
            return QStringLiteral("El archivo de configuracion %1 tiene en la linea %2 un valor "
                                  "que el programa no conoce: %3. Los valores son "
                                  "DatabasePassword, DatabasePath y DatabaseServer.")
                .arg(file, QString::number(number), shownLine(*line));
        const QString name = QString::fromLatin1(*key);
        if (seen.contains(name))
            return QStringLiteral("El archivo de configuracion %1 da el valor %2 dos veces, en la "
                                  "linea %3 y en la linea %4: %5. Deje una sola.")
                .arg(file, name, QString::number(seen.value(name)), QString::number(number),
                     shownLine(*line));
        seen.insert(name, number);
    }
    return QString();
}

QString missingValue(const QString& path, const QString& key)
{
    return QStringLiteral("Falta el valor %1 en el archivo de configuracion %2.")
        .arg(key, QDir::toNativeSeparators(path));
}

} // namespace

QString programFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString& folder) { folderOverride() = folder; }

QString iniPath() { return QDir(programFolder()).filePath(QString::fromLatin1(fileName)); }

QString settingsFolder()
{
    const QFileInfo ini(iniPath());
    if (!ini.isSymLink())
        return programFolder();
    // Through a chain of links; a link that leads nowhere names its folder.
    const QString target = ini.canonicalFilePath();
    return QFileInfo(target.isEmpty() ? ini.symLinkTarget() : target).absolutePath();
}

QString pendingRekeyPath()
{
    return QDir(settingsFolder()).filePath(QString::fromLatin1(pendingRekeyFileName));
}

std::optional<QString> readText(const QString& path, QString* error)
{
    const auto refuse = [&](const QString& why) {
        *error = QStringLiteral("No se puede leer el archivo de configuracion %1: %2")
                     .arg(QDir::toNativeSeparators(path), why);
        return std::nullopt;
    };
    // Non-blocking, so that a FIFO in its place cannot hold the start; the
    // type and size are taken from what was opened, not from the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("no es un archivo normal."));
    const QString tooLarge = QStringLiteral("mide mas de %1 KiB, mucho mas que una configuracion.")
                                 .arg(maxFileBytes / 1024);
    if (info.st_size > maxFileBytes)
        return refuse(tooLarge);
    // Never more than the limit, even from a file that grows meanwhile.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return refuse(tooLarge);
    QString text = QString::fromUtf8(bytes);
    // An editor may have saved the file with a byte-order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::optional<QString> valueIn(const QString& text, const QString& key)
{
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const auto line = parseLine(raw);
        if (line && line->key.compare(key, Qt::CaseInsensitive) == 0)
            return line->value;
    }
    return std::nullopt;
}

std::optional<QString> readValue(const QString& path, const QString& key, QString* error)
{
    const auto text = readText(path, error);
    if (!text)
        return std::nullopt;
    if (auto value = valueIn(*text, key))
        return value;
    *error = missingValue(path, key);
    return std::nullopt;
}

bool keepsValue(const QString& value)
{
    if (value.trimmed() != value)
        return false;
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool writeValue(const QString& path, const QString& key, const QString& value, QString* error)
{
    QStringList lines;
    QFile existing(path);
    if (existing.exists()) {
        const auto text = readText(path, error);
        if (!text)
            return false;
        lines = text->split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    bool replaced = false;
    for (QString& raw : lines) {
        const auto line = parseLine(raw);
        if (line && line->key.compare(key, Qt::CaseInsensitive) == 0) {
            raw = key + u'=' + value;
            replaced = true;
        }
    }
    if (!replaced)
        lines.append(key + u'=' + value);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    // A new file is its owner's alone; a rewritten one keeps its mode and
    // group, so that an installation whose group reads the settings still can.
    struct stat before {};
    if (::stat(QFile::encodeName(path).constData(), &before) == 0) {
        file.setPermissions(existing.permissions());
        if (::fchown(file.handle(), static_cast<uid_t>(-1), before.st_gid) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            file.cancelWriting();
            return false;
        }
    } else {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<Connection> readConnection(QString* error)
{
    const QString ini = iniPath();
    // One read for every value, so that all come from the same file.
    const auto text = readText(ini, error);
    if (!text)
        return std::nullopt;
    if (QString wrong = checkLines(ini, *text); !wrong.isEmpty()) {
        *error = wrong;
        return std::nullopt;
    }
    Connection settings;
    settings.server = valueIn(*text, QString::fromLatin1(serverKey)).value_or(QString());
    const QString passwordName = QString::fromLatin1(passwordKey);
    const auto password = valueIn(*text, passwordName);
    // With a server the password only serves the admin tool's copies to and
    // from a file, which ask for it themselves.
    if (!password && settings.server.isEmpty()) {
        *error = missingValue(ini, passwordName);
        return std::nullopt;
    }
    const auto path = valueIn(*text, QString::fromLatin1(pathKey));
    const QDir folder(programFolder());
    settings.databasePath = QDir::cleanPath(folder.absoluteFilePath(
        path && !path->isEmpty() ? *path : QString::fromLatin1(StoreFiles::databaseFileName)));
    settings.password = password.value_or(QString()).toUtf8();
    return settings;
}

} // namespace Settings
