/*
 * Binds a parameter list to the listener and derives the row map from it.
 */
#include "pages/die_cycle_fg_listener.h"

namespace telvaro {

void CDieCycleFGListener::SetParamList(IParams* list)
{
    m_ParList = comrt::ComPtr<IParams>(list);
    // Depends on the assignment above: built earlier, the map would describe the previous list.
    grids::BuildRowMap(m_RowMap, m_ParList.get());
}

void CDieCycleFGListener::OnDataChangeRequest(grids::FlexGridModel&, grids::FlexGridTextEditor&,
                                              grids::FlexGridListEditor&)
{
}

void CDieCycleFGListener::OnDataChanged(grids::FlexGridModel&) {}

void CDieCycleFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
