// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/clock.h"

namespace Clock {
namespace {
// Holds the replacement clock that setSource writes and now reads. It starts empty, and now tests
// for that because calling an empty std::function throws.
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime now() { return source() ? source()() : QDateTime::currentDateTime(); }

void setSource(std::function<QDateTime()> s) { source() = std::move(s); }

// Copies the format character by character and leaves out the zone: "H:mm:ss (t)" loses the
// bracket and blank already copied, then skips the closing bracket, giving "H:mm:ss".
QString longTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // A 't' between quotes is literal text and must stay. A doubled quote flips the flag
            // twice and so changes nothing.
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        // The zone field: a run of 't', with its blanks and brackets.
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
        while (!out.isEmpty() && out.back().isSpace())
            out.chop(1);
        if (!out.isEmpty() && (out.back() == u'(' || out.back() == u'[')) {
            out.chop(1);
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            // Looks past blanks without moving i, so that they are kept if no closing bracket
            // follows.
            qsizetype next = i + 1;
            while (next < format.size() && format.at(next).isSpace())
                ++next;
            if (next < format.size() && (format.at(next) == u')' || format.at(next) == u']'))
                i = next;
        }
    }
    return out.trimmed();
}

QString shortDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The test keeps a four-digit year from being doubled, since "yyyy" holds "yy" twice.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QString longDateTime(const QLocale& locale, const QDateTime& moment)
{
    return locale.toString(moment.date(), QLocale::LongFormat) + u' ' +
           locale.toString(moment.time(), longTimeFormat(locale));
}
} // namespace Clock
