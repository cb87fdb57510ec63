#include "pages/sinter_overlap.h"

namespace telvaro {

SinterOverlap CheckSinterSitesOverlap(IApplication*)
{
    return SinterOverlap::None;
}

}  // namespace telvaro
