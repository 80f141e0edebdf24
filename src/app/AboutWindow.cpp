/*
 * Builds the 关于 dialog as a vertical column: a bold enlarged title, the version and maker line,
 * and a row of links to the maker's pages. Below them is a read-only table of the used libraries,
 * sized to show every row without scrolling, and a default 关闭 button that accepts the dialog. Link
 * clicks go to Shell::open rather than being opened by the label itself.
 */
#include "app/AboutWindow.h"
#include "platform/Shell.h"
#include "session/Libraries.h"
#include "session/Settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QString link(const QString &path, const QString &text)
{
    // The whole address, site plus path, is HTML-escaped because it goes inside the href attribute
    // of rich text.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg((Settings::makerSite() + path).toHtmlEscaped(), text);
}
} // namespace

AboutWindow::AboutWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("关于"));

    title = new QLabel(QApplication::applicationDisplayName(), this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    QFont big = title->font();
    // pointSizeF is -1 when the font size is set in pixels, so only a point size is scaled by 1.4.
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    version = new QLabel(Settings::versionText() + QStringLiteral("    ") + Settings::makerName(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));

    // The maker's pages open in the user's browser, as the menu's other items do.
    links = new QLabel(QStringList{link(QStringLiteral("/332.html"), QStringLiteral("软件介绍")),
                                   link(QStringLiteral("/zxly.asp"), QStringLiteral("问题反馈")),
                                   link(QStringLiteral("/"), QStringLiteral("官方主页"))}
                           .join(QStringLiteral("　")),
                       this);
    links->setObjectName(QStringLiteral("aboutLinks"));
    links->setTextFormat(Qt::RichText);
    links->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label opens nothing itself, so linkActivated is the only path by which an address
    // reaches Shell::open.
    links->setOpenExternalLinks(false);
    connect(links, &QLabel::linkActivated, this, [](const QString &address) { Shell::open(QUrl(address)); });

    auto *usedCaption = new QLabel(QStringLiteral("本软件使用的库及其许可证："), this);
    const QList<Library> used = usedLibraries();
    libraries = new QTableWidget(int(used.size()), 3, this);
    libraries->setObjectName(QStringLiteral("aboutLibraries"));
    libraries->setHorizontalHeaderLabels(
        {QStringLiteral("库"), QStringLiteral("版本"), QStringLiteral("许可证")});
    libraries->verticalHeader()->hide();
    libraries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    libraries->setSelectionMode(QAbstractItemView::NoSelection);
    libraries->setFocusPolicy(Qt::NoFocus);
    libraries->setWordWrap(false);
    for (int row = 0; row < used.size(); ++row) {
        const Library &library = used.at(row);
        // The order name, version, licence must match the three header labels.
        const QString cells[] = {library.name, library.version, library.licence};
        for (int column = 0; column < 3; ++column)
            libraries->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // Columns are sized to their contents before the last one stretches, so the summed widths
    // below are the content widths.
    libraries->resizeColumnsToContents();
    libraries->horizontalHeader()->setStretchLastSection(true);
    libraries->resizeRowsToContents();
    // Every row on screen without scrolling: the table is as tall as its rows.
    int height = libraries->horizontalHeader()->sizeHint().height() + 2 * libraries->frameWidth();
    for (int row = 0; row < libraries->rowCount(); ++row)
        height += libraries->rowHeight(row);
    libraries->setMinimumHeight(height);
    int width = 2 * libraries->frameWidth();
    for (int column = 0; column < 3; ++column)
        width += libraries->columnWidth(column);
    libraries->setMinimumWidth(width);

    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("aboutClose"));
    // As the default button, it is pressed by Enter anywhere in the dialog.
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(links);
    layout->addSpacing(8);
    layout->addWidget(usedCaption);
    // Stretch factor 1 gives the table any extra height when the dialog grows.
    layout->addWidget(libraries, 1);
    layout->addLayout(buttons);
}
