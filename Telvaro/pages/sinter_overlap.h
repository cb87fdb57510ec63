#pragma once
// Whether two enabled sinter-film sites of an application cover overlapping films. Each
// film is a rectangle from the site's X and Y (machine units) over its die's sinter columns
// and rows times their pitches; rectangles that only touch along an edge do not overlap.
// The first overlapping pair, in list order, ends the check with one line in the operator
// log naming both sites by their dice.
//
//   switch (CheckSinterSitesOverlap(app)) {
//   case SinterOverlap::None: save(); break;
//   case SinterOverlap::Found: showOverlapMessage(); break;
//   case SinterOverlap::Failed: break;   // the error box has been shown: no save
//   }

#include "com/devoziv_lib.h"

namespace telvaro {

enum class SinterOverlap {
    None,    // no two enabled films overlap (also: no or one site)
    Found,   // an overlap was logged
    Failed,  // the check could not be done (shown in the error box); do not save
};

// Commits an open editor of the application's sinter-film grid first (when the programming
// screen is up), then checks the application's SinterSites. A null application fails.
SinterOverlap CheckSinterSitesOverlap(IApplication* app);

}  // namespace telvaro
