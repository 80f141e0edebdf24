/*
 * Builds the attachment viewer window: a fixed-width gradient side panel holding a caption, a
 * scroll area holding the picture label Image1, and a status bar below. setPicture swaps in a new
 * picture, sizes the label to it and rewinds the scroll position. Showing the window from the
 * program refreshes the status panes through FormShow.
 */
#include "attachments/Formfujian.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

Tfujian::Tfujian(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fujian"));
    setWindowTitle(QStringLiteral("附件管理"));
    resize(823, 647);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel1 = new GradientPanel(this, QColor(0xe4, 0xec, 0xf8), QColor(0xb8, 0xcd, 0xeb));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(144);
    auto *side = new QVBoxLayout(Panel1);
    side->setContentsMargins(8, 10, 8, 10);
    m_caption = new QLabel(Panel1);
    m_caption->setObjectName(QStringLiteral("pictureCaption"));
    m_caption->setWordWrap(true);
    // Plain text, so a file name is shown exactly as it is and never read as markup.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(m_caption);
    side->addStretch(1);
    row->addWidget(Panel1);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Not resizable, so Image1 keeps the picture's own size and the scroll bars appear instead of
    // the picture being stretched.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->resize(0, 0);
    ScrollBox1->setWidget(Image1);
    row->addWidget(ScrollBox1, 1);
    column->addLayout(row, 1);

    StatusBar1 = createStatusPanes(this);
    StatusBar1->setFixedHeight(19);
    column->addWidget(StatusBar1);

    // Esc closes the window, wherever in it the focus is.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("closeKey"));
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void Tfujian::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows made by the program refresh the panes; shows coming from the window system, such
    // as restoring from minimised, do not.
    if (!event->spontaneous())
        FormShow();
}

void Tfujian::FormShow() { fillStatusPanes(this); }

void Tfujian::setPicture(const QImage &picture, const QString &fileName)
{
    m_picture = picture;
    const QPixmap pixmap = QPixmap::fromImage(picture);
    Image1->setPixmap(pixmap);
    // Needed because the scroll area does not resize its widget; without it the label would keep
    // its old size.
    Image1->resize(pixmap.size());
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
    // A 1920×1080 "a.jpg" gives "a.jpg", a blank line, then "1920 x 1080"; a null picture clears
    // the caption.
    m_caption->setText(
        picture.isNull()
            ? QString()
            : QStringLiteral("%1\n\n%2 x %3").arg(fileName).arg(picture.width()).arg(picture.height()));
}
