#pragma once

// The platform's VARIANT and ours, both ways. Windows only.

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include "host/Variant.h"

namespace host::com {

// Whether a VARIANT holds anything to release (a text, an object, an
// array...): the plain numbers and references need no VariantClear.
inline bool ownsSomething(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I4:
    case VT_R8:
    case VT_I2:
    case VT_R4:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_DECIMAL:
      return false;
    default:
      return (V_VT(&v) & VT_BYREF) == 0;  // a reference owns nothing either
  }
}

// Fills `out` (an empty VARIANT) with a by-value argument. An object must be
// one of the platform's own (a ComDispatch); the VARIANT then holds a
// reference of its own, which VariantClear releases. By-reference forms are
// not by-value arguments: the caller sets those up itself.
void toVariant(const Variant& value, std::string_view member, VARIANT& out);

// Takes an answer (or a by-reference variant after the call) exactly: every
// numeric kind as itself, text as UTF-8, an object as a handle that owns the
// VARIANT's reference. `in` is left empty, nothing in it to release.
Variant takeVariant(VARIANT& in, std::string_view member);

// takeVariant with the answers most calls get taken without a call: those
// hold nothing to release.
inline Variant takeAnswer(VARIANT& in, std::string_view member) {
  switch (V_VT(&in)) {
    case VT_EMPTY:
      return Variant();
    case VT_I4:
      return Variant(static_cast<std::int32_t>(V_I4(&in)));
    case VT_R8:
      return Variant(V_R8(&in));
    case VT_BOOL:
      return Variant(V_BOOL(&in) != VARIANT_FALSE);
    default:
      return takeVariant(in, member);
  }
}

}  // namespace host::com
