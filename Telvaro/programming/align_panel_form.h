#pragma once
// ctlAlign: the alignment panel of the programming screen: "Align" and, in the frame
// "Reference Point", "2Pt", "Box" and "Go To" (with its menu "Reference Point" /
// "Eyepoint"). It owns no server object: each button raises an event that the screen
// turns into a teaching starter; the wizard's end calls the panel back. Rules are in
// align_panel.h.
//
//   auto* align = new ctlAlign(frame);
//   align->Reset();
//   connect(align, &ctlAlign::AlignRequest, screen, [] { ... StartAlign ... });
//   ... wizard ends ... align->AlignCompleted();   // 2Pt and Box usable

#include "programming/align_panel.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QGroupBox;
class QMenu;
class QPushButton;

namespace telvaro {

class ctlAlign final : public QWidget {
    Q_OBJECT
public:
    explicit ctlAlign(QWidget* parent = nullptr);

    void SetOnVision(bool bVision);
    // 0 horizontal, 1 vertical; the layout follows at once.
    int32_t Orientation() const { return m_orientation; }
    void Orientation(int32_t value);
    void Reset();
    void SetAlignTaught(bool isTaught);
    void SetRefPointTaught(bool isTaught);
    void AlignCompleted();
    void AlignCancelled();
    void RefpointCompleted();
    void PrepareForTray();
    void Refpoint2ptOnly();
    void SetWizardsButtonsEnabled(bool bEnabled);
    void SetGoToEnable(bool bEnable);
    void Enabled(bool bEnabled);
    [[nodiscard]] bool Enabled() const;
    void SetEPSelected(bool selected);
    [[nodiscard]] bool IsEPSelected() const { return m_rules.IsEPSelected; }
    [[nodiscard]] bool IsRefpointCompleted() const { return m_rules.IsRefpointCompleted; }

    const AlignPanelRules& rules() const { return m_rules; }
    QPushButton* button(AlignButton b) const { return m_buttons[size_t(b)]; }
    QMenu* goToMenu() const { return m_mnuGoTo; }

signals:
    void ObjectAlignedAndReadyToUse();
    void AlignRequest();
    void DefReferensePoint();
    void DefReferensePoint2Pt();
    void GotoReferencePoint(bool& bEP);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The buttons show the rules' states.
    void apply();
    void ArrangeControls();
    void goToClicked();
    void raiseGoTo(bool eyePoint);

    AlignPanelRules m_rules;
    QGroupBox* m_frmRefPoint;
    std::array<QPushButton*, kAlignButtonCount> m_buttons{};
    QMenu* m_mnuGoTo;
    QAction* m_mnuRP;
    QAction* m_mnuEP;
    int32_t m_orientation = 0;
    bool m_arranging = false;
};

}  // namespace telvaro
