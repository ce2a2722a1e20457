// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sharedtexts.h"

#include <QStringDecoder>

namespace {

// Most texts are ASCII alone, each byte a code unit: copied so, or false
// for any other, which goes through a decoder whole.
bool copiedAscii(QByteArrayView utf8, char16_t* out)
{
    const auto* bytes = reinterpret_cast<const uchar*>(utf8.data());
    const qsizetype size = utf8.size();
    uchar high = 0;
    for (qsizetype k = 0; k < size; ++k)
        high |= bytes[k];
    if (high >= 0x80)
        return false;
    for (qsizetype k = 0; k < size; ++k)
        out[k] = bytes[k];
    return true;
}

// Stateless, so each text on its own, an initial byte-order mark dropped and
// a cut sequence replaced, as QString::fromUtf8 does.
QStringDecoder utf8Decoder()
{
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
}

qsizetype decodeText(QStringDecoder& decoder, QByteArrayView utf8, char16_t* out)
{
    if (copiedAscii(utf8, out))
        return utf8.size();
    return reinterpret_cast<char16_t*>(
               decoder.appendToBuffer(reinterpret_cast<QChar*>(out), utf8)) -
           out;
}

} // namespace

qsizetype SharedTexts::decodeInto(QByteArrayView utf8, char16_t* out)
{
    if (copiedAscii(utf8, out))
        return utf8.size();
    QStringDecoder decoder = utf8Decoder();
    return decodeText(decoder, utf8, out);
}

void SharedTexts::decode(const QByteArrayView* utf8, QString* into, qsizetype count)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes code units (an invalid
    // byte becomes one replacement character), so the bytes and a
    // terminator each bound a text's room.
    qsizetype room = 0;
    int shares = 0;
    for (qsizetype i = 0; i < count; ++i)
        if (!utf8[i].isEmpty()) {
            room += utf8[i].size() + 1;
            ++shares;
        }
    if (room == 0) {
        for (qsizetype i = 0; i < count; ++i)
            into[i] = QString::fromUtf8(utf8[i]);
        return;
    }
    QString block(room, Qt::Uninitialized);
    QString::DataPointer& shared = block.data_ptr();
    char16_t* out = shared.data();
    // One reference for each text, taken at once: no other thread sees the
    // block yet.
    shared.d_ptr()->ref_.fetchAndAddRelaxed(shares);
    QStringDecoder decoder = utf8Decoder();
    for (qsizetype i = 0; i < count; ++i) {
        if (utf8[i].isEmpty()) {
            into[i] = QString::fromUtf8(utf8[i]);
            continue;
        }
        char16_t* const start = out;
        const qsizetype length = decodeText(decoder, utf8[i], start);
        out = start + length;
        // Terminated as every QString is, for code that relies on it.
        *out++ = u'\0';
        into[i] = QString(QString::DataPointer(shared.d_ptr(), start, length));
    }
}
