/*
 * Fits a top-level window into the available area of its screen. fitToScreen picks the screen,
 * shrinks the window to the room left once its frame is counted, centres it over `over` when that
 * window is visible, and then pushes it back inside each edge. showFitted fits a hidden window
 * before its first show, and again after it, once the window manager has given it a frame.
 */
#include "platform/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void fitToScreen(QWidget *window, const QWidget *over)
{
    QScreen *screen = over && over->isVisible() ? over->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the window manager has decorated the window; before that, none.
    const QSize frame = window->isVisible() ? window->frameGeometry().size() - window->size() : QSize();
    // The room never drops below the minimum size, so a window whose minimum is larger than the
    // screen stays at its minimum and can still reach past an edge.
    const QSize room = (available.size() - frame).expandedTo(window->minimumSize());
    window->resize(window->size().boundedTo(room));

    QRect placed(window->pos(), window->size() + frame);
    if (over && over->isVisible())
        placed.moveCenter(over->frameGeometry().center());
    // Right and bottom are clamped before left and top, so a window still wider or taller than the
    // area ends with its top-left corner inside it.
    placed.moveRight(qMin(placed.right(), available.right()));
    placed.moveBottom(qMin(placed.bottom(), available.bottom()));
    placed.moveLeft(qMax(placed.left(), available.left()));
    placed.moveTop(qMax(placed.top(), available.top()));
    window->move(placed.topLeft());
}

void showFitted(QWidget *window, const QWidget *over)
{
    const bool first = !window->isVisible();
    if (first)
        fitToScreen(window, over);
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    if (first)
        fitToScreen(window);
}
