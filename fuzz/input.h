// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace FuzzChecks {

// Reads a fuzzer's bytes as the parts of one input, front to back; past the
// end everything reads as zero or empty.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T> T value()
    {
        // One bounded copy: gcc 12 at -O3 misreads a byte-by-byte fill of
        // the array as a write past its end.
        T result{};
        const size_t taken = m_at < m_size ? std::min(sizeof(T), m_size - m_at) : 0;
        if (taken > 0)
            std::memcpy(&result, m_data + m_at, taken);
        m_at += taken;
        return result;
    }
    // One of every locale Qt knows, chosen by two bytes.
    QLocale locale()
    {
        static const QList<QLocale> all = QLocale::matchingLocales(
            QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        const int pick = (byte() << 8) | byte();
        return all.at(pick % all.size());
    }
    // The rest as UTF-8, cut into at most `parts` texts at line feeds.
    QStringList texts(int parts)
    {
        const QString rest = QString::fromUtf8(reinterpret_cast<const char*>(m_data + m_at),
                                               static_cast<qsizetype>(m_size - m_at));
        m_at = m_size;
        QStringList split = rest.split(u'\n');
        while (split.size() > parts) {
            const QString last = split.takeLast();
            split.last() += u'\n' + last;
        }
        while (split.size() < parts)
            split.append(QString());
        return split;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Builds the description of a broken invariant.
inline QString broken(const QString& what, const QLocale& locale)
{
    return QStringLiteral("%1 (locale %2)").arg(what, locale.name());
}

inline QString show(const QString& text)
{
    QString shown;
    for (const QChar c : text)
        shown += c.isPrint() ? QString(c)
                             : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return u'"' + shown + u'"';
}

} // namespace FuzzChecks
