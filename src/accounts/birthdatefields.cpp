// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/birthdatefields.h"

#include "accounts/birthdate.h"
#include "shell/clock.h"
#include "shell/selectonfocus.h"
#include "shell/texts.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTimer>

BirthDateFields::BirthDateFields(QLineEdit* txtDay, QComboBox* cboMonth, QLineEdit* txtYear,
                                 QLabel* lblError, QObject* parent)
    : QObject(parent), m_day(txtDay), m_month(cboMonth), m_year(txtYear), m_message(lblError)
{
    selectAllOnFocus(m_day);
    selectAllOnFocus(m_year);
    m_day->installEventFilter(this);
    m_year->installEventFilter(this);
}

bool BirthDateFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && m_quiet == 0) {
        // Another application's window, a message box or a context menu
        // taking the focus is no move within the window.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == m_day)
                txtDay_LostFocus();
            else if (watched == m_year)
                txtYear_LostFocus();
        }
    }
    return QObject::eventFilter(watched, event);
}

void BirthDateFields::txtDay_LostFocus()
{
    showCheck(m_day, BirthDate::checkDay(m_day->text(), QLocale()));
}

void BirthDateFields::txtYear_LostFocus()
{
    showCheck(m_year, BirthDate::checkYear(m_year->text(), QLocale(), Clock::now().date()));
}

void BirthDateFields::showCheck(QLineEdit* box, const QString& message)
{
    Texts::setMessage(m_message, message);
    if (message.isEmpty())
        return;
    // Taking the focus inside its own focus-out would fight the change under
    // way; take it back as soon as that change is complete.
    QPointer<QLineEdit> guard(box);
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && guard->isVisible() && guard->isEnabled())
            giveFocus(guard);
    });
}

void BirthDateFields::giveFocus(QLineEdit* box)
{
    // The control the focus is taken from may be the other date box; leaving
    // it this way is no move of the user's and runs no check.
    ++m_quiet;
    box->setFocus(Qt::OtherFocusReason);
    --m_quiet;
}

std::optional<QDate> BirthDateFields::checkedDate()
{
    const QLocale locale;
    const QString dayMessage = BirthDate::checkDay(m_day->text(), locale);
    if (!dayMessage.isEmpty()) {
        Texts::setMessage(m_message, dayMessage);
        giveFocus(m_day);
        return std::nullopt;
    }
    const QString yearMessage = BirthDate::checkYear(m_year->text(), locale, Clock::now().date());
    if (!yearMessage.isEmpty()) {
        Texts::setMessage(m_message, yearMessage);
        giveFocus(m_year);
        return std::nullopt;
    }
    const std::optional<QDate> date =
        BirthDate::pack(m_day->text(), m_month->currentIndex(), m_year->text(), locale);
    if (!date) {
        Texts::setMessage(m_message, BirthDate::dayRangeMessage);
        giveFocus(m_day);
    }
    return date;
}
