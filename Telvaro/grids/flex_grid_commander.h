#pragma once
// Builds a parameter table in a grid control as a tree of named row groups: the title row
// and column widths, top-level groups in column 0, child groups one column to the right,
// one grid row per parameter. Group names are written into their column and merge down
// over the rows of the group.
//
//   CFlexGridCommander commander;
//   commander.Init(grid, {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
//   auto category = commander.AddGroup("General");
//   auto row = category->AddGroup("Speed")->AddParameter(kSiteAppend);
//   row->SetValue(1, "12.5");
//   row->SetValue(2, "mm/sec");

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace grids {

class ctlFlexGrid;
class CFlexGridGroup;
class FlexGridModel;

// Where a new row goes: appended, inserted at the current row, or after it.
enum SitePlaceState : int32_t { kSiteAppend = 0, kSiteInsertAt = 1, kSiteInsertAfter = 2 };

// The columns of every parameter table.
enum ParamGridRow : int32_t { kParamGroupCol = 0, kParamNameCol = 1, kParamValueCol = 2, kParamUnitsCol = 3 };

inline constexpr double kTwipsPerWidthChar = 114;

class CFlexGridCommander {
public:
    CFlexGridCommander() = default;
    CFlexGridCommander(const CFlexGridCommander&) = delete;
    CFlexGridCommander& operator=(const CFlexGridCommander&) = delete;

    // Binds the commander to the grid control and writes the title row; widths in
    // characters (0 hides), one per title. frozenRows is not used.
    void Init(ctlFlexGrid& grid, const QStringList& titles, const std::vector<uint8_t>& widths, int32_t frozenCols,
              int32_t frozenRows);
    void FixedCollsEnable(bool enable);
    std::shared_ptr<CFlexGridGroup> AddGroup(const QString& name);
    // From 1 in creation order; none beyond the count.
    std::shared_ptr<CFlexGridGroup> GetGroupByIndex(int32_t i) const;
    // Exact, case-sensitive match; none otherwise.
    std::shared_ptr<CFlexGridGroup> GetGroupByName(const QString& name) const;
    int32_t GroupsCount() const { return int32_t(m_groups.size()); }
    ctlFlexGrid* GetFlexGridCtr() const { return m_control; }
    FlexGridModel* GetFlexGrid() const { return m_grid; }
    void ClearAll();
    void ClearData();
    void Refresh();

private:
    void WriteTitles();

    ctlFlexGrid* m_control = nullptr;
    FlexGridModel* m_grid = nullptr;
    QStringList m_titles;
    std::vector<uint8_t> m_widths;
    int32_t m_frozenCols = 0;
    std::optional<bool> m_fixedColsEnable;  // unset: groups keep what Init gave them
    std::vector<std::shared_ptr<CFlexGridGroup>> m_groups;
};

}  // namespace grids
