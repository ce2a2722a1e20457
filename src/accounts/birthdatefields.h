// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QObject>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// The birth-date trio of an input window (txtDay, cboMonth, txtYear) at work:
// the boxes select their text on focus, check it when the focus leaves them
// for another control of the window, write the result into the window's
// message line and take the focus back when the text is refused.
//
// A command (a click of the window's button) runs inside a CommandScope. The
// focus losses that the command itself causes, by giving the focus to another
// input or by hiding the inputs, run no check, so the command's own message,
// or the password it shows, stays on the message line.
class BirthDateFields : public QObject {
public:
    BirthDateFields(QLineEdit* txtDay, QComboBox* cboMonth, QLineEdit* txtYear, QLabel* lblError,
                    QObject* parent);

    // The day check and then the year check, as a command runs them before
    // packing: the first refused box gets its message and the focus, and the
    // result is nullopt. Otherwise the packed date. A text that passes its
    // check but has no 16-bit whole number (possible only with the locale's
    // group separators) is refused as out of the day range. The commands call
    // it only while a month is chosen.
    std::optional<QDate> checkedDate();

    class CommandScope {
    public:
        explicit CommandScope(BirthDateFields& fields) : m_fields(fields) { ++m_fields.m_quiet; }
        ~CommandScope() { --m_fields.m_quiet; }
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        BirthDateFields& m_fields;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void txtDay_LostFocus();
    void txtYear_LostFocus();
    // Writes a check's result; a refusal brings the focus back once the
    // focus change under way has finished.
    void showCheck(QLineEdit* box, const QString& message);
    void giveFocus(QLineEdit* box);

    QLineEdit* m_day;
    QComboBox* m_month;
    QLineEdit* m_year;
    QLabel* m_message;
    // Above zero while a command or a focus take-back runs.
    int m_quiet = 0;
};
