/*
 * Copies a one-dimensional safe array into a plain vector, walking its own bounds and choosing the
 * element read by the array's type.
 */
#include "device_ids.h"

#include "error_box.h"

#include "comrt/variant.h"

namespace telvaro {

std::vector<int32_t> deviceIds(const VARIANT& list)
{
    std::vector<int32_t> ids;
    if (!(list.vt & VT_ARRAY) || !list.parray) return ids;
    int32_t low = 0, high = -1;
    check(SafeArrayGetLBound(list.parray, 1, &low), "SafeArrayGetLBound");
    check(SafeArrayGetUBound(list.parray, 1, &high), "SafeArrayGetUBound");
    // An empty array's upper bound is one below its lower, so nothing is added.
    for (int32_t i = low; i <= high; ++i) {
        if ((list.vt & ~VT_ARRAY) == VT_I4) {
            int32_t id = 0;
            check(SafeArrayGetElement(list.parray, &i, &id), "SafeArrayGetElement");
            ids.push_back(id);
        } else {
            comrt::Variant item;
            check(SafeArrayGetElement(list.parray, &i, item.get()), "SafeArrayGetElement");
            // VT_I2 fills just two bytes of the union; iVal keeps the sign.
            ids.push_back(item.get()->vt == VT_I2 ? item.get()->iVal : item.get()->lVal);
        }
    }
    return ids;
}

}  // namespace telvaro
