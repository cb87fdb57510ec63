/*
 * Computes where the programming screen's controls stand and which of them show, as numbers and
 * names only; no widget is touched here. arrange is the entry: outer sizes the page frames from
 * the screen's size, then the page methods place their controls inside those frames. Places live
 * in rectangles keyed by control name and written through move, moveSize and the setters, while
 * visibility and tab settings go into the LayoutResult. Many places are worked out from ones
 * written a few lines earlier, so the order of statements is part of the calculation. Controls
 * that share a spot, such as the frames of one tab control, are told apart by the visible flags.
 */
#include "programming/programming_layout.h"

#include "programming/programming_screen.h"

#include <algorithm>

namespace telvaro {

namespace {

std::string n(const char* name, int index)
{
    return indexedName(name, index);
}

}  // namespace

// Builds the key of an indexed control, "frameProg" and 3 giving "frameProg(3)". Literal keys such
// as "frameProg(0)" are spelled the same way throughout, so a change of format here would separate
// them from the built ones.
std::string indexedName(const char* name, int index)
{
    return std::string(name) + "(" + std::to_string(index) + ")";
}

void ProgrammingLayout::move(const std::string& name, double left, double top)
{
    TwipRect& r = rect(name);
    r.left = left;
    r.top = top;
}

void ProgrammingLayout::moveSize(const std::string& name, double left, double top, double width, double height)
{
    move(name, left, top);
    setWidth(name, width);
    setHeight(name, height);
}

// Differences computed for a small frame can be negative; they are stored as 0, so a width of -140
// becomes 0. setHeight keeps the same rule.
void ProgrammingLayout::setWidth(const std::string& name, double width)
{
    rect(name).width = std::max(0.0, width);
}

void ProgrammingLayout::setHeight(const std::string& name, double height)
{
    rect(name).height = std::max(0.0, height);
}

LayoutResult ProgrammingLayout::arrange(const LayoutInputs& in)
{
    LayoutResult r;
    // Before initialization, or below the minimum height, no place is changed and laidOut is not
    // set, which lets the caller tell a skipped pass from a real one.
    if (!in.initialized || in.height < kLayoutMinHeight) return r;
    r.laidOut = true;
    // Has to run first: the page methods derive their sizes from the frameProg rectangles and the
    // CurrentObjName labels set here.
    outer(in, r);
    diePage(in, r);
    // The carrier tab: hidden on a machine without carriers, else enabled.
    r.hideCarrierTab = in.carrierCaption == kNoCarrierCaption;
    r.enableCarrierTab = !r.hideCarrierTab;
    appPage(in, r);
    singleCellPage(in, r);
    multiCellPage(in, r);
    trayPage(in, r);
    return r;
}

void ProgrammingLayout::outer(const LayoutInputs& in, LayoutResult& r)
{
    move("cmdResize", in.width - W("cmdResize"), 0);
    moveSize("tabProgramming", 0, 0, in.width, in.height);
    r.disableMatrix = !in.resizeByButton;
    for (int page = 0; page < kProgrammingPageCount; ++page) {
        // Leaves 30 twips free at the left, right and bottom. A tab control of 9000 by 8000 gives
        // frames of 8940 by 7640, and 330 + 7640 ends 30 above its lower edge.
        moveSize(n("frameProg", page), 30, 330, W("tabProgramming") - 60, H("tabProgramming") - 360);
        r.visible[n("frameProg", page)] = page == in.page;
    }
    // The page frames all have the same size, so frame 0 serves for centring every label.
    for (int page = 0; page < kProgrammingPageCount; ++page)
        move(n("CurrentObjName", page), (W("frameProg(0)") - W(n("CurrentObjName", page))) / 2, 120);
}

void ProgrammingLayout::innerTabs(const std::string& tabs, int page, const char* frame, int frames, int current,
                                  LayoutResult& r)
{
    const std::string prog = n("frameProg", page);
    // Read before moveSize replaces it, so the height is based on the top left by the preceding
    // pass. With a label 300 high the top is 120 + 300 + 50 = 470; once that is also the old top,
    // a page frame of 7640 gives a height of 7120 and a lower edge at 7590, 50 above the frame's.
    const double oldTop = T(tabs);
    moveSize(tabs, 70, B(n("CurrentObjName", page)) + 50, W(prog) - 140, H(prog) - oldTop - 50);
    for (int k = 0; k < frames; ++k) {
        moveSize(n(frame, k), 20, 340, W(tabs) - 40, H(tabs) - 360);
        r.visible[n(frame, k)] = false;
    }
    // Must follow the loop, which has just marked this frame hidden along with the others.
    r.visible[n(frame, current)] = true;
}

void ProgrammingLayout::diePage(const LayoutInputs& in, LayoutResult& r)
{
    // The tab control and its frames; below 7400 twips the tabs stand in rows of six.
    const double oldTop = T("tabDieParams");
    moveSize("tabDieParams", 30, B("CurrentObjName(0)") + 50, W("frameProg(0)") - 100, H("frameProg(0)") - oldTop - 50);
    double y = 340, x = 40;
    // The width was set afresh from the page frame just above, so the choice does not depend on
    // the 5810 a narrow pass stored. A page frame of 7000 gives 6900, which is below the limit:
    // the tab control becomes 5810 wide and its frames 5810 - 180 - 40 = 5590.
    if (W("tabDieParams") < kDieTabsOneRowWidth) {
        r.dieTabsPerRow = 6;
        setWidth("tabDieParams", 5810);
        y = 700;
        x = 180;
    } else {
        r.dieTabsPerRow = in.dieTabs;
    }
    for (int k = 0; k < kDieFrameCount; ++k) {
        moveSize(n("frameDiePar", k), 20, y, W("tabDieParams") - x - 40, H("tabDieParams") - y - 20);
        r.visible[n("frameDiePar", k)] = false;
    }
    r.visible[n("frameDiePar", dieFrameOfTab(in.dieTab))] = true;

    // The die frames were all given one size, so frame 0's measures hold for the controls of every
    // die tab.
    const double fW = W("frameDiePar(0)"), fH = H("frameDiePar(0)");
    // The extra 50 puts the right edge 50 twips past the frame's. The height of VisionObj(0) is
    // left free below, and that panel then ends 50 above the frame's bottom.
    move("AlignObj(0)", fW - W("AlignObj(0)") + 50, fH - H("AlignObj(0)") - H("VisionObj(0)") - 50);
    move("SelCreateObj(0)", fW - W("SelCreateObj(0)") + 50, fH - H("SelCreateObj(0)") - 50);
    // Under the die dialog's left edge, or anchored to the right edge as the panels beside it
    // when it is the wider one (it would stand out of the frame).
    move("VisionObj(0)", std::min(L("SelCreateObj(0)"), fW - W("VisionObj(0)") + 50), B("AlignObj(0)"));
    // A common size for all die grids. Several grids get their own height or top further down, so
    // those lines have to stay after this loop.
    for (int k = 0; k < kDieGridCount; ++k)
        moveSize(n("DieParamsTable", k), 70, 120, fW - 140, fH - H("SelCreateObj(0)") - (k == 1 ? 580 : 240));
    // Gives up exactly the button's height and a gap of 120, so cmdTestAction(0) ends where the
    // grid ended before.
    setHeight("DieParamsTable(0)", H("DieParamsTable(0)") - 120 - H("cmdTestAction(0)"));
    move("cmdTestAction(0)", 70, B("DieParamsTable(0)") + 120);
    move("cmdFile(1)", R("cmdTestAction(0)") + 120, T("cmdTestAction(0)"));
    moveSize("ctlSet", 100, 0, fW - 200, H("ctlSet"));
    moveSize("CopySet", 100, 0, fW - 200, H("CopySet"));
    // The copy panel lies over ctlSet, so every completed pass reports it hidden.
    r.visible["CopySet"] = false;
    for (const char* name : {"ctlShapeProps(0)", "ctlDispensing(0)", "ctlShapeProps(1)", "ctlDispensing(1)"})
        moveSize(name, 70, 120, fW - 140, fH - 240);
    // The top is set first because the height is measured from it; the grid then ends where
    // SaveUndo(0) begins once that pair is put at the frame's bottom below.
    setTop("DieParamsTable(2)", B("ctlSet") + 120);
    setHeight("DieParamsTable(2)", fH - H("SaveUndo(0)") - T("DieParamsTable(2)"));
    // In a narrow frame the shape buttons and the Save/Undo pair beside them do not fit on
    // one line: the buttons, and what stands above them, go up over the pair.
    const auto liftOverPair = [&](const char* shape, const char* pair) {
        // The shape buttons start at 120. In a frame of 5590, buttons 3600 wide reach 3720, past
        // 5590 - 2000 = 3590 for a pair 2000 wide, so they rise by the pair's height; an exact fit
        // gives no lift.
        return 120 + W(shape) > fW - W(pair) ? H(pair) : 0.0;
    };
    const double liftDispense = liftOverPair("ShapeControl(0)", "SaveUndo(0)");
    move("ShapeControl(0)", 120, fH - H("ShapeControl(0)") - 120 - liftDispense);
    move("cmdTestAction(1)", 120, T("ShapeControl(0)") - H("cmdTestAction(1)"));
    // Only lifted buttons can reach into the grid. It is then cut to end 120 above
    // cmdTestAction(1), and the minimum keeps this step from making it taller.
    if (liftDispense > 0)
        setHeight("DieParamsTable(2)", std::min(H("DieParamsTable(2)"), T("cmdTestAction(1)") - 120 - T("DieParamsTable(2)")));
    const double liftStamp = liftOverPair("ShapeControl(1)", "SaveUndo(5)");
    // The 480 is four spaces of 120: above the grid, below it, between cmdTestAction(2) and
    // cmdCopySet, and under the shape buttons. The three controls are then stacked from the bottom
    // up, each reading the top of the one below.
    setHeight("DieParamsTable(3)",
              fH - H("ShapeControl(1)") - H("cmdCopySet") - H("cmdTestAction(2)") - 480 - liftStamp);
    move("ShapeControl(1)", 120, fH - H("ShapeControl(1)") - 120 - liftStamp);
    move("cmdCopySet", 120, T("ShapeControl(1)") - H("cmdCopySet"));
    move("cmdTestAction(2)", 120, T("cmdCopySet") - H("cmdTestAction(2)") - 120);
    move("cmbDie", R("cmdCopySet") + 120, T("cmdCopySet"));
    setHeight("DieParamsTable(4)", fH - 240 - H("AlignObj(0)") - H("VisionObj(0)"));
    // Its right edge meets the left edge of the Save/Undo pair. In a frame of 5590, a panel of
    // 4500 beside a pair of 2000 would start at -860, the case handled below.
    move("frameTeachWaffle", fW - W("frameTeachWaffle") - W("SaveUndo(0)") + 50, T("SelCreateObj(0)"));
    setHeight("DieParamsTable(1)", fH - 1080 - H("frameTeachWaffle") - H("cmdEditLayout"));
    // A frame too narrow for the teaching panel beside the Save/Undo pair: the panel stands
    // over the pair, as wide as the grid (its buttons begin at its left), and the rows above
    // it and the grid make room.
    if (L("frameTeachWaffle") < 0) {
        const double lift = H("frameTeachWaffle") + 120;
        moveSize("frameTeachWaffle", 70, T("frameTeachWaffle") - lift, std::min(W("frameTeachWaffle"), fW - 140),
                 H("frameTeachWaffle"));
        setHeight("DieParamsTable(1)", H("DieParamsTable(1)") - lift);
    }
    // Taken after the narrow-frame step, so the button rows rise together with the teaching panel.
    const double rowA = T("frameTeachWaffle") - H("cmdEditLayout");
    move("cmdEditLayout", L("DieParamsTable(1)"), rowA);
    move("cmdWaferVision", L("DieParamsTable(1)") + W("cmdEditLayout") + 120, rowA);
    move("cmdTeachCenter", R("cmdWaferVision") + 120, rowA);
    move("cmdFile(5)", W("DieParamsTable(1)") - W("cmdFile(5)"), rowA);
    // The 360 covers three gaps of 120: above the grid, under it and under cmdParams. VisionObj(3)
    // therefore ends exactly at the frame's bottom.
    setHeight("DieParamsTable(10)", H("frameDiePar(10)") - 360 - H("cmdParams") - H("VisionObj(3)"));
    move("cmdParams", 70, B("DieParamsTable(10)") + 120);
    move("cmdGoTo", R("cmdParams") + 120, T("cmdParams"));
    move("VisionObj(3)", 0, B("cmdParams") + 120);
    setWidth("VisionObj(3)", in.width);
    const double rowB = rowA - 480;
    move("LabelMoveToSlot", L("DieParamsTable(1)"), rowB);
    move("cmdNextSlot", L("DieParamsTable(1)") + W("LabelMoveToSlot"), rowB);
    move("cmdPrevSlot", R("cmdNextSlot") + 70, rowB);
    move("cmdFirstSlot", R("cmdPrevSlot") + 70, rowB);
    // Covers the carrier grid and the button rows down to the teaching panel's lower edge, so it
    // needs the final places of both.
    moveSize("Map", L("DieParamsTable(1)"), T("DieParamsTable(1)"), W("DieParamsTable(1)"),
             B("frameTeachWaffle") - T("DieParamsTable(1)"));
    for (int k = 0; k < kSaveUndoCount; ++k)
        move(n("SaveUndo", k), fW - W(n("SaveUndo", k)) + 50, T("SelCreateObj(0)"));
    move("cmdFileName", 120, T("SaveUndo(1)") + 120);
    // Pairs 0 and 5 leave the common row set by the loop and stand on the frame's bottom edge. The
    // lift of the shape buttons counts on this: lifted buttons end 120 above the pair.
    setTop("SaveUndo(0)", fH - H("SaveUndo(0)"));
    setTop("SaveUndo(5)", fH - H("SaveUndo(5)"));
}

void ProgrammingLayout::appPage(const LayoutInputs& in, LayoutResult& r)
{
    innerTabs("tabApplication", 4, "frameApp", kAppTabCount, in.appTab, r);
    const double aW = W("frameApp(0)"), aH = H("frameApp(0)");
    setTop("SelCreateObj(4)", aH - H("SelCreateObj(4)") - 50);
    for (int k = 0; k < kAppGridCount; ++k)
        moveSize(n("AppParamsTable", k), 70, 120, aW - 140, aH - H("SelCreateObj(4)") - 240);
    setHeight("AppParamsTable(0)", H("AppParamsTable(0)") - H("cmdManual") - 120);
    // Copied after the grid was shortened, so both occupy the same rectangle and the button row
    // stays free below them.
    rect("Integrity") = rect("AppParamsTable(0)");
    move("cmdManual", L("AppParamsTable(0)"), B("AppParamsTable(0)") + 120);
    move("cmdIntegrity", R("cmdManual") + 120, T("cmdManual"));
    move("cmdParameters", R("cmdIntegrity") + 120, T("cmdManual"));
    move("cmdFile(0)", R("cmdParameters") + 120, T("cmdManual"));
    setLeft("SelCreateObj(4)", aW - W("SelCreateObj(4)") + 50);
    // Leaves room for TeachSite(2) below, which is then hung on the button's lower edge and ends
    // 50 above the frame's bottom.
    move("cmdMeasure(0)", aW - W("cmdMeasure(0)") - 120, aH - H("cmdMeasure(0)") - 50 - H("TeachSite(2)"));
    move("TeachSite(2)", aW - W("TeachSite(2)") + 50, B("cmdMeasure(0)"));
    setHeight("AppParamsTable(1)", aH - H("TeachSite(2)") - H("cmdMeasure(0)") - 240);
    move("TeachSite(3)", L("TeachSite(2)"), T("TeachSite(2)"));
    move("cmdMeasure(1)", L("cmdMeasure(0)"), T("cmdMeasure(0)"));
    move("cmdCarriers", L("cmdMeasure(0)") - 120 - W("cmdCarriers"), T("cmdMeasure(0)"));
    r.visible["lvCarriers"] = false;
    setHeight("AppParamsTable(2)", aH - H("TeachSite(3)") - H("cmdMeasure(1)") - 240);
    // Without silverSintering, TeachSite(5) and cmdMeasure(2) are not placed and keep the
    // rectangles they had.
    if (in.silverSintering) {
        move("TeachSite(5)", L("TeachSite(3)"), T("TeachSite(3)"));
        move("cmdMeasure(2)", L("cmdMeasure(1)"), T("cmdMeasure(1)"));
        setHeight("AppParamsTable(3)", aH - H("TeachSite(5)") - H("cmdMeasure(2)") - 240);
    }
}

void ProgrammingLayout::singleCellPage(const LayoutInputs& in, LayoutResult& r)
{
    innerTabs("tabSCell", 1, "frameSCell", kSCellTabCount, in.scTab, r);
    const double sW = W("frameSCell(0)"), sH = H("frameSCell(0)");
    // The 360 is 120 above the grid, 120 down to cmdFile(2), 70 from there to AlignObj(1) and 50
    // under SelCreateObj(1). The 190 used for AlignObj(1) is the middle two of these.
    moveSize("ctlSCellFG(0)", 70, 120, sW - 140,
             sH - 360 - H("AlignObj(1)") - H("SelCreateObj(1)") - H("cmdFile(2)"));
    move("cmdFile(2)", R("ctlSCellFG(0)") - W("cmdFile(2)") - 120, B("ctlSCellFG(0)") + 120);
    move("cmdOffsetRP", R("ctlSCellFG(0)") - W("cmdOffsetRP") - 120 - W("cmdFile(2)") - 120, B("ctlSCellFG(0)") + 120);
    move("AlignObj(1)", sW - W("AlignObj(1)") + 50, B("ctlSCellFG(0)") + 190 + H("cmdFile(2)"));
    move("SelCreateObj(1)", sW - W("SelCreateObj(1)") + 50, B("AlignObj(1)"));
    move("TeachSite(0)", sW - W("TeachSite(0)") + 50, sH - H("TeachSite(0)") - 70);
    // After a first pass this is 120. With TeachSite(0) at 5000 the height is then 5000 - 120 - 50
    // = 4830, and the grid ends at 4950, 50 above the panel.
    const double oldTop = T("ctlSCellFG(1)");
    moveSize("ctlSCellFG(1)", 70, 120, sW - 140, T("TeachSite(0)") - oldTop - 50);
    move("VisionObj(1)", sW - W("VisionObj(1)") + 50, sH - H("VisionObj(1)") - 50);
    move("AlignObj(4)", sW - W("AlignObj(4)") + 50, T("VisionObj(1)") - H("AlignObj(4)"));
    moveSize("cmbSCSites", 70, 120, sW - 140, H("cmbSCSites"));
    // The combo's height and three gaps of 120 are taken off, so the grid ends 120 above
    // AlignObj(4), which must already be placed.
    moveSize("ctlSCellFG(2)", 70, B("cmbSCSites") + 120, sW - 140, T("AlignObj(4)") - H("cmbSCSites") - 360);
}

void ProgrammingLayout::multiCellPage(const LayoutInputs& in, LayoutResult& r)
{
    innerTabs("tabMCell", 2, "frameMCell", kMCellTabCount, in.mcTab, r);
    const double mW = W("frameMCell(0)"), mH = H("frameMCell(0)");
    move("SelCreateObj(2)", mW - W("SelCreateObj(2)") + 50, mH - H("SelCreateObj(2)") - 50);
    moveSize("ctlMCellFG(0)", 70, 120, mW - 140,
             mH - 360 - H("AlignObj(2)") - H("SelCreateObj(2)") - H("cmdFile(3)"));
    move("cmdFile(3)", R("ctlMCellFG(0)") - W("cmdFile(3)") - 120, B("ctlMCellFG(0)") + 120);
    move("AlignObj(2)", mW - W("AlignObj(2)") + 50, B("ctlMCellFG(0)") + 190 + H("cmdFile(3)"));
    // The button and TeachSite(1) are stacked to end exactly at the frame's bottom; the site
    // grid's height is measured from this row.
    move("cmdMatrix", mW - W("cmdMatrix") - 120, mH - H("TeachSite(1)") - H("cmdMatrix"));
    move("TeachSite(1)", mW - W("TeachSite(1)") + 50, B("cmdMatrix"));
    const double oldTop = T("ctlMCellFG(1)");
    moveSize("ctlMCellFG(1)", 70, 120, mW - 140, T("cmdMatrix") - oldTop - 120);
    // Lies over the site grid and takes its height, so it has to follow the grid's sizing.
    moveSize("Matrix", 70, 120, mW - 140, H("ctlMCellFG(1)"));
    move("cmbSCNameChange", L("TeachSite(1)") + 120, T("cmdMatrix"));
    move("cmdChangeSiteName", R("cmbSCNameChange") + 120, T("cmdMatrix"));
    move("VisionObj(2)", mW - W("VisionObj(2)") + 50, mH - H("VisionObj(2)") - 50);
    move("AlignObj(5)", mW - W("AlignObj(5)") + 50, T("VisionObj(2)") - H("AlignObj(5)"));
    moveSize("ctlMCellFG(2)", 70, 120, mW - 140, T("AlignObj(5)") - 240);
}

void ProgrammingLayout::trayPage(const LayoutInputs& in, LayoutResult& r)
{
    innerTabs("tabTray", 3, "frameTray", kTrayTabCount, in.trayTab, r);
    const double tW = W("frameTray(0)"), tH = H("frameTray(0)");
    move("SelCreateObj(3)", tW - W("SelCreateObj(3)") + 50, tH - H("SelCreateObj(3)") - 50);
    // Keeps room for cmdFile(4) between grid and dialog: the button, placed last, starts 120 under
    // the grid and ends 70 above SelCreateObj(3).
    moveSize("TrayParamsTable(0)", 70, 120, tW - 140, tH - 360 - H("SelCreateObj(3)") - H("cmdFile(4)"));
    move("AlignObj(3)", 70, tH - H("AlignObj(3)") - H("TeachSite(4)") - 50);
    move("TeachSite(4)", tW - W("TeachSite(4)") + 50, B("AlignObj(3)"));
    moveSize("TrayParamsTable(1)", 70, 120, tW - 140, tH - H("AlignObj(3)") - H("TeachSite(4)") - 240);
    move("cmdFile(4)", R("TrayParamsTable(0)") - W("cmdFile(4)") - 120, B("TrayParamsTable(0)") + 120);
}

}  // namespace telvaro
