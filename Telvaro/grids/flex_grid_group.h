#pragma once
// One named group of rows of a parameter table, possibly inside another group. A group
// counts the grid rows of its parameters and of its children's parameters; its name is
// written into its column on each of them.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace grids {

class CFlexGridParameter;
class FlexGridModel;

class CFlexGridGroup : public std::enable_shared_from_this<CFlexGridGroup> {
public:
    CFlexGridGroup() = default;
    CFlexGridGroup(const CFlexGridGroup&) = delete;
    CFlexGridGroup& operator=(const CFlexGridGroup&) = delete;

    void FixedCollsEnable(bool enable);
    void Init(FlexGridModel& grid, const QString& name, int32_t column, int32_t firstRow,
              const std::shared_ptr<CFlexGridGroup>& parent);
    // Makes the grid row of a new parameter (placement and row as AddParameter chose).
    void AddRow(int32_t placeState, int32_t row);
    std::shared_ptr<CFlexGridGroup> AddGroup(const QString& name);
    const QString& name() const { return m_name; }
    std::shared_ptr<CFlexGridGroup> GetGroupByIndex(int32_t i) const;
    std::shared_ptr<CFlexGridGroup> GetGroupByName(const QString& name) const;
    std::shared_ptr<CFlexGridParameter> AddParameter(int32_t placeState);
    std::shared_ptr<CFlexGridParameter> GetParameter(int32_t i) const;
    int32_t ParametersCount() const { return int32_t(m_parameters.size()); }
    int32_t GroupsCount() const { return int32_t(m_children.size()); }
    void ClearData();
    void Destroy();

    int32_t column() const { return m_column; }
    int32_t firstRow() const { return m_firstRow; }
    int32_t rowCount() const { return m_rowCount; }

private:
    FlexGridModel* m_grid = nullptr;
    QString m_name;
    int32_t m_column = 0;
    int32_t m_firstRow = 0;
    int32_t m_rowCount = 0;
    std::weak_ptr<CFlexGridGroup> m_parent;
    std::optional<bool> m_fixedColsEnable;
    std::vector<std::shared_ptr<CFlexGridGroup>> m_children;
    std::vector<std::shared_ptr<CFlexGridParameter>> m_parameters;
};

}  // namespace grids
