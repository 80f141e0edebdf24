#pragma once

class QAction;
class QPushButton;
class QWidget;

// A button bound to an action: it shows the action's caption, tooltip and state and runs it.
QPushButton *actionButton(QWidget *parent, const char *name, QAction *action);
