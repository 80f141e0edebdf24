#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The main window's layout as the user left it, kept between runs in the user's settings (the
// platform's usual place: ~/.config/Zendok/Zendok.conf on Linux, the registry on Windows, with the
// program's name set as in setupApplication). It holds only how the window looks, never data or
// anything secret.
namespace LayoutMemory {

struct Layout {
    QByteArray geometry;          // QWidget::saveGeometry of the main window
    std::optional<int> treeWidth; // width the user gave the category tree
    QString page;                 // object name of the page last shown
    std::optional<int> category;  // key of the category last selected (0: the root)
};

Layout load();
// Writes the layout; a part left empty (no page, no category, no tree width) is not touched, so
// what the last run remembered stays.
void save(const Layout &layout);

}
