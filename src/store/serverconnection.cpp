// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/serverconnection.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ServerConnection {
namespace {

QString fromLibpq(const char* text) { return QString::fromUtf8(text ? text : "").trimmed(); }

const QString cannotConnect =
    QStringLiteral("No se puede conectar con el servidor de la base de datos: %1");

// The options libpq knows, and those it shows masked.
struct KnownOptions {
    QSet<QByteArray> all;
    QSet<QByteArray> secret;
};

const KnownOptions& knownOptions()
{
    static const KnownOptions known = [] {
        KnownOptions result;
        PQconninfoOption* defaults = PQconndefaults();
        for (PQconninfoOption* option = defaults; option && option->keyword; ++option) {
            result.all.insert(QByteArray(option->keyword));
            if (option->dispchar && std::strchr(option->dispchar, '*'))
                result.secret.insert(QByteArray(option->keyword));
        }
        PQconninfoFree(defaults);
        return result;
    }();
    return known;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Where a key=value string goes wrong, reading it as libpq does: after the
// last option that was sound, so that no part of the string is quoted.
QString whereInKeywords(const QByteArray& s)
{
    QByteArray last;
    const auto where = [&] {
        return last.isEmpty()
                   ? QStringLiteral("al principio")
                   : QStringLiteral("despues del valor de %1").arg(QString::fromUtf8(last));
    };
    qsizetype i = 0;
    const qsizetype n = s.size();
    for (;;) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n)
            return QString();
        const qsizetype start = i;
        while (i < n && s[i] != '=' && !isBlank(s[i]))
            ++i;
        const QByteArray keyword = s.mid(start, i - start);
        while (i < n && isBlank(s[i]))
            ++i;
        if (i == n || s[i] != '=')
            return QStringLiteral("%1 falta el signo = de una opcion (un valor con espacios va "
                                  "entre comillas simples)")
                .arg(where());
        ++i;
        while (i < n && isBlank(s[i]))
            ++i;
        const bool known = knownOptions().all.contains(keyword);
        if (i < n && s[i] == '\'') {
            for (++i;; ++i) {
                if (i >= n)
                    return known ? QStringLiteral("falta la comilla simple que cierra el valor "
                                                  "de %1")
                                       .arg(QString::fromUtf8(keyword))
                                 : QStringLiteral("%1 falta la comilla simple que cierra un valor")
                                       .arg(where());
                if (s[i] == '\\')
                    ++i;
                else if (s[i] == '\'')
                    break;
            }
            ++i;
        } else {
            for (; i < n && !isBlank(s[i]); ++i)
                if (s[i] == '\\')
                    ++i;
        }
        if (!known)
            return QStringLiteral("%1 hay una opcion que no existe").arg(where());
        last = keyword;
    }
}

bool parses(const QByteArray& text)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.constData(), &message);
    PQfreemem(message);
    PQconninfoFree(options);
    return options != nullptr;
}

// Where a URI goes wrong: its parts are given to libpq one after another,
// and the first that it refuses is named, never quoted.
QString whereInUri(const QByteArray& s, qsizetype prefix)
{
    // As libpq reads it: user information up to an @ before the first /,
    // then the hosts up to / or ?, the database up to ?, the parameters.
    qsizetype at = prefix;
    while (at < s.size() && s[at] != '@' && s[at] != '/')
        ++at;
    qsizetype end = at < s.size() && s[at] == '@' ? at + 1 : prefix;
    while (end < s.size() && s[end] != '/' && s[end] != '?')
        ++end;
    if (!parses(s.left(end)))
        return QStringLiteral("en el usuario, la contrasena, el servidor o el puerto");
    const qsizetype query = s.indexOf('?', end);
    const QByteArray base = s.left(query < 0 ? s.size() : query);
    if (!parses(base))
        return QStringLiteral("en el nombre de la base de datos");
    if (query < 0)
        return QString();
    const QList<QByteArray> parameters = s.mid(query + 1).split('&');
    QByteArray sound = base + '?';
    for (qsizetype k = 0; k < parameters.size(); ++k) {
        const QByteArray tried = sound + (k > 0 ? "&" : "") + parameters[k];
        if (!parses(tried)) {
            if (k == 0)
                return QStringLiteral("en el primer parametro (tras ?)");
            // That one parsed, so its name is an option of libpq's.
            const QByteArray previous = parameters[k - 1].left(parameters[k - 1].indexOf('='));
            return QStringLiteral("en el parametro que sigue a %1")
                .arg(QUrl::fromPercentEncoding(previous));
        }
        sound = tried;
    }
    return QString();
}

QString invalidText(const QString& connection)
{
    const QByteArray s = connection.toUtf8();
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        if (s.startsWith(scheme)) {
            const QString where = whereInUri(s, qsizetype(std::strlen(scheme)));
            return where.isEmpty()
                       ? QStringLiteral("El valor DatabaseServer no es una URI de conexion valida.")
                       : QStringLiteral("El valor DatabaseServer no es una URI de conexion "
                                        "valida: el error esta %1.")
                             .arg(where);
        }
    }
    const QString where = whereInKeywords(s);
    return where.isEmpty()
               ? QStringLiteral("El valor DatabaseServer no es una cadena de conexion valida.")
               : QStringLiteral("El valor DatabaseServer no es una cadena de conexion valida: "
                                "%1.")
                     .arg(where);
}

// A value as libpq reads it back: in single quotes, with \ and ' escaped,
// when it is empty or holds a blank, a quote or a backslash.
QString quotedValue(const QByteArray& value)
{
    const QString text = QString::fromUtf8(value);
    bool plain = !text.isEmpty();
    for (const QChar c : text)
        plain &= !c.isSpace() && c != u'\'' && c != u'\\';
    if (plain)
        return text;
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// A client key's pass phrase is the sslpassword or nothing: without this
// hook, OpenSSL asks for it on the terminal and the program waits there
// with no window.
void installKeyPassHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PQsetSSLKeyPassHook_OpenSSL([](char* buffer, int size, PGconn* conn) {
            // libpq's own answer: the sslpassword, or nothing without one.
            return PQdefaultSSLKeyPassHook_OpenSSL(buffer, size, conn);
        });
    });
}

// libpq's and the C library's texts in English for as long as it lives,
// in this thread only, so that the causes below can be told apart.
class EnglishTexts {
public:
    EnglishTexts() : m_c(::newlocale(LC_ALL_MASK, "C", nullptr))
    {
        if (m_c)
            m_saved = ::uselocale(m_c);
    }
    ~EnglishTexts()
    {
        if (!m_c)
            return;
        ::uselocale(m_saved);
        ::freelocale(m_c);
    }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    locale_t m_c;
    locale_t m_saved = nullptr;
};

QString homeFolder()
{
    // As libpq finds it.
    if (const char* home = std::getenv("HOME"); home && *home)
        return QFile::decodeName(home);
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
        return QFile::decodeName(user->pw_dir);
    return QString();
}

// The option's value, else its variable's, else the file of that name in
// ~/.postgresql, as libpq looks for them.
QString optionFile(const Options& options, const char* keyword, const char* variable,
                   const char* fileName)
{
    if (const QByteArray value = options.value(keyword); !value.isEmpty())
        return QFile::decodeName(value);
    if (const char* value = std::getenv(variable); value && *value)
        return QFile::decodeName(value);
    const QString home = homeFolder();
    return home.isEmpty()
               ? QString()
               : QDir(home).filePath(QStringLiteral(".postgresql/") + QLatin1String(fileName));
}

// Whether libpq goes over TCP for one of the hosts, and so uses TLS; over a
// Unix socket it never does.
bool usesTcp(const Options& options)
{
    QByteArray hosts = options.value("host");
    if (hosts.isEmpty() && options.value("hostaddr").isEmpty())
        hosts = qgetenv("PGHOST");
    if (!options.value("hostaddr").isEmpty() || !qEnvironmentVariableIsEmpty("PGHOSTADDR"))
        return true;
    for (const QByteArray& host : hosts.split(','))
        if (!host.isEmpty() && !host.startsWith('/') && !host.startsWith('@'))
            return true;
    return false;
}

// Why the root certificate cannot serve, checked before connecting: libpq
// says no more than that it "could not read" a file it may not open.
QString rootCertificateProblem(const QString& path)
{
    if (path.isEmpty())
        return cannotConnect.arg(
            QStringLiteral("no hay carpeta personal donde buscar el certificado raiz; indique su "
                           "archivo en la opcion sslrootcert de DatabaseServer."));
    const auto unreadable = [&](const QString& why) {
        return cannotConnect.arg(
            QStringLiteral("no se puede leer el certificado raiz %1 (sslrootcert): %2")
                .arg(QDir::toNativeSeparators(path), why));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
        return cannotConnect.arg(
            QStringLiteral("falta el certificado raiz %1, con el que se comprueba el certificado "
                           "del servidor. Copie alli el certificado de la autoridad que firmo el "
                           "del servidor, o indique su archivo en la opcion sslrootcert de "
                           "DatabaseServer.")
                .arg(QDir::toNativeSeparators(path)));
    }
    struct stat info {};
    QString problem;
    char byte = 0;
    if (::fstat(fd, &info) != 0)
        problem = unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISREG(info.st_mode))
        problem = unreadable(QStringLiteral("no es un archivo normal."));
    else if (::read(fd, &byte, 1) < 0)
        problem = unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return problem;
}

// A field of the password file as it must be written there.
QString passwordFileField(const QString& value)
{
    QString escaped = value;
    return escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u':', QStringLiteral("\\:"));
}

QString connInfoValue(PGconn* conn, const char* keyword)
{
    QString value;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        if (std::strcmp(option->keyword, keyword) == 0)
            value = QString::fromUtf8(option->val ? option->val : "");
    PQconninfoFree(options);
    return value;
}

// No password for the server: which line was looked for, in which file,
// and why that file gave none.
QString noPasswordText(PGconn* conn, const Options& options, const QString& server)
{
    const bool defaultHost = options.value("host").isEmpty() &&
                             options.value("hostaddr").isEmpty() &&
                             qEnvironmentVariableIsEmpty("PGHOST");
    const QString host = defaultHost ? QStringLiteral("localhost") : fromLibpq(PQhost(conn));
    const QString line =
        QStringList{passwordFileField(host), passwordFileField(fromLibpq(PQport(conn))),
                    passwordFileField(fromLibpq(PQdb(conn))),
                    passwordFileField(fromLibpq(PQuser(conn)))}
            .join(u':');
    const QString file = connInfoValue(conn, "passfile");
    QString state;
    struct stat info {};
    if (file.isEmpty())
        state = QStringLiteral("no se encuentra");
    else if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        state = QStringLiteral("no existe");
    else if (!S_ISREG(info.st_mode))
        state = QStringLiteral("no es un archivo normal");
    else if (info.st_mode & (S_IRWXG | S_IRWXO))
        state = QStringLiteral("no se usa porque otros usuarios pueden leerlo");
    else
        state = QStringLiteral("no tiene una linea para ellos");
    return QStringLiteral(
               "No se puede conectar con el servidor de la base de datos %1: pide la contrasena "
               "del usuario %2 y no se ha encontrado ninguna. Se busco la linea %3 "
               "(servidor:puerto:base de datos:usuario) en el archivo de contrasenas %4, que %5. "
               "Ese archivo solo debe poder leerlo su propietario (chmod 0600), y en sus campos "
               "los caracteres : y \\ se escriben \\: y \\\\.")
        .arg(server, fromLibpq(PQuser(conn)), line,
             file.isEmpty() ? QStringLiteral("~/.pgpass") : QDir::toNativeSeparators(file), state);
}

// What a failed connection says: the cause in Spanish where it is one the
// club can mend, then libpq's or the server's words.
QString connectionFailure(PGconn* conn, const Options& options, const QString& rootCertificate,
                          int timeoutSeconds)
{
    if (!conn)
        return cannotConnect.arg(QStringLiteral("out of memory"));
    const QString text = libpqText(PQerrorMessage(conn));
    const QString server =
        QStringLiteral("(%1, puerto %2)").arg(fromLibpq(PQhost(conn)), fromLibpq(PQport(conn)));
    const auto withDetail = [&](const QString& cause) {
        return cause + QStringLiteral("\nDetalle: ") + text;
    };
    const QString start =
        QStringLiteral("No se puede conectar con el servidor de la base de datos");
    if (text.contains(QLatin1String("could not load private key file"))) {
        const QString key =
            QDir::toNativeSeparators(optionFile(options, "sslkey", "PGSSLKEY", "postgresql.key"));
        return withDetail(
            options.value("sslpassword").isEmpty()
                ? QStringLiteral("%1 %2: no se puede leer la clave privada %3 del certificado del "
                                 "cliente. Si la clave esta cifrada, su frase de paso va en la "
                                 "opcion sslpassword de DatabaseServer.")
                      .arg(start, server, key)
                : QStringLiteral("%1 %2: no se puede leer la clave privada %3 del certificado del "
                                 "cliente con la frase de paso de sslpassword. Compruebe la frase "
                                 "de paso y la clave.")
                      .arg(start, server, key));
    }
    if (text.contains(QLatin1String("timeout expired")))
        return withDetail(QStringLiteral("%1 %2: no ha respondido en %3 segundos. Compruebe que "
                                         "el servidor esta en marcha y que la red llega hasta el.")
                              .arg(start, server)
                              .arg(timeoutSeconds));
    if (text.contains(QLatin1String("Connection refused")))
        return withDetail(QStringLiteral("%1 %2: rechaza la conexion. Compruebe que el servidor "
                                         "esta en marcha y que escucha en ese puerto.")
                              .arg(start, server));
    if (text.contains(QLatin1String("password authentication failed")))
        return withDetail(QStringLiteral("%1 %2: no acepta la contrasena del usuario %3.")
                              .arg(start, server, fromLibpq(PQuser(conn))));
    if (text.contains(QLatin1String("no password supplied")))
        return withDetail(noPasswordText(conn, options, server));
    if (text.contains(QLatin1String("does not match host name")))
        return withDetail(QStringLiteral("%1 %2: su certificado no es para el nombre %3. Indique "
                                         "en host el nombre que figura en el certificado del "
                                         "servidor.")
                              .arg(start, server, fromLibpq(PQhost(conn))));
    if (text.contains(QLatin1String("certificate verify failed")))
        return withDetail(QStringLiteral("%1 %2: su certificado no se puede comprobar con el "
                                         "certificado raiz %3 (lo firmo otra autoridad, o ha "
                                         "caducado).")
                              .arg(start, server, QDir::toNativeSeparators(rootCertificate)));
    return cannotConnect.arg(text);
}

} // namespace

QByteArray Options::value(const char* keyword) const
{
    const qsizetype i = keywords.indexOf(QByteArray(keyword));
    return i < 0 ? QByteArray() : values[i];
}

std::optional<Options> parse(const QString& connection, QString* error)
{
    char* message = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(connection.toUtf8().constData(), &message);
    // libpq's message quotes the string, which may hold a password.
    PQfreemem(message);
    if (!parsed) {
        *error = invalidText(connection);
        return std::nullopt;
    }
    Options result;
    for (PQconninfoOption* option = parsed; option->keyword; ++option) {
        if (!option->val)
            continue;
        result.keywords.append(QByteArray(option->keyword));
        result.values.append(QByteArray(option->val));
    }
    PQconninfoFree(parsed);
    return result;
}

bool isSecret(const QByteArray& keyword) { return knownOptions().secret.contains(keyword); }

std::optional<QString> masked(const QString& connection)
{
    QString ignored;
    const std::optional<Options> options = parse(connection, &ignored);
    if (!options)
        return std::nullopt;
    QStringList shown;
    for (qsizetype i = 0; i < options->keywords.size(); ++i)
        shown.append(QString::fromUtf8(options->keywords[i]) + u'=' +
                     (isSecret(options->keywords[i]) ? QStringLiteral("***")
                                                     : quotedValue(options->values[i])));
    return shown.join(u' ');
}

pg_conn* connect(const QString& connection, QString* error, int limitMs,
                 const QByteArray& sessionOptions)
{
    installKeyPassHook();
    const std::optional<Options> options = parse(connection, error);
    if (!options)
        return nullptr;
    // A server that does not answer fails the start in seconds, not minutes,
    // and a connection made again inside an operation within its deadline.
    // libpq waits without end for 0 or less, takes 2 s for 1 and refuses a
    // value that is no number, which is then left to it.
    bool given = false;
    int timeoutSeconds = options->value("connect_timeout").toInt(&given);
    if (!given || timeoutSeconds <= 0)
        timeoutSeconds = given ? std::numeric_limits<int>::max() : 10;
    const qint64 limitSeconds = (std::max<qint64>(limitMs, 0) + 999) / 1000;
    timeoutSeconds =
        static_cast<int>(std::max<qint64>(2, std::min<qint64>(timeoutSeconds, limitSeconds)));
    const QByteArray timeout = QByteArray::number(timeoutSeconds);
    const bool ownTimeout = given || options->value("connect_timeout").isEmpty();

    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (qsizetype i = 0; i < options->keywords.size(); ++i) {
        // An empty value names nothing (libpq would take its own default
        // for it), so the program's defaults below apply. The program sends
        // and reads UTF-8, whatever the string says.
        if (options->values[i].isEmpty() || options->keywords[i] == "client_encoding" ||
            (options->keywords[i] == "connect_timeout" && ownTimeout) ||
            (options->keywords[i] == "options" && !sessionOptions.isEmpty()))
            continue;
        keywords.push_back(options->keywords[i].constData());
        values.push_back(options->values[i].constData());
    }
    // Encrypted and verified unless the setting names a weaker mode; libpq's
    // own default would fall back to plain text without a word.
    QByteArray sslMode = options->value("sslmode");
    if (sslMode.isEmpty()) {
        sslMode = "verify-full";
        keywords.push_back("sslmode");
        values.push_back(sslMode.constData());
    }
    if (ownTimeout) {
        keywords.push_back("connect_timeout");
        values.push_back(timeout.constData());
    }
    keywords.push_back("client_encoding");
    values.push_back("UTF8");
    const QByteArray serverOptions = (options->value("options") + ' ' + sessionOptions).trimmed();
    if (!sessionOptions.isEmpty()) {
        keywords.push_back("options");
        values.push_back(serverOptions.constData());
    }
    // The server's audit tells the computers apart by it, unless the string
    // names the application itself.
    const QByteArray hostName = QSysInfo::machineHostName().toUtf8();
    if (options->value("application_name").isEmpty()) {
        keywords.push_back("application_name");
        values.push_back(hostName.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    const QString rootCertificate =
        optionFile(*options, "sslrootcert", "PGSSLROOTCERT", "root.crt");
    if (sslMode.startsWith("verify-") && usesTcp(*options)) {
        if (QString problem = rootCertificateProblem(rootCertificate); !problem.isEmpty()) {
            *error = problem;
            return nullptr;
        }
    }
    PGconn* conn = nullptr;
    {
        const EnglishTexts english;
        conn = PQconnectdbParams(keywords.data(), values.data(), 0);
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = connectionFailure(conn, *options, rootCertificate, timeoutSeconds);
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

QString resultFailure(const pg_result* result)
{
    if (!result)
        return QString();
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    // A failure of the client itself: libpq's words, which hold no row.
    if (!primary)
        return libpqText(PQresultErrorMessage(result));
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    QString text =
        QStringLiteral("%1:  %2").arg(fromLibpq(severity ? severity : "ERROR"), fromLibpq(primary));
    // Data exceptions and broken constraints show the row or the key in
    // their detail ("Failing row contains (...)"): passwords and answers.
    const QByteArray state(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    if (detail && !state.startsWith("22") && !state.startsWith("23"))
        text += QStringLiteral("\nDETAIL:  ") + fromLibpq(detail);
    if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
        text += QStringLiteral("\nHINT:  ") + fromLibpq(hint);
    return libpqText(text.toUtf8().constData());
}

QString libpqText(const char* text)
{
    QStringList lines;
    for (QString line : fromLibpq(text).split(u'\n')) {
        line = line.trimmed();
        // The program never weakens the check of the server's certificate,
        // and never tells anyone to.
        if (line.isEmpty() || line.contains(QLatin1String("change sslmode")))
            continue;
        lines.append(line.replace(u'\t', u' '));
    }
    return lines.join(u'\n');
}

} // namespace ServerConnection
