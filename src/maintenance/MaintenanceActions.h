#pragma once

class QAction;
class QWidget;

// The maintenance commands as the window shows them: compaction of the database file (yasuo) and the
// rebuild of the full-text index (suoyin). Owned by the window they are made for (its keys and the
// rights find them there).
struct MaintenanceActions {
    QAction *compact;         // yasuo
    QAction *rebuildFullText; // suoyin

    static MaintenanceActions make(QWidget *window);
};
