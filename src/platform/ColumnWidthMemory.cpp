/*
 * Keeps one grid's column widths in memory and writes changed ones to the user's QSettings after a
 * short quiet spell. remember() records a width, marks it unsaved and restarts a single-shot
 * timer. save() writes only the marked columns. setGridName() writes the old grid's pending widths
 * before loading the new grid's group, which holds one key per column.
 */
#include "platform/ColumnWidthMemory.h"

#include <QCoreApplication>
#include <QSettings>
#include <memory>

namespace {
constexpr int saveDelayMs = 500;

// For example, a grid named "books" keeps its widths under "columnWidths/books".
QString settingsGroup(const QString &grid) { return QStringLiteral("columnWidths/") + grid; }

// The program's user settings: by the organization when one is set, else by the program's name.
std::unique_ptr<QSettings> userSettings()
{
    const QString application = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    return std::make_unique<QSettings>(QSettings::UserScope,
                                       organization.isEmpty() ? application : organization, application);
}
} // namespace

ColumnWidthMemory::ColumnWidthMemory(QObject *parent) : QObject(parent)
{
    // The timer is single-shot and each remember() restarts it, so a drag of many resizes is
    // written once, 500 ms after the last one.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &ColumnWidthMemory::save);
}

ColumnWidthMemory::~ColumnWidthMemory() { save(); }

void ColumnWidthMemory::setGridName(const QString &name)
{
    if (name == m_grid)
        return;
    // save() writes under the current m_grid, so pending widths must go out before the name
    // changes.
    save();
    m_grid = name;
    m_widths.clear();
    if (m_grid.isEmpty())
        return;
    const auto settings = userSettings();
    settings->beginGroup(settingsGroup(m_grid));
    for (const QString &column : settings->childKeys()) {
        bool ok = false;
        const int width = settings->value(column).toInt(&ok);
        if (ok && width > 0) // a damaged entry is ignored, not shown as a hidden column
            m_widths.insert(column, width);
    }
}

std::optional<int> ColumnWidthMemory::width(const QString &column) const
{
    const auto found = m_widths.constFind(column);
    return found == m_widths.cend() ? std::nullopt : std::optional<int>(*found);
}

void ColumnWidthMemory::remember(const QString &column, int width)
{
    // value() gives 0 for an unknown column, and a width of 0 is already excluded, so only a new
    // or changed width schedules a write.
    if (m_grid.isEmpty() || width <= 0 || m_widths.value(column) == width)
        return;
    m_widths.insert(column, width);
    m_unsaved.insert(column);
    m_saveTimer.start();
}

void ColumnWidthMemory::save()
{
    m_saveTimer.stop();
    if (m_unsaved.isEmpty())
        return;
    const auto settings = userSettings();
    settings->beginGroup(settingsGroup(m_grid));
    for (const QString &column : std::as_const(m_unsaved))
        settings->setValue(column, m_widths.value(column));
    m_unsaved.clear();
}
