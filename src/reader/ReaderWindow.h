#pragma once
#include "reader/EpubBook.h"
#include "reader/PdfBook.h"
#include "reader/TextBook.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class FDConnection;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

// The reader (yueduqi): a stored PDF, EPUB or text file read in place from the catalogue (of a
// MOBI, AZW3 or FB2, the text read out as the index reads it, kept in memory), never copied to a
// file and never handed to another program. Pages are made on a worker, the next one
// ahead of need; the window only shows them. Where the reader stopped and the bookmarks are kept
// per account in the catalogue.
class ReaderWindow : public QWidget {
    Q_OBJECT
public:
    using PdfBook = reader::PdfBook;
    using EpubBook = reader::EpubBook;
    using TextBook = reader::TextBook;
    using DeviceMaker = reader::DeviceMaker;
    using Progress = reader::Progress;

    // Whether the reader takes a file of this name (by its ending).
    static bool reads(const QString &fileName);

    // Opens stored attachment `attachment` for `account`; `findText`, when given, is looked for
    // once the book is open. The book is read as the kind its stored content shows, else as its
    // name says (ebooks::readingKind). A file the reader does not take, or an empty one, is refused
    // with a message and no window (nullptr).
    static ReaderWindow *open(FDConnection &connection, int account, qint64 attachment,
                              QWidget *parent = nullptr, const QString &findText = {});
    ~ReaderWindow() override;

    enum class Kind { Pdf, Epub, Text };
    Kind kind() const { return m_kind; }
    // Where the reader is: the PDF's page, the EPUB's chapter, the text's first byte shown.
    qint64 place() const { return m_place; }
    bool isReady() const { return m_ready; }
    QString shownText() const;                  // the text formats: the text of the page shown
    QImage shownPage() const;                   // PDF: the page as painted, highlights included
    int hitCount() const { return m_hitCount; } // hits highlighted on the page shown

    void goTo(qint64 place);
    void nextPage();
    void previousPage();
    void findNext(); // the text of the find box, from where the reader is

Q_SIGNALS:
    void placeShown(qint64 place); // the page at `place` is painted
    void tocReady();               // the table of contents is complete
    void findDone(bool found);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ReaderWindow(FDConnection &connection, int account, qint64 attachment, const QString &fileName, Kind kind,
                 bool extracted, QWidget *parent);
    void buildControls();
    void startOpening(const QString &findText);
    std::function<void()> openExtracted(const QString &findText); // on the worker
    void opened(const QString &findText);
    void failed(const QString &reason);
    void scanChapters(); // the text's table of contents, on the worker
    void fillToc();
    void addTextChapters(const QList<TextBook::Chapter> &soFar); // the scan's list so far
    void fillBookmarks();
    void addBookmark();
    void removeBookmark();
    void placeChanged();
    void savePlace();
    QString placeLabel(qint64 place) const;
    void updateIndicator();
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void zoomBy(double factor);
    void setNight(bool night);
    void lastPage();
    // Runs `job` on the worker; `done` back on the window's thread, unless the window went.
    void onWorker(QThreadPool &pool, std::function<std::function<void()>()> job);

    // PDF
    struct RenderSetup {
        enum Mode { FitWidth, FitPage, Zoom } mode = FitWidth;
        double zoom = 1.0;
        QSize viewport;
        double ratio = 1.0;
        bool operator==(const RenderSetup &) const = default;
    };
    struct Rendered {
        QImage image;
        QSizeF points;
    };
    RenderSetup currentSetup() const;
    void requestPage(int page);
    void paintPdfPage();
    void prefetch();
    // Text formats
    void showTextPage(qint64 start, bool atEnd);
    void showChapter(int chapter, const QString &anchor, bool atEnd);
    void highlightText();
    void findInText(const QString &needle);

    FDConnection &m_connection;
    const int m_account;
    const qint64 m_attachment;
    const QString m_fileName;
    const Kind m_kind;
    const bool m_extracted; // a text read out of another format (MOBI, AZW3, FB2)
    DeviceMaker m_device;
    std::shared_ptr<PdfBook> m_pdf;
    std::shared_ptr<EpubBook> m_epub;
    std::shared_ptr<TextBook> m_text;
    QList<TextBook::Chapter> m_textChapters;
    std::optional<TextBook::Chapter> m_tailChapter; // the end's, until the scan has reached it
    QString m_notice;                               // shown in the status line when nothing else is

    qint64 m_place = 0;
    qint64 m_pageEnd = 0; // the text: where the next page starts
    bool m_ready = false;
    bool m_night = false;
    int m_fontSize = 0;
    int m_hitCount = 0;
    RenderSetup m_setup;
    QHash<int, Rendered> m_pages; // rendered at m_setup
    QHash<int, QList<QRectF>> m_hits;
    QString m_hitsFor;
    std::atomic<int> m_wanted{-1};
    std::atomic<int> m_ahead{-1};
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_pool;       // opening, pages, chapters
    QThreadPool m_background; // the text's chapter scan and finds
    QTimer m_saveTimer;
    QTimer m_resizeTimer;

    QTabWidget *m_side = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeWidget *m_toc = nullptr;
    QListWidget *m_bookmarks = nullptr;
    QLineEdit *m_note = nullptr;
    QScrollArea *m_pdfView = nullptr;
    QLabel *m_pdfLabel = nullptr;
    QTextBrowser *m_textView = nullptr;
    QLabel *m_indicator = nullptr;
    QLabel *m_status = nullptr;
    QSpinBox *m_goTo = nullptr;
    QLineEdit *m_find = nullptr;
    QAction *m_nightAction = nullptr;
};
