#pragma once
// ctlShapeControl: the bar "Edit Shape", "New Shape", "Delete Shape" under a dispense
// shape of the die page. It keeps no state: each button raises its event, and the host
// enables the buttons by number (0 "New Shape", 1 "Edit Shape", 2 "Delete Shape").
//
//   auto* bar = new ctlShapeControl(page);
//   connect(bar, &ctlShapeControl::NewShape, page, [] { ... });
//   bar->SetButtonEnable(1, hasShape);

#include <QWidget>

#include <cstdint>

class QGroupBox;
class QPushButton;

namespace telvaro {

class ctlShapeControl final : public QWidget {
    Q_OBJECT
public:
    explicit ctlShapeControl(QWidget* parent = nullptr);

    // Any other number than 0, 1 and 2 changes nothing.
    void SetButtonEnable(int32_t button, bool bEnabled);
    // Fits the control to its frame.
    void FitToFrame();

    QPushButton* button(int32_t number) const;

signals:
    void EditShape();
    void NewShape();
    void RemoveShape();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGroupBox* m_frControls;
    QPushButton* m_cmdEditShape;
    QPushButton* m_cmdNewShape;
    QPushButton* m_cmdDeleteShape;
};

}  // namespace telvaro
