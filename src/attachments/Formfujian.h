#pragma once
#include <QImage>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStatusBar;

// The attachment viewer: one window for the whole run, shown without blocking the main window.
// Image1 shows the picture at its own size from the top-left corner; what does not fit scrolls.
class Tfujian : public QWidget {
    Q_OBJECT
public:
    explicit Tfujian(QWidget *parent = nullptr);

    QWidget *Panel1;
    QScrollArea *ScrollBox1; // the area right of Panel1 that holds Image1
    QLabel *Image1;
    QStatusBar *StatusBar1;

    void FormShow();
    // Replaces the picture (the viewer keeps it while hidden) and names it in the side panel.
    void setPicture(const QImage &picture, const QString &fileName);
    QImage picture() const { return m_picture; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_caption;
    QImage m_picture;
};
