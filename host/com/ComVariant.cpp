/*
 * Converts values between our Variant and the platform's VARIANT, in both directions. toVariant
 * fills a VARIANT that the caller must clear afterwards, since texts and objects in it own
 * something. takeVariant goes the other way and uses its input up: whatever that held is released
 * or handed to the result. Objects cross as ComDispatch handles, and texts go through editorText
 * and ourText.
 */
#include "host/com/ComVariant.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <string>

#include "host/HostError.h"
#include "host/com/ComDispatch.h"
#include "host/com/ComErrors.h"

namespace host::com {
namespace {

BSTR toBstr(const std::string& text) {
  const std::u16string wide = editorText(text);
  // The length is passed along, so a zero character inside the text does not cut it short.
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                             static_cast<UINT>(wide.size()));
  if (b == nullptr) throw HostError("out of memory for a text argument");
  return b;
}

std::string fromBstr(BSTR b) {
  // A null BSTR is COM's other form of the empty text.
  if (b == nullptr) return {};
  return ourText(std::u16string_view(reinterpret_cast<const char16_t*>(b), SysStringLen(b)));
}

[[noreturn]] void cannotTake(VARTYPE vt, std::string_view member) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%04X", vt);
  throw HostError("the answer of " + std::string(member) + " is of a kind that cannot be taken (" +
                  buf + ")");
}

}  // namespace

// Writes over whatever out held without releasing it, so out must be fresh or already cleared. If
// this throws, out is still VT_EMPTY and there is nothing to clear: each case that can fail does
// so before it sets the type.
void toVariant(const Variant& v, std::string_view member, VARIANT& out) {
  V_VT(&out) = VT_EMPTY;  // all VariantInit does, without the call
  switch (v.type()) {
    case VarType::Empty:
      return;
    case VarType::Null:
      V_VT(&out) = VT_NULL;
      return;
    case VarType::Bool:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = v.asBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::Int32:
      V_VT(&out) = VT_I4;
      V_I4(&out) = v.asInt();
      return;
    case VarType::Real64:
      V_VT(&out) = VT_R8;
      V_R8(&out) = v.asReal();
      return;
    case VarType::Text:
      // The allocation comes before the type: were VT_BSTR set first and toBstr threw, clearing
      // out would free a pointer that was never stored.
      V_BSTR(&out) = toBstr(v.asText());
      V_VT(&out) = VT_BSTR;
      return;
    case VarType::Object: {
      // An empty handle goes out as VT_DISPATCH with a null pointer, not as VT_EMPTY.
      IDispatch* p = nullptr;
      if (v.asObject()) {
        // Only a ComDispatch has an IDispatch to hand over; an object of another backend is
        // refused.
        const auto* own = dynamic_cast<const ComDispatch*>(v.asObject().get());
        if (own == nullptr)
          throw HostError("an object that does not belong to the editor cannot be passed to " +
                          std::string(member));
        p = own->get();
        // Clearing the VARIANT releases one reference, so it gets its own and the handle keeps the
        // one it has.
        p->AddRef();
      }
      V_VT(&out) = VT_DISPATCH;
      V_DISPATCH(&out) = p;
      return;
    }
    case VarType::Int16:
      V_VT(&out) = VT_I2;
      V_I2(&out) = v.as<std::int16_t>();
      return;
    case VarType::Real32:
      V_VT(&out) = VT_R4;
      V_R4(&out) = v.as<float>();
      return;
    case VarType::Currency:
      V_VT(&out) = VT_CY;
      // The scaled integer passes unchanged, without going through a real: CY counts
      // ten-thousandths, so 1.25 is 12500.
      V_CY(&out).int64 = v.as<Currency>().scaled;
      return;
    case VarType::Date:
      V_VT(&out) = VT_DATE;
      V_DATE(&out) = v.as<Date>().days;
      return;
    case VarType::Int64:
      V_VT(&out) = VT_I8;
      V_I8(&out) = v.as<std::int64_t>();
      return;
    case VarType::UInt64:
      V_VT(&out) = VT_UI8;
      V_UI8(&out) = v.as<std::uint64_t>();
      return;
    case VarType::UInt8:
      V_VT(&out) = VT_UI1;
      V_UI1(&out) = v.as<std::uint8_t>();
      return;
    case VarType::Int8:
      V_VT(&out) = VT_I1;
      V_I1(&out) = static_cast<CHAR>(v.as<std::int8_t>());
      return;
    case VarType::UInt16:
      V_VT(&out) = VT_UI2;
      V_UI2(&out) = v.as<std::uint16_t>();
      return;
    case VarType::UInt32:
      V_VT(&out) = VT_UI4;
      V_UI4(&out) = v.as<std::uint32_t>();
      return;
    case VarType::Decimal: {
      const Decimal& d = v.as<Decimal>();
      // The type shares its place with the DECIMAL's reserved word, which the four fields below do
      // not touch.
      DECIMAL& o = V_DECIMAL(&out);  // overlays the whole VARIANT, its type too
      o.scale = d.scale;
      o.sign = d.negative ? DECIMAL_NEG : 0;
      o.Hi32 = d.high;
      o.Lo64 = d.low;
      V_VT(&out) = VT_DECIMAL;
      return;
    }
    // By-reference arguments are taken apart before they get here, so one that arrives is the
    // current value inside another reference.
    case VarType::RefInt32:
    case VarType::RefReal64:
    case VarType::RefVariant:
      break;
  }
  throw HostError("a reference to a reference cannot be passed to " + std::string(member));
}

// Leaves nothing in the input for the caller to clear, whether it returns or throws.
Variant takeVariant(VARIANT& in, std::string_view member) {
  // An answer by reference is taken as the value it points at.
  if ((V_VT(&in) & VT_BYREF) != 0) {
    // Kept for the error text, because VariantClear resets the type to VT_EMPTY.
    const VARTYPE vt = V_VT(&in);
    VARIANT copy;
    VariantInit(&copy);
    // Copies the value pointed at, with a text or object reference of its own. Clearing the input
    // then drops only the pointer, and the copy is used up by the call below.
    const HRESULT hr = VariantCopyInd(&copy, &in);
    VariantClear(&in);
    if (FAILED(hr)) cannotTake(vt, member);
    return takeVariant(copy, member);
  }
  // Clears the input on every way out, after the result has been built, so a text is copied before
  // its BSTR is freed.
  struct Clear {
    VARIANT& v;
    ~Clear() {
      if (ownsSomething(v)) VariantClear(&v);
    }
  } clear{in};
  switch (V_VT(&in)) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::null();
    case VT_BOOL:
      // Any value but zero counts as true, not just VARIANT_TRUE, which is -1.
      return Variant(V_BOOL(&in) != VARIANT_FALSE);
    case VT_I4:
      return Variant(static_cast<std::int32_t>(V_I4(&in)));
    case VT_INT:
      return Variant(static_cast<std::int32_t>(V_INT(&in)));
    case VT_R8:
      return Variant(V_R8(&in));
    case VT_BSTR:
      return Variant(fromBstr(V_BSTR(&in)));
    case VT_I2:
      return Variant::int16(V_I2(&in));
    case VT_R4:
      return Variant::real32(V_R4(&in));
    case VT_CY:
      return Variant(Currency{V_CY(&in).int64});
    case VT_DATE:
      return Variant(Date{V_DATE(&in)});
    case VT_I8:
      return Variant::int64(V_I8(&in));
    case VT_UI8:
      return Variant::uint64(V_UI8(&in));
    case VT_UI1:
      return Variant::uint8(V_UI1(&in));
    case VT_I1:
      return Variant::int8(static_cast<std::int8_t>(V_I1(&in)));
    case VT_UI2:
      return Variant::uint16(V_UI2(&in));
    case VT_UI4:
      return Variant::uint32(V_UI4(&in));
    case VT_UINT:
      return Variant::uint32(V_UINT(&in));
    case VT_DECIMAL: {
      const DECIMAL& d = V_DECIMAL(&in);
      return Variant(Decimal{d.scale, (d.sign & DECIMAL_NEG) != 0, d.Hi32, d.Lo64});
    }
    case VT_DISPATCH: {
      IDispatch* p = V_DISPATCH(&in);
      if (p == nullptr) return Variant(ObjectRef());
      // With the type emptied, the cleanup above does not release the pointer a second time.
      V_VT(&in) = VT_EMPTY;  // the handle owns the reference from here
      return Variant(ObjectRef(std::make_shared<ComDispatch>(p)));
    }
    case VT_UNKNOWN: {
      IUnknown* u = V_UNKNOWN(&in);
      if (u == nullptr) return Variant(ObjectRef());
      IDispatch* p = nullptr;
      // QueryInterface hands out a new reference, which the handle takes over; the one held
      // through the IUnknown is released by the cleanup. The input's type therefore stays as it is
      // here, unlike in the case above.
      if (FAILED(u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&p))) || p == nullptr)
        throw HostError("the answer of " + std::string(member) +
                        " is an object that cannot be called by member name");
      return Variant(ObjectRef(std::make_shared<ComDispatch>(p)));
    }
    default:
      // Arrays and other kinds without a case end here, with the type in hex: an array of VARIANTs
      // reads 0x200C.
      cannotTake(V_VT(&in), member);
  }
}

}  // namespace host::com
