#pragma once

class QAction;
class QMenu;
class QWidget;

// The attachment subsystem's commands as the window shows them: fuadd, fudel and fuedit on the
// strip's context menu PopupMenu6, and addfu, which the book editor's menu offers. Owned by the
// window they are made for (its keys and the rights find them there); the strip runs them.
struct AttachmentActions {
    QAction *add;       // fuadd
    QAction *remove;    // fudel
    QAction *edit;      // fuedit
    QAction *addToBook; // addfu
    QMenu *stripMenu;

    static AttachmentActions make(QWidget *window);
};
