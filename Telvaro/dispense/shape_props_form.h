#pragma once
// ctlShapeProps: the shape parameters panel. The kind list `cmbShapes`, the preview picture
// `imgShape` with the fish bone's orientation list `CmbPosition` on it, the die size
// `lblDieSize`, the parameter grid `fgShapeParams` with its cell editor `txtEdt`, and "OK" and
// "Cancel". The rules live in ShapeProps (shape_props.h); the form shows them and forwards
// the user's actions.
//
//   auto* props = new dispense::ctlShapeProps(page);
//   props->setEditedDieSource([] { return mdlFGDie::GetEditedDie(); });
//   props->LinesAllowed(true);
//   connect(props, &dispense::ctlShapeProps::OnOK, page, [=] { generate(props->Values(), props->SType()); });
//   props->InitNew();
//
// A handler of OnOK or OnCancel that fails has its error shown by ShowError; the program
// goes on.

#include "dispense/shape_props.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace grids {
class FlexGridView;
}

namespace dispense {

class ctlShapeProps final : public QWidget {
    Q_OBJECT
public:
    explicit ctlShapeProps(QWidget* parent = nullptr);
    ~ctlShapeProps() override;

    bool LinesAllowed() const { return m_props.LinesAllowed(); }
    void LinesAllowed(bool allowed) { m_props.setLinesAllowed(allowed); }
    std::vector<double> Values() const { return m_props.Values(); }
    int32_t SType() const { return m_props.SType; }
    // Errors are shown by ShowError.
    void InitNew();
    void InitShape(int32_t& kind);
    void Enabled(bool enabled);
    QList<QWidget*> Controls() const;

    // Where the panel takes the edited die from (the die page's GetEditedDie).
    void setEditedDieSource(std::function<comrt::ComPtr<IDie>()> source) { m_props.editedDie = std::move(source); }

    ShapeProps& props() { return m_props; }
    // The declared "Shape" menu (never shown by the program itself).
    QMenu* shapeMenu() const { return m_mnuShape; }

signals:
    void OnOK();
    void OnCancel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArrangeControls();
    void sync();
    void openEditor();
    void endEdit();
    void showPicture(const std::string& key);

    ShapeProps m_props;
    QLabel* m_lblDieSize;
    QComboBox* m_cmbShapes;
    QLabel* m_imgShape;
    QComboBox* m_cmbPosition;
    grids::FlexGridView* m_fgShapeParams;
    QLineEdit* m_txtEdt;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QMenu* m_mnuShape;
    std::map<std::string, QPixmap> m_imgList;
    bool m_syncing = false;
    bool m_ending = false;
};

}  // namespace dispense
