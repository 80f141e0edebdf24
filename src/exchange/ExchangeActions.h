#pragma once

class QAction;
class QWidget;

// The exchange subsystem's commands as the window shows them: the author export and imports (daochu,
// daoru, daoexcl), the category import (daofenlei), backup and restore (beifen, huifu). Owned by the
// window they are made for (its keys and the rights find them there); ImportExportCommands and
// BackupCommands run them.
struct ExchangeActions {
    QAction *exportAuthors;        // daochu
    QAction *importAuthors;        // daoru
    QAction *importAuthorWorkbook; // daoexcl
    QAction *importCategories;     // daofenlei
    QAction *backup;               // beifen
    QAction *restore;              // huifu

    static ExchangeActions make(QWidget *window);
};
