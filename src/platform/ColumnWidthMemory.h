#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

// The column widths a user gave one grid, kept in the user's settings (QSettings, the platform's
// usual place) under the grid's object name, so they outlive a refresh and a restart. A grid
// without a name remembers nothing. Writes are gathered: dragging a border resizes many times.
class ColumnWidthMemory : public QObject {
    Q_OBJECT
public:
    explicit ColumnWidthMemory(QObject *parent = nullptr);
    ~ColumnWidthMemory() override; // writes what is still pending

    void setGridName(const QString &name); // reads that grid's widths
    std::optional<int> width(const QString &column) const;
    void remember(const QString &column, int width);
    void save();

private:
    QString m_grid;
    QHash<QString, int> m_widths;
    QSet<QString> m_unsaved;
    QTimer m_saveTimer;
};
