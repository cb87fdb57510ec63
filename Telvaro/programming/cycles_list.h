#pragma once
// The bonding cycle list of the run screen, without widgets: one grid row per cycle of the
// application's sequence (bond site, its multi-cell site, its single-cell site, operation),
// each row completed (yellow), uncompleted (red: the next run bonds it) or unused (white),
// an arrow on the current row, and the operations that mark the run range, fix the start
// cycle on the server, follow a run and move the head to a cycle's bond site.
//
//   grids::FlexGridModel grid;
//   telvaro::CyclesList list(grid);
//   list.GetBondMaterialUsedFlag = [&] { return host.newMaterial(); };
//   list.Init(controller, false);       // the host has built the sequence before
//   list.press(row, col, shift, ctrl);  // the operator's marks
//   list.SetStartCycle();               // right before the run
//   list.StartNewSycle();               // at each new cycle of the run
//
// Row states live in the RowData of the row and the back colour of its cells 1 to 5, and
// each change between uncompleted and unused writes Enable of the row's cycle of the full
// list. Message boxes go through the dialog service.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "grids/flex_grid_model.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace telvaro {

inline constexpr grids::Colour kCycleCompleted = 0xFFFF;     // yellow
inline constexpr grids::Colour kCycleUncompleted = 0xFF;     // red
inline constexpr grids::Colour kCycleUnused = 0xFFFFFF;      // white

// The grid's window-update lock for a scope: redrawing stops and comes back as it was on
// every way out.
class GridRedrawLock {
public:
    explicit GridRedrawLock(grids::FlexGridModel& grid) : m_grid(grid), m_was(grid.Redraw()) { grid.setRedraw(false); }
    ~GridRedrawLock() { m_grid.setRedraw(m_was); }
    GridRedrawLock(const GridRedrawLock&) = delete;
    GridRedrawLock& operator=(const GridRedrawLock&) = delete;

private:
    grids::FlexGridModel& m_grid;
    bool m_was;
};

// Two cycles are the same cycle when their multi-cell, single-cell and die indexes and
// their operation are equal.
bool IsSameCycle(ICycle* a, ICycle* b);

class CyclesList final : private grids::FlexGridObserver {
public:
    explicit CyclesList(grids::FlexGridModel& grid);
    ~CyclesList() override;
    CyclesList(const CyclesList&) = delete;
    CyclesList& operator=(const CyclesList&) = delete;

    // Host hooks: new bond material used by the host; all controls of the control enabled
    // or disabled; the grid's tool tip; the arrow moved.
    std::function<bool()> GetBondMaterialUsedFlag;
    std::function<void(bool)> setControlsEnabled;
    std::function<void(const QString&)> setToolTip;
    std::function<void()> arrowMoved;

    // Public operations of the host.
    void Init(IAppController* controller, bool bNew);
    void Reinit() { m_bInitialized = false; }
    void SetNewBondMaterial(bool bNew);
    void SetStartCycle();
    void StartNewSycle();

    // The controller's events.
    void ApplicationStarted();
    void ApplicationStopped();

    // The operator: a mouse press on the grid (the grid's current cell already moved there),
    // "Select All", "Clear", "GoTo", "Next", "Previous", the mouse over a row.
    void press(int32_t mouseRow, bool shift, bool ctrl);
    void SelectAll();
    void ClearMarks();
    void GoToCycleSite();
    void Next();
    void Previous();
    void mouseOver(int32_t row);

    void BuildList();
    void SelectRow(int32_t row);

    int32_t arrowRow() const { return m_arrowRow; }
    int32_t trailCount() const { return m_nTrailCount; }
    int32_t prevStartRow() const { return m_nPrevStartRow; }
    bool newMaterial() const { return m_bNewMaterial; }
    bool initialized() const { return m_bInitialized; }
    IAppController* controller() const { return m_AppController.get(); }
    const QString& toolTip() const { return m_toolTip; }
    grids::FlexGridModel& grid() { return m_grid; }

private:
    void selChange() override;

    comrt::ComPtr<IApplication> application() const;
    comrt::ComPtr<ISetEnumeration> bondingCycles() const;
    comrt::ComPtr<ICycle> fullCycle(int32_t index) const;
    int32_t fullCount() const;
    int32_t dataRows() const { return m_grid.Rows() - 1; }
    int32_t lastRunRow() const { return (m_grid.Rows() - 1) - m_nTrailCount; }
    void SetSiteStartFrom();
    void paintRow(int32_t row, grids::Colour colour);
    void SetRowState(int32_t row, bool state);
    void MarkRowUncompleted(int32_t row);
    void MarkRowUnused(int32_t row);
    bool HasMarkedRowAbove(int32_t row) const;
    void tip(const QString& text);
    void putLastBondingCycleIdx(int32_t value);
    // The current cell moved by the control itself: no selection report.
    void setCurrent(int32_t row, int32_t col);

    grids::FlexGridModel& m_grid;
    comrt::ComPtr<IAppController> m_AppController;
    comrt::ComPtr<ICCyclesList> m_CyclesList;
    bool m_bNewMaterial = false;
    int32_t m_nPrevStartRow = -1;
    int32_t m_nTrailCount = 0;
    bool m_bInitialized = false;
    int32_t m_arrowRow = -1;
    int m_selfMoves = 0;
    QString m_toolTip;
};

}  // namespace telvaro
