// ctlProgramming's six alignment panels: their configuration, the handlers of their five
// events (the host's teaching starters for the panel's object), the die's align state and
// "Go To EP" of the carrier vision frame.

#include "programming/programming_form.h"

#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/slot_guard.h"

#include <QComboBox>
#include <QPushButton>

namespace telvaro {

namespace {

// The object type a panel aligns (index 4 is the single cell or its chosen site).
constexpr int32_t kAlignObjectType[kAlignCount] = {DIE_TYPE, SCELL_TYPE, MCELL_TYPE, TRAY_TYPE, SCELL_TYPE, MCELL_TYPE};
// The site panel each align panel's reference point re-evaluates; -1 none.
constexpr int32_t kRefreshedSitePanel[kAlignCount] = {-1, 0, 1, 4, 0, 1};
// The vision panel each align panel marks aligned; -1 none.
constexpr int32_t kAlignedVision[kAlignCount] = {0, 1, 2, -1, 1, 2};

}  // namespace

// An index outside 0 to kAlignCount - 1, such as -1, gives null, so callers must test the result.
ctlAlign* ctlProgramming::alignPanel(int32_t index) const
{
    return index >= 0 && index < kAlignCount ? m_align[size_t(index)] : nullptr;
}

// Wires the panels' signals to handlers that take the panel's index, then sets the panels'
// starting states. The m_align entries must exist by now, as they are used without a test, and a
// second call would connect the signals again, so that one signal ran its handler twice.
void ctlProgramming::connectAlignPanels()
{
    for (int index = 0; index < kAlignCount; ++index) {
        ctlAlign* panel = m_align[size_t(index)];
        // Serves the signals whose handlers need nothing but the index. Index and handler are
        // copied into the connection, since it outlives the loop pass that made it.
        const auto on = [this, panel, index](auto signal, const char* call, void (ctlProgramming::*handler)(int32_t)) {
            connect(panel, signal, this, [this, call, handler, index] { guardSlot(this, call, [&] { (this->*handler)(index); }); });
        };
        on(&ctlAlign::ObjectAlignedAndReadyToUse, "AlignObj_ObjectAlignedAndReadyToUse",
           &ctlProgramming::AlignObj_ObjectAlignedAndReadyToUse);
        on(&ctlAlign::AlignRequest, "AlignObj_AlignRequest", &ctlProgramming::AlignObj_AlignRequest);
        on(&ctlAlign::DefReferensePoint, "AlignObj_DefReferensePoint", &ctlProgramming::AlignObj_DefReferensePoint);
        on(&ctlAlign::DefReferensePoint2Pt, "AlignObj_DefReferensePoint2Pt",
           &ctlProgramming::AlignObj_DefReferensePoint2Pt);
        // Connected by itself because the helper's slot would drop the signal's argument. The
        // handler takes bEP by value, so nothing is written back to the sender.
        connect(panel, &ctlAlign::GotoReferencePoint, this, [this, index](bool& bEP) {
            guardSlot(this, "AlignObj_GotoReferencePoint", [&] { AlignObj_GotoReferencePoint(index, bEP); });
        });
    }
    // The configuration of the screen's initialisation.
    m_align[0]->SetOnVision(true);
    m_align[2]->Refpoint2ptOnly();
    m_align[3]->Orientation(1);
    m_align[3]->PrepareForTray();
    m_align[4]->SetOnVision(true);
    m_align[5]->SetOnVision(true);
    m_align[5]->Refpoint2ptOnly();
    // Panels 0 and 3, the die's and the tray's, are left out and keep the enabled state they had.
    for (int index : {1, 2, 4, 5})
        m_align[size_t(index)]->Enabled(false);

    // A choice in the single cell's site chooser.
    if (auto* sites = findChild<QComboBox*>(QStringLiteral("cmbSCSites")))
        connect(sites, &QComboBox::activated, this,
                [this] { guardSlot(this, "cmbSCSites_Click", [&] { cmbSCSites_Click(); }); });
    // "Go To EP": the eye point chosen in the carrier's vision panel.
    if (auto* goToEP = findChild<QPushButton*>(QStringLiteral("cmdGoToEP")))
        connect(goToEP, &QPushButton::clicked, this, [this] {
            guardSlot(this, "cmdGoTo_Click", [&] {
                // This click goes straight to the host; the true is the argument that
                // AlignObj_GotoReferencePoint fills with bEP.
                if (m_host) m_host->MoveToRefPoint(DIE_CARRIER_TYPE, true, {});
            });
        });
}

// Two tables drive this. Panel 4 gives vision panel 1 and site panel 0, the same as panel 1; panel
// 3 marks no vision panel and refreshes site panel 4; panel 0 marks vision panel 0 and refreshes
// no site panel.
void ctlProgramming::AlignObj_ObjectAlignedAndReadyToUse(int32_t index)
{
    trapErrors("ctlProgramming.AlignObj_ObjectAlignedAndReadyToUse", [&] {
        if (index < 0 || index >= kAlignCount) return;
        if (kAlignedVision[index] >= 0) SetVisionAligned(kAlignedVision[index], true);
        if (kRefreshedSitePanel[index] >= 0) RefreshTeachSiteButtons(kRefreshedSitePanel[index]);
    });
}

void ctlProgramming::AlignObj_AlignRequest(int32_t index)
{
    trapErrors("ctlProgramming.AlignObj_AlignRequest", [&] {
        // The tray panel, 3, is turned away here and in the two-point handler, while the other two
        // host handlers accept it.
        if (index < 0 || index >= kAlignCount || index == 3 || !m_host) return;
        // Panel 4's entry in kAlignObjectType is not used: singleCellOrSite settles type and site
        // together at the time of the request, so both must come from the same call.
        if (index == 4) {
            const auto [type, site] = singleCellOrSite();
            m_host->StartAlign(type, index, site);
            return;
        }
        m_host->StartAlign(kAlignObjectType[index], index, {});
    });
}

void ctlProgramming::AlignObj_DefReferensePoint(int32_t index)
{
    trapErrors("ctlProgramming.AlignObj_DefReferensePoint", [&] {
        if (index < 0 || index >= kAlignCount || !m_host) return;
        if (index == 4) {
            const auto [type, site] = singleCellOrSite();
            m_host->StartRefPointBox(type, index, site);
            return;
        }
        m_host->StartRefPointBox(kAlignObjectType[index], index, {});
        // Panel 0 has -1 in the table, which must not be passed on as a panel number. Panel 2
        // refreshes site panel 1, and panel 3 refreshes site panel 4.
        if (index != 0) RefreshTeachSiteButtons(kRefreshedSitePanel[index]);
    });
}

void ctlProgramming::AlignObj_DefReferensePoint2Pt(int32_t index)
{
    trapErrors("ctlProgramming.AlignObj_DefReferensePoint2Pt", [&] {
        if (index < 0 || index >= kAlignCount || index == 3 || !m_host) return;
        if (index == 4) {
            const auto [type, site] = singleCellOrSite();
            m_host->StartRefPoint2Pt(type, index, site);
            return;
        }
        m_host->StartRefPoint2Pt(kAlignObjectType[index], index, {});
        if (index != 0) RefreshTeachSiteButtons(kRefreshedSitePanel[index]);
    });
}

void ctlProgramming::AlignObj_GotoReferencePoint(int32_t index, bool bEP)
{
    trapErrors("ctlProgramming.AlignObj_GotoReferencePoint", [&] {
        if (index < 0 || index >= kAlignCount || !m_host) return;
        if (index == 4) {
            const auto [type, site] = singleCellOrSite();
            m_host->MoveToRefPoint(type, bEP, site);
            return;
        }
        m_host->MoveToRefPoint(kAlignObjectType[index], bEP, {});
    });
}

void ctlProgramming::SetDieAlignTaught(bool aligned)
{
    m_align[0]->SetAlignTaught(aligned);
}

void ctlProgramming::SetRefPointTaught(bool taught)
{
    m_align[0]->SetRefPointTaught(taught);
}

// Takes back what an earlier alignment of the die left: the vision mark set by
// AlignObj_ObjectAlignedAndReadyToUse and the two taught flags of panel 0.
void ctlProgramming::RenewDieAlign()
{
    AddLogMessage(" *6 RenewDieAlign, ObjectAligned = false ", 1);
    SetVisionAligned(0, false);
    m_align[0]->SetAlignTaught(false);
    m_align[0]->SetRefPointTaught(false);
}

}  // namespace telvaro
