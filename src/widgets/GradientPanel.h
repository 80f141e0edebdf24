#pragma once
#include <QColor>
#include <QWidget>

// A panel painted with a vertical gradient, the background of the window's bars.
class GradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit GradientPanel(QWidget *parent = nullptr, QColor top = QColor(0x2b, 0x5c, 0xb8),
                           QColor bottom = QColor(0x9c, 0xc3, 0xf0));

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_top;
    QColor m_bottom;
};

// A panel that acts as a button for the mouse only: it takes no focus and no key starts it.
class ClickPanel : public QWidget {
    Q_OBJECT
public:
    explicit ClickPanel(const QString &caption, QWidget *parent = nullptr);
    QString caption() const { return m_caption; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_caption;
};
