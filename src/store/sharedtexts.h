// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// The texts of one row decoded from UTF-8 into a single allocation that they
// share, so that a list of many rows costs one allocation and one free a row
// rather than one a text. Each is an ordinary QString, equal to
// QString::fromUtf8 of its bytes (null for a null view): copied, changed or
// kept after the others like any other; the block goes with its last text.
namespace SharedTexts {

void decode(const QByteArrayView* utf8, QString* into, qsizetype count);

// The UTF-16 of one text as QString::fromUtf8 gives it, written at out,
// which has room for as many code units as the text has bytes; returns how
// many it wrote.
qsizetype decodeInto(QByteArrayView utf8, char16_t* out);

} // namespace SharedTexts
