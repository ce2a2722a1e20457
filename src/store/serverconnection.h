// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct pg_conn;
struct pg_result;

// The connection side of the store on a PostgreSQL server: reading a libpq
// connection string, connecting with the program's defaults, and saying why
// a connection or a statement failed. No text made here holds a secret of
// the connection string (every option libpq shows masked, such as password
// and sslpassword) or a value of a row.
namespace ServerConnection {

// The options a connection string sets, as libpq parses them, in libpq's
// order.
struct Options {
    QList<QByteArray> keywords;
    QList<QByteArray> values;
    // The value of keyword; empty when the string does not set it.
    QByteArray value(const char* keyword) const;
};

// nullopt with *error for a string libpq cannot parse; *error then says
// where it goes wrong without quoting any of it.
std::optional<Options> parse(const QString& connection, QString* error);

// Whether libpq treats the option as a secret (shows it masked).
bool isSecret(const QByteArray& keyword);

// The options as keyword=value pairs, each secret as ***, values quoted
// where libpq would need quotes; nullopt for a string libpq cannot parse.
std::optional<QString> masked(const QString& connection);

// Connects with the string's options, sslmode verify-full and a connect
// timeout of 10 s where the string sets none or sets them empty, the
// computer's host name as application_name where it sets none, and UTF-8
// always. A client
// key's pass phrase comes from sslpassword alone: nothing ever asks for it on
// a terminal. Null with *error on failure: in Spanish, with the cause where
// it is known and libpq's or the server's own words after it.
// The connect timeout is never longer than limitMs (rounded up to whole
// seconds, at least libpq's 2 s), so that it fits in an operation's
// deadline; it holds for a server that accepts the connection and then
// stops answering.
// sessionOptions are server settings ("-c name=value ...") that travel in
// the start-up message, after those of the string's options, so that they
// cost no statement and hold over the string's.
pg_conn* connect(const QString& connection, QString* error, int limitMs = 15000,
                 const QByteArray& sessionOptions = {});

// What a failed statement's result says: the server's message with its
// hint, its detail only where that cannot hold a row's values; libpq's own
// words for a failure of the client. Empty for no result or no error.
QString resultFailure(const pg_result* result);

// libpq's text as one message: trimmed, without tab characters, without
// its advice to change sslmode.
QString libpqText(const char* text);

} // namespace ServerConnection
