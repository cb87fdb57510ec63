#pragma once
// The die-size change state of the whole program (GUI thread only). The die page's general
// listener writes it on a size edit of an existing die; the programming screen and the
// dispense editor read it, ask once "The Die has been changed. Do you want to update
// shapes?" and rescale the die's dispense-set and stamping shapes by the two scales (an
// axis whose scale is 0 or 1 is left as it is), then clear it.
//
//   if (telvaro::DispenseShapesResize && telvaro::AskShapeUpdate) { ... }
//   telvaro::resetDieShapChange();

namespace telvaro {

extern double DieWidthScale;        // new / old width of the width edits since the last reset
extern double DieHeightScale;       // new / old height of the height edits since the last reset
extern bool DispenseShapesResize;   // the die's dispense-set shapes wait to be rescaled
extern bool StampingShapeResize;    // the die's stamping shape waits to be rescaled
extern bool AskShapeUpdate;         // the question is still to be asked

// ctlProgramming.resetDieShapChange: clears both resize flags and sets both scales to 1.0
// (AskShapeUpdate is left as it is).
void resetDieShapChange();

}  // namespace telvaro
