/*
 * Reads and writes the main window's layout in the user's QSettings under four "mainWindow/" keys.
 * Each call opens its own QSettings. load fills a Layout part by part, and save writes back only
 * the parts that hold something.
 */
#include "session/LayoutMemory.h"

#include <QCoreApplication>
#include <QSettings>

namespace LayoutMemory {
namespace {
// The program's user settings, where the grids keep their column widths too.
QSettings settings()
{
    const QString application = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    // With no organization name set, the application name serves as both, so an application
    // "Zendok" is stored under organization "Zendok".
    return QSettings(QSettings::UserScope, organization.isEmpty() ? application : organization, application);
}

std::optional<int> number(const QSettings &store, const QString &key)
{
    // toInt fails on a missing key or on text that is no number, which then gives no value rather
    // than 0; a 0 would be the root category.
    bool ok = false;
    const int value = store.value(key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

const QString geometryKey = QStringLiteral("mainWindow/geometry");
const QString treeWidthKey = QStringLiteral("mainWindow/treeWidth");
const QString pageKey = QStringLiteral("mainWindow/page");
const QString categoryKey = QStringLiteral("mainWindow/category");
} // namespace

Layout load()
{
    const QSettings store = settings();
    Layout layout;
    layout.geometry = store.value(geometryKey).toByteArray();
    layout.treeWidth = number(store, treeWidthKey);
    layout.page = store.value(pageKey).toString();
    layout.category = number(store, categoryKey);
    return layout;
}

void save(const Layout &layout)
{
    QSettings store = settings();
    if (!layout.geometry.isEmpty())
        store.setValue(geometryKey, layout.geometry);
    if (layout.treeWidth)
        store.setValue(treeWidthKey, *layout.treeWidth);
    if (!layout.page.isEmpty())
        store.setValue(pageKey, layout.page);
    if (layout.category)
        store.setValue(categoryKey, *layout.category);
}

}
