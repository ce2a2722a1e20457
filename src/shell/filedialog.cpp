// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <deque>

namespace FileDialog {
namespace {

// Gets a save path from a QFileDialog or, with answering on, from a queue filled beforehand. Both
// ways run through saveFileName, which records the question first, so asked() grows in either
// mode. The switch, the queue and the record live in one static state that lasts for the whole
// process; clear() empties the queue and the record but leaves the switch as it is.
struct Answer {
    QString path;
    QString filter;
};

struct TestState {
    bool automatic = false;
    std::deque<Answer> answers;
    std::vector<Asked> asked;
};

TestState& testState()
{
    static TestState state;
    return state;
}

// The extension of a filter entry such as "Archivos CSV (*.csv)"; empty for
// one that takes any name.
QString suffixOf(const QString& filter)
{
    // Takes the first extension only: "(*.png *.jpg)" gives png, and "(*)" has no dot, so nothing
    // matches and the result is empty.
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^ )]+)"));
    return pattern.match(filter).captured(1);
}

} // namespace

QString proposedFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt can name a documents folder that does not exist, hence the check on disk.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                     const QString& filter, const QString& defaultSuffix, QString* selectedFilter)
{
    TestState& state = testState();
    state.asked.push_back({caption, proposedPath, filter});
    if (state.automatic) {
        if (state.answers.empty())
            return {};
        Answer answer = state.answers.front();
        state.answers.pop_front();
        // With no type queued, "A (*.a);;B (*.b)" yields "A (*.a)". An empty queue returns earlier
        // and leaves *selectedFilter untouched, as a cancelled dialog does.
        if (selectedFilter)
            *selectedFilter = answer.filter.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0)
                                                      : answer.filter;
        return answer.path;
    }
    QFileDialog dialog(parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // Keeps the suffix in step with the type the user picks; a type that takes any name falls back
    // to defaultSuffix.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, defaultSuffix](const QString& chosen) {
                         const QString suffix = suffixOf(chosen);
                         dialog.setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
                     });
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

namespace Testing {
void answerAutomatically(bool on) { testState().automatic = on; }
void queueAnswer(const QString& path, const QString& selectedFilter)
{
    testState().answers.push_back({path, selectedFilter});
}
// Refers to the live record, so later questions and clear() change what the caller sees.
const std::vector<Asked>& asked() { return testState().asked; }
void clear()
{
    testState().answers.clear();
    testState().asked.clear();
}
} // namespace Testing

} // namespace FileDialog
