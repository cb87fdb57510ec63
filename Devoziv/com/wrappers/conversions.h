#pragma once
// Argument and result conversions at the interface: texts, booleans and rounding.

#include "comrt/types.h"
#include "odb/ptstring.h"

#include <cstdint>
#include <string>

namespace devoziv {

// A null BSTR gives an empty engine string.
inline PtString bstrToPtString(BSTR text) { return PtString(comrt::utf8FromBstr(text)); }
// A new BSTR that the caller frees.
inline BSTR strToBSTR(const std::string& text) { return comrt::bstrFromUtf8(text); }
inline BSTR strToBSTR(const PtString& text) { return comrt::bstrFromUtf8(text.str()); }
// Any non-zero value is true (-1).
inline VARIANT_BOOL toVariantBool(int32_t value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
// True only for -1 in the low 16 bits; 1 is false.
inline bool fromVariantBool(VARIANT_BOOL value) { return static_cast<int16_t>(value) == -1; }
// Rounds half up for non-negative values (2.5 gives 3, 2.4 gives 2).
inline int32_t roundToInt(double value) { return static_cast<int32_t>(value * 2.0 + 1.0) / 2; }

}  // namespace devoziv
