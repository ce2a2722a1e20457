// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/texts.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

namespace Texts {

void showPlain(QWidget* window)
{
    // A picture label holds no text; changing its format would not matter,
    // so it is left alone.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->textFormat() == Qt::AutoText && label->pixmap().isNull())
            label->setTextFormat(Qt::PlainText);
}

QString caption(const QString& start, const QString& name)
{
    constexpr qsizetype captionNameLimit = 200;
    return start + shortened(name, captionNameLimit);
}

void setMessage(QLabel* label, const QString& message)
{
    label->setText(message);
    // The label's name is its text; a new text is a new name, and a message
    // that appears is announced.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    if (!message.isEmpty()) {
        QAccessibleEvent alert(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

} // namespace Texts
