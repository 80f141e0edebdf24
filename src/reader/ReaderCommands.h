#pragma once
#include <QObject>
#include <QString>
#include <functional>

class DBGridEh;
class FDQuery;
class QAction;
class QLineEdit;
class QMenu;
class QWidget;
class Session;

// The reader's commands in the main window: 阅读 (yuedu) on the attachment strip's menu and on the
// book list's menu, the setting 双击时在程序内阅读 (shuangjiyuedu) that makes opening an entry read
// it, and a click on a content search's snippet, which opens the book's file at the words typed.
class ReaderCommands : public QObject {
    Q_OBJECT
public:
    // Where the commands show and what they read from.
    struct Parts {
        QMenu *stripMenu;    // an attachment's menu: 阅读 the entry
        QMenu *listMenu;     // the book list's menu: 阅读 its book
        QMenu *settingsMenu; // 系统设置: the setting, before `settingsBefore`
        QAction *settingsBefore;
        DBGridEh *listGrid;                   // its column 全文片段 shows the snippets
        FDQuery *bookList;                    // the list's current row is its book
        QLineEdit *searchEdit;                // the words typed
        std::function<void()> readStripEntry; // the strip reads the entry last pressed
    };
    ReaderCommands(Session &session, Parts parts, QWidget *window);

    QAction *readAction() const { return m_read; } // yuedu
    bool readsOnDoubleClick() const;               // shuangjiyuedu is checked
    void yueduExecute();                           // the strip's entry last pressed
    void yueduBookExecute();                       // the first e-book of the list's book
    void readAttachment(qint64 attachment, const QString &findText = {});
    void readAtHit(); // the file of the list's book that holds the words typed, at them

private:
    Session &m_session;
    Parts m_parts;
    QWidget *m_window;
    QAction *m_read;
    QAction *m_readOnDoubleClick;
};
