#pragma once

class QAction;
class QMenu;
class QWidget;

// The book subsystem's commands as the window shows them: the list's hetongadd, htdel, hetongedit,
// htshua and htcha with its context menu PopupMenu2, the editor page's ht2shua and ht2del with its
// menu PopupMenu5, and the batch import and export of e-books (pldaoru, pldaochu). Owned by the
// window they are made for (its keys and the rights find them there); the pages run them.
struct BookActions {
    QAction *add;           // hetongadd
    QAction *remove;        // htdel
    QAction *edit;          // hetongedit
    QAction *refresh;       // htshua
    QAction *search;        // htcha
    QAction *editorRefresh; // ht2shua
    QAction *editorRemove;  // ht2del
    QAction *batchImport;   // pldaoru
    QAction *batchExport;   // pldaochu
    QMenu *listMenu;        // PopupMenu2
    QMenu *editorMenu;      // PopupMenu5

    // `addAttachment` (addfu, the attachments') is offered on the editor's menu.
    static BookActions make(QWidget *window, QAction *addAttachment);
};
