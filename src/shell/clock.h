// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QLocale>

#include <functional>

// The one source of the current time, so that tests can fix it.
namespace Clock {
QDateTime now();
void setSource(std::function<QDateTime()> source); // empty restores the system clock

// The locale's long time form without the time zone, which Qt's long form
// adds ("5:36:09 (CET)"): the zone field goes with the blanks and brackets
// around it.
QString longTimeFormat(const QLocale& locale);
// The locale's short date form with the year in four digits, for date
// boxes: a two-digit year would leave the century to a guess.
QString shortDateFormat(const QLocale& locale);
// The locale's long date, one space and the long time above.
QString longDateTime(const QLocale& locale, const QDateTime& moment);
} // namespace Clock
