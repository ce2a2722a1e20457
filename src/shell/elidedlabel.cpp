// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/elidedlabel.h"

#include "shell/texts.h"

#include <QPainter>
#include <QStyle>

namespace {
// Enough characters to fill any screen; measuring more would only cost time.
constexpr qsizetype measuredLimit = 300;
} // namespace

// The size is worked out from the plain text capped at measuredLimit characters, the same text
// paintEvent draws, so a label given this size shows it uncut.
QSize ElidedLabel::sizeHint() const
{
    // What the frame and the contents margins take on both sides; it is added back because the
    // text is measured without them.
    const QSize frame = size() - contentsRect().size();
    const QFontMetrics metrics = fontMetrics();
    const QString shown = Texts::shortened(text(), measuredLimit);
    return QSize(metrics.horizontalAdvance(shown) + 2 * margin(), metrics.height() + 2 * margin()) +
           frame;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = sizeHint();
    const QSize frame = size() - contentsRect().size();
    // The smaller of two widths: a text 200 pixels wide shrinks down to the ellipsis, while one
    // narrower than the ellipsis asks for no more than itself.
    hint.setWidth(std::min(hint.width(), frame.width() + 2 * margin() +
                                             fontMetrics().horizontalAdvance(QChar(0x2026))));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(Texts::shortened(text(), measuredLimit),
                                                   Qt::ElideRight, area.width());
    // visualAlignment swaps left and right in a right-to-left layout.
    style()->drawItemText(&painter, area,
                          int(QStyle::visualAlignment(layoutDirection(), alignment())) |
                              Qt::TextSingleLine,
                          palette(), isEnabled(), shown, foregroundRole());
}
