#pragma once
#include "books/BatchExport.h"
#include "books/BatchImport.h"
#include "books/BatchProgress.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/PageContext.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class FDQuery;
class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

// The window side of 批量导入电子书 (pldaoru) and 导出电子书 (pldaochu). The work runs on a thread of
// its own while the window stays in use; its progress (files and bytes, the file at hand, 取消)
// shows in a strip on the status bar, and the report comes when it ends. One batch at a time.
class BatchCommands : public QObject {
    Q_OBJECT
public:
    struct Wiring {
        QAction *importAction;
        QAction *exportAction;
        QStatusBar *statusBar;
        QWidget *window;                              // owner of the full-text indexer
        std::function<int()> selectedCategory;        // -1: none
        std::function<QString()> categoryName;        // of the selected category, for the question
        std::function<FDQuery *()> shownList;         // the book list while a page showing it is current
        std::function<void(bool treeChanged)> reload; // after an import: the tree and the shown list
        QList<QWidget *> folderDropTargets;           // a folder dropped here is imported
    };
    BatchCommands(const PageContext &context, Wiring wiring, QObject *parent = nullptr);
    ~BatchCommands() override;

    void pldaoruExecute();
    void pldaochuExecute();
    // Imports a folder into the selected category (the dialog's and the drop's common path).
    void importFolder(const QString &folder, bool mirrorFolders);
    bool busy() const { return m_worker.has_value(); }

Q_SIGNALS:
    void finished(); // a batch ended and its report was shown

private:
    bool refuseWhileBusy();
    void start(const QString &what, std::function<void(BatchProgress &)> work, std::function<void()> done);
    void showProgress();
    void end();

    PageContext m_context;
    Wiring m_wiring;
    QWidget *m_strip = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_timer = nullptr;
    QString m_what;
    std::shared_ptr<BatchProgress> m_progress;
    std::optional<std::thread> m_worker;
    std::function<void()> m_done;
    std::optional<ebooks::FullTextIndexer::Pause> m_indexPause; // while a batch runs
};
