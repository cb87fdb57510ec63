/*
 * Stores the bound parameter list and rebuilds the row map from it.
 */
#include "pages/die_bond_fg_listener.h"

namespace telvaro {

void CDieBondFGListener::SetParamList(IParams* list)
{
    m_ParList = comrt::ComPtr<IParams>(list);
    // Built after the new list is stored, so the map is refreshed with each binding.
    grids::BuildRowMap(m_RowMap, m_ParList.get());
}

void CDieBondFGListener::OnDataChangeRequest(grids::FlexGridModel&, grids::FlexGridTextEditor&,
                                             grids::FlexGridListEditor&)
{
}

void CDieBondFGListener::OnDataChanged(grids::FlexGridModel&) {}

void CDieBondFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
