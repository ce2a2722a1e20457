// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, owned by this object and finalized when it goes out
// of scope; binds are 1-based and columns 0-based, as in the engine's API.
// Given a slot (the file store's working result), it is the result the slot
// holds while it lives; the slot gets its previous value back when the
// statement ends. A failed prepare (or a null connection) leaves ok() false
// and the slot untouched; the engine's message is then on the connection.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, sqlite3_stmt** slot = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    // Each returns whether the engine took the value. Text is bound as UTF-8
    // and never as Null, even when the QString is null.
    bool bind(int index, const QString& text);
    bool bind(int index, qint64 value);
    bool bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or the engine's error code.
    int step();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    // Null reads as empty text.
    QString text(int column) const;
    // The column's UTF-8, valid until the next step; a null view for Null.
    QByteArrayView utf8(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3_stmt** m_slot = nullptr;
    sqlite3_stmt* m_previous = nullptr;
};
