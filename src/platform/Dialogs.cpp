/*
 * Sends every message box and file dialog either to Qt's dialogs, parented to the active window,
 * or, while a Recorder is installed, to that recorder. In recording mode each call appends what
 * would be shown and takes the next queued answer, and each function turns a missing answer into
 * its own default. Creating a Recorder installs it globally, and destroying it uninstalls it. The
 * real boxes get fixed button labels and return Dialogs::Button flags rather than Qt's values.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace Dialogs {
namespace {
// The installed recorder; null in production, where the real dialogs run.
Recorder *g_recorder = nullptr;

QWidget *activeParent() { return QApplication::activeWindow(); }

QVariant record(Shown shown)
{
    g_recorder->shown.append(std::move(shown));
    // Answers are used in queue order, one per shown item. An empty queue gives an invalid
    // QVariant, which converts to an empty path or path list, the same as a cancelled dialog.
    return g_recorder->answers.isEmpty() ? QVariant() : g_recorder->answers.takeFirst();
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    // Icon::None, and any value not listed, shows no icon.
    default:
        return QMessageBox::NoIcon;
    }
}
} // namespace

Recorder::Recorder() { g_recorder = this; }
Recorder::~Recorder()
{
    // Cleared only if no later Recorder replaced this one, so a newer recorder stays installed.
    if (g_recorder == this)
        g_recorder = nullptr;
}

QStringList Recorder::texts() const
{
    QStringList all;
    for (const Shown &s : shown)
        all.append(s.text);
    return all;
}

// Counts whole-text matches only, across every item shown so far.
int Recorder::count(const QString &text) const { return int(texts().count(text)); }

QString applicationTitle() { return QApplication::applicationDisplayName(); }

void showMessage(const QString &text) { messageBox(text, applicationTitle(), Icon::None, Ok); }

int messageBox(const QString &text, const QString &caption, Icon icon, int buttons)
{
    if (g_recorder) {
        const QVariant answer = record({QStringLiteral("box"), caption, text, icon, buttons});
        if (answer.isValid())
            return answer.toInt();
        // With no queued answer: Ok if offered, else No, else Cancel. For example, Yes|No gives
        // No, so an unanswered question takes the negative choice.
        return (buttons & Ok) ? Ok : (buttons & No) ? No : Cancel; // the safe default
    }
    // Created with no buttons, so only the requested flags below are added.
    QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, activeParent());
    box.setTextInteractionFlags(Qt::TextSelectableByMouse); // a report's lines can be copied
    if (buttons & Ok)
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (buttons & Yes)
        box.addButton(QMessageBox::Yes)->setText(QStringLiteral("是"));
    if (buttons & No)
        box.addButton(QMessageBox::No)->setText(QStringLiteral("否"));
    if (buttons & Cancel)
        box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // Any result other than the three listed buttons, such as closing the box some other way, is
    // reported as Cancel.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return Cancel;
    }
}

void error(const QString &text)
{
    if (g_recorder) {
        // Recorded as "error" rather than "box". It still takes one queued answer, which is
        // ignored, so a test must queue a placeholder for it.
        record({QStringLiteral("error"), applicationTitle(), text, Icon::Critical, Ok});
        return;
    }
    messageBox(text, applicationTitle(), Icon::Critical, Ok);
}

QString openFileName(const QString &caption, const QString &filter, const QString &folder)
{
    if (g_recorder)
        return record({QStringLiteral("open"), caption, filter, Icon::None, Ok}).toString();
    return QFileDialog::getOpenFileName(activeParent(), caption, folder, filter);
}

QStringList openFileNames(const QString &caption, const QString &filter, const QString &folder)
{
    if (g_recorder)
        return record({QStringLiteral("openMany"), caption, filter, Icon::None, Ok}).toStringList();
    return QFileDialog::getOpenFileNames(activeParent(), caption, folder, filter);
}

QString saveFileName(const QString &caption, const QString &filter, const QString &defaultSuffix,
                     const QString &folder)
{
    if (g_recorder)
        return record({QStringLiteral("save"), caption, filter, Icon::None, Ok}).toString();
    // Built by hand rather than through the static helper so that defaultSuffix can be set; Qt
    // appends it to a name typed without a suffix.
    QFileDialog dialog(activeParent(), caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancelling gives an empty string, which callers read as no file chosen.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

FolderChoice chooseFolder(const QString &caption, const QString &optionText, bool optionDefault,
                          const QString &start)
{
    if (g_recorder) {
        const QVariant answer = record({QStringLiteral("folder"), caption, optionText, Icon::None, Ok});
        if (answer.typeId() != QMetaType::QVariantList) // a text converts to a list of its characters
            return {answer.toString(), optionDefault};
        const QVariantList parts = answer.toList();
        // A list answer sets both fields; if the list has no second item, the box keeps
        // optionDefault.
        return {parts.value(0).toString(), parts.value(1, optionDefault).toBool()};
    }
    QFileDialog dialog(activeParent(), caption, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    QCheckBox *box = nullptr;
    if (!optionText.isEmpty()) {
        // The platform's own dialog takes no control of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        box = new QCheckBox(optionText, &dialog);
        box->setObjectName(QStringLiteral("folderOption"));
        box->setChecked(optionDefault);
        // The box is added as a new row spanning every column of the non-native dialog's grid;
        // with any other layout it is placed in no layout.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.selectedFiles().value(0), box ? box->isChecked() : optionDefault};
}

} // namespace Dialogs
