#pragma once
// One parameter grid bound to one server list through a CFGListener: the pair of listener
// and commander a grid module keeps for the program's life, made on first use.
//
//   ParamGridBinding binding;
//   binding.attach(grid, {0, 27, 8, 8}, 1);   // titles, widths, listener on the grid
//   binding.show(list);                       // listener bound, grid filled

#include "com/devoziv_lib.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace grids {
class ctlFlexGrid;
class CFlexGridCommander;
}  // namespace grids

namespace telvaro {

class CFGListener;
struct RuntimeError;

// The runtime's error 91 for a server object or grid that is not there, from source.
RuntimeError objectNotSet(const char* source);

// The four columns of every parameter grid of the set-up and run-parameter screens.
inline constexpr const char* kParamGridTitles[] = {"Parameter Group", "Parameter Name", "Value", "Units"};

class ParamGridBinding {
public:
    ParamGridBinding();
    ~ParamGridBinding();
    ParamGridBinding(const ParamGridBinding&) = delete;
    ParamGridBinding& operator=(const ParamGridBinding&) = delete;

    // The listener, made on first use.
    CFGListener& listener();
    // Hands the listener to the grid (editing on) and lays out its columns: the four
    // titles, the widths in characters, the frozen columns and one frozen row.
    void attach(grids::ctlFlexGrid& grid, const std::vector<uint8_t>& widths, int32_t frozenCols);
    // The same with titles of the grid's own.
    void attach(grids::ctlFlexGrid& grid, const QStringList& titles, const std::vector<uint8_t>& widths,
                int32_t frozenCols);
    // Binds the list to the listener (its row rules applied to the grids as they stand).
    void bind(IParams* list);
    // Binds the list to the listener, then fills the grid from it: every category, a new
    // table, the server's unit names.
    void show(IParams* list);
    // Fills the grid from the list without binding it again.
    void fill(IParams* list);
    // Whether attach has laid out a grid.
    bool attached() const { return m_commander != nullptr; }
    // Drops the listener (and the list it holds) and the commander.
    void release();

private:
    std::unique_ptr<CFGListener> m_listener;
    std::unique_ptr<grids::CFlexGridCommander> m_commander;
};

}  // namespace telvaro
