#pragma once

class QAction;
class QRadioButton;
class QWidget;

// The exchange subsystem's commands as the window shows them: the author export and imports (daochu,
// daoru, daoexcl), the category import (daofenlei), backup and restore (beifen, huifu), and the choice
// of the authors' file format for the top bar. Owned by the window they are made for (its keys and the
// rights find them there); ImportExportCommands and BackupCommands run them.
struct ExchangeActions {
    QAction *exportAuthors;        // daochu
    QAction *importAuthors;        // daoru
    QAction *importAuthorWorkbook; // daoexcl
    QAction *importCategories;     // daofenlei
    QAction *backup;               // beifen
    QAction *restore;              // huifu
    QWidget *formatChoice;         // "导出格式：" with CVS (RadioButton1) and XML (RadioButton2)
    QRadioButton *csvChosen;       // RadioButton1: comma-separated text, else XML

    static ExchangeActions make(QWidget *window);
};
