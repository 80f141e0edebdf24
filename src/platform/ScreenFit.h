#pragma once
class QWidget;

// Places a top-level window wholly inside the available area of its screen (task bars excluded):
// a window larger than that area is shrunk to it, as far as its minimum size allows, and a window
// that would reach past an edge is moved in. With `over`, the window is centred over that window
// first, as a dialog is; otherwise it keeps its position where that position fits.
void fitToScreen(QWidget *window, const QWidget *over = nullptr);

// Shows a window fitted to its screen. It is fitted again once shown, when its frame is known.
void showFitted(QWidget *window, const QWidget *over = nullptr);
