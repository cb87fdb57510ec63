#pragma once
// ctlDispensing: the dispense shape editor's widget over DispensingEditor (dispensing.h):
// the drawing area DrawArea at the top left, the buttons beside it, the dots grid fgDots
// below with its cell editor txtEdit. Controls keep their object names; every click goes
// to the editor, which decides.
//
//   auto* editor = new ctlDispensing(page);
//   editor->editor().setEditedDieSource(...);
//   editor->LinesAllowed(true);
//   connect(editor, &ctlDispensing::OnSave, host, [=] { store(editor->DispenseShape()); });
//   editor->Init(shape);

#include "dispensing.h"

#include <QWidget>

#include <array>

class QLineEdit;
class QPushButton;

namespace grids {
class FlexGridView;
}

namespace telvaro {

class DispensingDrawWidget;

class ctlDispensing final : public QWidget {
    Q_OBJECT
public:
    explicit ctlDispensing(QWidget* parent = nullptr);
    ~ctlDispensing() override;

    DispensingEditor& editor() { return m_editor; }

    bool LinesAllowed() const { return m_editor.LinesAllowed(); }
    void LinesAllowed(bool allowed) { m_editor.LinesAllowed(allowed); }
    const comrt::ComPtr<IDispenseShape>& DispenseShape() const { return m_editor.DispenseShape(); }
    void setDispenseShape(const comrt::ComPtr<IDispenseShape>& shape) { m_editor.setDispenseShape(shape); }
    void InitShape(comrt::ComPtr<IDispenseShape>& shape, std::vector<double>& val, int32_t shape_type);
    void Init(comrt::ComPtr<IDispenseShape>& shape);
    // Enabled of every constituent control (EnableAllControls).
    void Enabled(bool enabled);
    QList<QWidget*> Controls() const;
    bool bEdit() const { return m_editor.bEdit; }

    QPushButton* button(DispensingButton b) const { return m_buttons[size_t(b)]; }
    DispensingDrawWidget* DrawArea() const { return m_draw; }
    grids::FlexGridView* fgDots() const { return m_grid; }
    QLineEdit* txtEdit() const { return m_txtEdit; }

signals:
    void OnSave();
    void OnCancel();
    void OnProps();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArrangeControls();
    void syncView();
    void showEditor();

    DispensingEditor m_editor;
    DispensingDrawWidget* m_draw;
    grids::FlexGridView* m_grid;
    QLineEdit* m_txtEdit;
    std::array<QPushButton*, kDispensingButtonCount> m_buttons{};
    bool m_endingEdit = false;
};

}  // namespace telvaro
