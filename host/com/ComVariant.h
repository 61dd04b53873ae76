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
bool ownsSomething(const VARIANT& v);

// Fills `out` (an empty VARIANT) with a by-value argument. An object must be
// one of the platform's own (a ComDispatch); the VARIANT then holds a
// reference of its own, which VariantClear releases. By-reference forms are
// not by-value arguments: the caller sets those up itself.
void toVariant(const Variant& value, std::string_view member, VARIANT& out);

// Takes an answer (or a by-reference variant after the call) exactly: every
// numeric kind as itself, text as UTF-8, an object as a handle that owns the
// VARIANT's reference. `in` is left empty, nothing in it to release.
Variant takeVariant(VARIANT& in, std::string_view member);

}  // namespace host::com
