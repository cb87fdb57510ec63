/*
 * Keeps one function-local pointer that callers read and replace through the returned reference.
 */
#include "pages/current_dispense_set.h"

namespace telvaro {

comrt::ComPtr<IDispenseSet>& CurrentDispenseSet()
{
    static comrt::ComPtr<IDispenseSet> set;
    return set;
}

}  // namespace telvaro
