/*
 * Defines the shared resize flags and scales, whose starting values mean that no rescaling is
 * waiting.
 */
#include "shell/die_shape_change.h"

namespace telvaro {

double DieWidthScale = 1.0;
double DieHeightScale = 1.0;
bool DispenseShapesResize = false;
bool StampingShapeResize = false;
bool AskShapeUpdate = false;

void resetDieShapChange()
{
    DispenseShapesResize = false;
    StampingShapeResize = false;
    DieWidthScale = 1.0;
    DieHeightScale = 1.0;
}

}  // namespace telvaro
