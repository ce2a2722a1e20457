// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/statement.h"

#include <sqlite3.h>

// Wraps one engine statement from prepare to finalize. Values are bound before the first step, and
// columns are read while the last step returned SQLITE_ROW. Statements sharing a slot nest: each
// remembers what the slot held and puts it back, so they must end in the reverse order of their
// creation, as scopes do.
Statement::Statement(sqlite3* db, const char* sql, sqlite3_stmt** slot)
{
    if (!db)
        return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    m_stmt = stmt;
    if (slot) {
        m_slot = slot;
        m_previous = *slot;
        *slot = m_stmt;
    }
}

Statement::~Statement()
{
    if (!m_stmt)
        return;
    // Restored before the finalize, so the slot never points at a freed statement.
    if (m_slot)
        *m_slot = m_previous;
    sqlite3_finalize(m_stmt);
}

bool Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // A null pointer would bind Null; the store writes empty text instead.
    const char* data = utf8.isNull() ? "" : utf8.constData();
    // SQLITE_TRANSIENT has the engine copy the bytes, since utf8 dies on return.
    return sqlite3_bind_text(m_stmt, index, data, static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bind(int index, qint64 value)
{
    return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
}

bool Statement::bindNull(int index) { return sqlite3_bind_null(m_stmt, index) == SQLITE_OK; }

int Statement::step() { return sqlite3_step(m_stmt); }

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

QString Statement::text(int column) const
{
    // The text is fetched before its length because fetching may convert the value: an integer 42
    // becomes "42", then counted as 2 bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArrayView Statement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}
