// The programming screen's vision panels VisionObj(0) to (3): their grids bound to a vision
// listener each, the panels bound to the pages' edited objects, and the screen's answers
// to the panels' events.

#include "programming/programming_form.h"

#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/vision_panel.h"

#include "grids/ctl_flex_grid.h"
#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QAction>
#include <QPushButton>

namespace telvaro {

namespace {

// The align panels beside each vision panel (-1 none).
constexpr int kAlignOfVision[kVisionCount][2] = {{0, -1}, {1, 4}, {2, 5}, {-1, -1}};

// Titles and widths run in parallel, one entry per grid column: "Parameter Group" goes with 0,
// "Parameter Name" with 30, "Value" with 12 and "Units" with 8. A column added to one list needs
// its entry at the same place in the other.
const QStringList kVisionTitles = {"Parameter Group", "Parameter Name", "Value", "Units"};
const std::vector<uint8_t> kVisionWidths = {0, 30, 12, 8};

// A null object gives a null site without a query. For a real object the result of the query goes
// through check, so a refused ISite is not mistaken for a missing object.
template <class T>
comrt::ComPtr<ISite> siteOf(T* object)
{
    comrt::ComPtr<ISite> site;
    if (object) check(object->QueryInterface(ISite::iid, site.putVoid()), "ISite");
    return site;
}

}  // namespace

// Fills the panel slot and its binding slot together; initVisionPanel relies on that when it
// dereferences the binding after testing just the panel. The index is not checked here and must
// lie in 0 to kVisionCount - 1.
ctlVision* ctlProgramming::makeVisionPanel(QWidget* parent, int index)
{
    auto* panel = new ctlVision(parent);
    panel->setObjectName(QStringLiteral("VisionObj%1").arg(index));
    m_vision[size_t(index)] = panel;
    m_visionBind[size_t(index)] = std::make_unique<VisionBinding>();
    return panel;
}

// Gives null for an index out of range, a slot without a panel, or a widget that is not a
// ctlVision, so callers need one test.
ctlVision* ctlProgramming::visionPanel(int32_t index) const
{
    return index >= 0 && index < kVisionCount ? qobject_cast<ctlVision*>(m_vision[size_t(index)]) : nullptr;
}

// The pointer leads into the binding held by m_visionBind. It becomes invalid when makeVisionPanel
// replaces the binding of that index.
CVisionFGListener* ctlProgramming::visionListener(int32_t index) const
{
    if (index < 0 || index >= kVisionCount || !m_visionBind[size_t(index)]) return nullptr;
    return &m_visionBind[size_t(index)]->listener;
}

// Needs the panels to exist already: a slot still empty is skipped and not connected later. A
// second call would connect the handlers again, and they would then run twice per event.
void ctlProgramming::connectVisionPanels()
{
    for (int index = 0; index < kVisionCount; ++index) {
        ctlVision* panel = visionPanel(index);
        if (!panel) continue;
        // The index is captured by value because the loop variable changes. For panel 1 the state
        // goes to align panels 1 and 4; for panel 3 the table holds two -1 entries, so just the
        // button follows.
        connect(panel, &ctlVision::EPSelected, this, [this, index](bool& selected) {
            guardSlot(this, "ctlProgramming.VisionObj_EPSelected", [&] {
                // The page's align panels offer "Eyepoint" in their Go To menu; the carrier's
                // frame has its own "Go To EP".
                for (int align : kAlignOfVision[index])
                    if (align >= 0) m_align[size_t(align)]->SetEPSelected(selected);
                if (index == 3) setControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdGoToEP")), selected);
                if (selected && m_host) m_host->RefreshVisionControls();
            });
        });
        // The event from panels 1 to 3 passes without effect; from panel 0 it marks the reference
        // point as not taught.
        connect(panel, &ctlVision::MustReteachCenter, this, [this, index] {
            guardSlot(this, "ctlProgramming.VisionObj_MustReteachCenter", [&] {
                if (index == 0) SetRefPointTaught(false);
            });
        });
        connect(panel, &ctlVision::ReturnDie, this, [this] {
            guardSlot(this, "ctlProgramming.VisionObj_ReturnDie", [&] {
                bool held = false;
                // Without a head, held stays false and the test actions are still updated.
                if (g_BHead) {
                    VARIANT_BOOL v = VARIANT_FALSE;
                    check(g_BHead->get_isDiePicked(&v), "IBHead.isDiePicked");
                    held = v != VARIANT_FALSE;
                }
                // As the Test menu's own return: the die action is a return, and the menu
                // follows the head (Pickup again once the return has finished).
                m_testActions.returnStarted();
                m_testActions.updateReturnReject(held);
                applyTestActions();
            });
        });
        connect(panel, &ctlVision::StartDrawMask, this, [this] {
            guardSlot(this, "ctlProgramming.VisionObj_StartDrawMask", [&] {
                if (m_host) m_host->LiveVideoWinEnabled(true);
            });
        });
        connect(panel, &ctlVision::EndDrawMask, this, [this] {
            guardSlot(this, "ctlProgramming.VisionObj_EndDrawMask", [&] {
                if (m_host) m_host->LiveVideoWinEnabled(false);
            });
        });
    }
}

// Works in two stages: first the grid is bound to the panel's commander and listener, then the
// panel receives the edited object. When there is no such object the lambda returns between the
// two, so the grid is bound but Reset and Init are not reached.
void ctlProgramming::initVisionPanel(int32_t index)
{
    ctlVision* panel = visionPanel(index);
    if (!panel) return;
    trapErrors("ctlProgramming.initVisionPanel", [&] {
        // The last branch can mean index 3 alone, since visionPanel has already turned away
        // indexes out of range.
        grids::ctlFlexGrid* grid = index == 0   ? m_dieGrid[4]
                                   : index == 1 ? m_scGrid[2]
                                   : index == 2 ? m_mcGrid[2]
                                                : m_dieGrid[kCarrierVisionFrame];
        VisionBinding& b = *m_visionBind[size_t(index)];
        // The page's set-up may have bound the grid to its own commander: the panel's take it back.
        b.commander.Init(*grid, kVisionTitles, kVisionWidths, 1, 1);
        grid->InitListener(&b.listener);
        b.listener.setVisionCtrl(panel);
        // The panel is handed addresses inside the binding, so the binding must not be replaced
        // while the panel may still use them.
        panel->initParamFlexGrid(grid, &b.commander, &b.listener);
        b.bound = true;

        comrt::ComPtr<IVision> vision;
        comrt::ComPtr<ISite> site;
        // These starting values are the ones for the die; the other cases overwrite the type, and
        // the wafer case also sets the flag.
        ObjectType type = DIE_TYPE;
        bool wafer = false;
        switch (index) {
        case 0: {
            const comrt::ComPtr<IDie> die = editedDie();
            if (!die) return;
            check(die->get_Vision(vision.put()), "IDie.Vision");
            site = siteOf(die.get());
            break;
        }
        case 1: {
            const comrt::ComPtr<ISC> sc = editedSC();
            if (!sc) return;
            check(sc->get_Vision(vision.put()), "ISC.Vision");
            site = siteOf(sc.get());
            type = SCELL_TYPE;
            break;
        }
        case 2: {
            const comrt::ComPtr<IMC> mc = editedMC();
            if (!mc) return;
            check(mc->get_Vision(vision.put()), "IMC.Vision");
            site = siteOf(mc.get());
            type = MCELL_TYPE;
            break;
        }
        default: {
            const comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
            if (!carrier) return;
            DIE_CARRIERS_TYPE kind = DIE_CARRIER_UNKNOWN_TYPE;
            // The kind is read before the query for IWafer, so a carrier of another kind ends
            // quietly here and does not reach check as a failed query.
            check(carrier->get_Type(&kind), "IDieCarrier.Type");
            if (kind != DIE_CARRIER_WAFER) return;
            comrt::ComPtr<IWafer> w;
            check(carrier->QueryInterface(IWafer::iid, w.putVoid()), "IWafer");
            check(w->get_Vision(vision.put()), "IWafer.Vision");
            site = siteOf(w.get());
            type = DIE_CARRIER_TYPE;
            wafer = true;
            break;
        }
        }
        // Reached with an object's vision and site in hand; the panel is reset first so that Init
        // starts after the former object has been dropped.
        panel->Reset();
        panel->Init(vision.get(), site.get(), type, CAMERA_DLC, wafer);
    });
}

}  // namespace telvaro
