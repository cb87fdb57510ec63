#pragma once
// The picture of ctlDispensingDraw: paints the model (white picture, the persistent
// drawing, then the lines, squares and number labels in the order they were made) and
// passes the mouse to it in twips and the keys as its key events. Takes no decision.

#include <QPointer>
#include <QWidget>

namespace telvaro {

class ctlDispensingDraw;

class DispensingDrawWidget final : public QWidget {
public:
    explicit DispensingDrawWidget(ctlDispensingDraw& model, QWidget* parent = nullptr);
    ~DispensingDrawWidget() override;
    ctlDispensingDraw& model() { return m_model; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ctlDispensingDraw& m_model;
    QPointer<ctlDispensingDraw> m_alive;  // the model may go first
};

}  // namespace telvaro
