/*
 * Defines the program-wide die-size change state with its reset, and binds a parameter list
 * together with its row map.
 */
#include "pages/die_general_fg_listener.h"

namespace telvaro {

// A factor of 1.0 leaves a size unchanged, so it is the neutral value at start and after a reset.
double DieWidthScale = 1.0;
double DieHeightScale = 1.0;
bool DispenseShapesResize = false;
bool StampingShapeResize = false;
bool AskShapeUpdate = false;

void resetDieShapChange()
{
    // Flags and scales are reset together, so no old factor is left for a later resize.
    DispenseShapesResize = false;
    StampingShapeResize = false;
    DieWidthScale = 1.0;
    DieHeightScale = 1.0;
}

void CDieGeneralFGListener::SetParamList(IParams* list)
{
    m_ParList = comrt::ComPtr<IParams>(list);
    grids::BuildRowMap(m_RowMap, m_ParList.get());
}

void CDieGeneralFGListener::OnDataChangeRequest(grids::FlexGridModel&, grids::FlexGridTextEditor&,
                                                grids::FlexGridListEditor&)
{
}

void CDieGeneralFGListener::OnDataChanged(grids::FlexGridModel&) {}

void CDieGeneralFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
