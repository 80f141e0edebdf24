/*
 * Puts the reader's commands into the main window and turns each into a call to
 * ReaderWindow::open. The constructor builds the 阅读 action and mirrors it as an item in the strip
 * menu and in the list menu, stores the double-click setting in QSettings, and watches the grid
 * for clicks on the snippet column. Each path ends in readAttachment, which checks the right and
 * opens the window: the strip through `readStripEntry`, the book list through its first readable
 * attachment, and a snippet through the full-text search run again for the typed words.
 */
#include "reader/ReaderCommands.h"
#include "ebooks/FullTextIndex.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "reader/ReaderWindow.h"
#include "session/Session.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>

namespace {

// The organization name is the store's first part, or the application name when none is set.
// ReaderWindow.cpp builds its store the same way, so both files read and write one settings store.
QSettings settings()
{
    const QString application = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    return QSettings(QSettings::UserScope, organization.isEmpty() ? application : organization, application);
}

const QString doubleClickKey = QStringLiteral("reader/doubleClickReads");

// A menu item that runs `run` and follows the state of `action`, as the window's other menu items do.
QAction *itemFor(QMenu *menu, const char *name, QAction *action, const QString &tip,
                 const std::function<void()> &run)
{
    // The item is a separate action that carries the action's text. Its trigger is connected with
    // `action` as the context, so the connection goes when `action` is deleted.
    auto *item = menu->addAction(action->text());
    item->setObjectName(QString::fromLatin1(name));
    item->setToolTip(tip);
    QObject::connect(item, &QAction::triggered, action, guarded(run));
    // Only later changes are mirrored: the item starts out enabled and visible, whatever `action`
    // holds when it is made.
    QObject::connect(action, &QAction::changed, item, [item, action] {
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    });
    return item;
}

} // namespace

ReaderCommands::ReaderCommands(Session &session, Parts parts, QWidget *window)
    : QObject(window), m_session(session), m_parts(std::move(parts)), m_window(window)
{
    setObjectName(QStringLiteral("readerCommands"));
    m_read = new QAction(QStringLiteral("阅读"), window);
    m_read->setObjectName(QStringLiteral("yuedu"));
    m_read->setToolTip(
        QStringLiteral("在程序内阅读选中的附件（PDF、EPUB、TXT），不把文件写到磁盘上（回车）"));
    connect(m_read, &QAction::triggered, this, guarded([this] { yueduExecute(); }));
    // The strip's item triggers `m_read` itself, so it takes the same path as the action:
    // yueduExecute.
    itemFor(m_parts.stripMenu, "N28", m_read, m_read->toolTip(), [this] { m_read->trigger(); });
    // This item follows `m_read`'s enabled and visible state but runs its own command, the list's
    // book rather than the strip's entry.
    itemFor(m_parts.listMenu, "N29", m_read,
            QStringLiteral("在程序内阅读这本书的第一个电子书文件（PDF、EPUB、TXT）"),
            [this] { yueduBookExecute(); });

    m_readOnDoubleClick = new QAction(QStringLiteral("双击时在程序内阅读(&R)"), m_parts.settingsMenu);
    m_readOnDoubleClick->setObjectName(QStringLiteral("shuangjiyuedu"));
    m_readOnDoubleClick->setCheckable(true);
    m_readOnDoubleClick->setToolTip(
        QStringLiteral("打开 PDF、EPUB、TXT 附件时在程序内阅读，而不是交给其他程序"));
    // Unset means false: a double-click hands the file to another program until the user checks
    // this.
    m_readOnDoubleClick->setChecked(settings().value(doubleClickKey, false).toBool());
    m_parts.settingsMenu->insertAction(m_parts.settingsBefore, m_readOnDoubleClick);
    // Each toggle is written at once, so the choice lasts even if the window is not closed
    // normally.
    connect(m_readOnDoubleClick, &QAction::toggled, this,
            [](bool on) { settings().setValue(doubleClickKey, on); });

    // A click on a content search's snippet opens the book's file that holds the words, at them.
    DBGridEh *grid = m_parts.listGrid;
    // The column is found by its title rather than by its index, so the check still holds if the
    // grid's columns are moved.
    connect(grid, &DBGridEh::cellClick, this, [this, grid](int, int column) {
        if (grid->columnTitle(column) == QStringLiteral("全文片段"))
            runGuarded([this] { readAtHit(); });
    });
}

bool ReaderCommands::readsOnDoubleClick() const { return m_readOnDoubleClick->isChecked(); }

void ReaderCommands::yueduExecute() { m_parts.readStripEntry(); }

void ReaderCommands::readAtHit()
{
    const QString typed = m_parts.searchEdit->text().trimmed();
    FDQuery *list = m_parts.bookList;
    // There is nothing to do without typed words or a current row.
    if (typed.isEmpty() || !list->Active() || list->Eof())
        return;
    // Field 0 of the list's row is the book's id, the same value yueduBookExecute passes as
    // `htxxID`.
    const qint64 book = list->Fields(0).AsInteger();
    // The search is run again for the whole typed text. The first hit of this book, in the order
    // the index returns them, picks the attachment.
    for (const ebooks::FullTextIndex::Hit &hit : ebooks::FullTextIndex(m_session.connection()).search(typed))
        if (hit.bookId == book) {
            // The reader looks for the first word typed; the snippet shows where it stands.
            readAttachment(hit.attachmentId, typed.section(u' ', 0, 0, QString::SectionSkipEmpty));
            return;
        }
}

void ReaderCommands::yueduBookExecute()
{
    m_session.requireRight("yuedu");
    FDQuery *list = m_parts.bookList;
    if (!list->Active() || list->Eof()) {
        Dialogs::showMessage(QStringLiteral("列表中没有选中的图书"));
        return;
    }
    FDQuery files(&m_session.connection());
    files.Params = {list->Fields(0).AsInteger()};
    // Ordered by Id, so among several readable files the one stored first is opened.
    files.Open(QStringLiteral("select Id, filename from htfujian where htxxID = ? order by Id"));
    for (files.First(); !files.Eof(); files.Next())
        if (ReaderWindow::reads(files.Fields(1).AsString())) {
            readAttachment(files.Fields(0).AsInteger());
            return;
        }
    Dialogs::showMessage(QStringLiteral("这本书没有可以在程序内阅读的电子书（PDF、EPUB、TXT）"));
}

void ReaderCommands::readAttachment(qint64 attachment, const QString &findText)
{
    // Every path reaches this check, the snippet click included, which checks no right of its own.
    m_session.requireRight("yuedu");
    ReaderWindow::open(m_session.connection(), m_session.account(), attachment, m_window, findText);
}
