// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <deque>

namespace FileDialog {
namespace {

struct TestState {
    bool automatic = false;
    std::deque<QString> answers;
    std::vector<Asked> asked;
};

TestState& testState()
{
    static TestState state;
    return state;
}

} // namespace

QString proposedFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                     const QString& filter, const QString& defaultSuffix)
{
    TestState& state = testState();
    state.asked.push_back({caption, proposedPath, filter});
    if (state.automatic) {
        if (state.answers.empty())
            return {};
        QString answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    QFileDialog dialog(parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

namespace Testing {
void answerAutomatically(bool on) { testState().automatic = on; }
void queueAnswer(const QString& path) { testState().answers.push_back(path); }
const std::vector<Asked>& asked() { return testState().asked; }
void clear()
{
    testState().answers.clear();
    testState().asked.clear();
}
} // namespace Testing

} // namespace FileDialog
