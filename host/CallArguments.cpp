#include "host/CallArguments.h"

namespace host {
namespace {

// Whether a variant kept between calls holds nothing that must go when the
// call is over (a text's memory, an object's reference).
bool keepable(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Bool:
    case VarType::Int32:
    case VarType::Real64:
    case VarType::RefInt32:
    case VarType::RefReal64:
    case VarType::RefVariant:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ServedArguments::release() {
  // The callee may have left anything in an argument, but only a variant
  // passed by reference can have reached the slots behind them.
  for (Variant& v : args_)
    if (!keepable(v)) v = Variant();
  if (!variantsUsed_) return;
  variantsUsed_ = false;
  for (Variant& v : variants_)
    if (!keepable(v)) v = Variant();
}

}  // namespace host
