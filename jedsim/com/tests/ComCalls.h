#pragma once

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <string>
#include <vector>

// Late-bound calls as any automation client of the platform makes them,
// VARIANT by VARIANT, for tests of the stand-in editor's COM objects.
namespace comtest {

// Holds the arguments of one call in call order and clears them at the end
// (by-reference arguments point at the caller's storage and own nothing).
class Args {
 public:
  Args() = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  ~Args();

  Args& i2(short v);
  Args& i4(long v);
  Args& r4(float v);
  Args& r8(double v);
  Args& text(const std::wstring& v);
  Args& null();
  Args& refI4(long& v);
  Args& refR8(double& v);
  Args& refVariant(VARIANT& v);
  Args& object(IDispatch* v);  // adds a reference of its own

  std::size_t size() const { return values_.size(); }
  // Last first, as the platform passes them.
  std::vector<VARIANT> reversed() const;

 private:
  std::vector<VARIANT> values_;
};

struct Answer {
  Answer();
  ~Answer();
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  Answer(Answer&& other) noexcept;

  HRESULT hr = E_FAIL;
  VARIANT result;
  std::wstring description;  // from EXCEPINFO
  UINT argErr = ~0u;

  // The answered object with a reference of its own, or nullptr.
  IDispatch* object() const;
};

// GetIDsOfNames, then Invoke with those flags; a put passes its value as
// the named argument DISPID_PROPERTYPUT.
Answer call(IDispatch* target, const wchar_t* member, WORD flags, const Args& args,
            LCID locale = LOCALE_USER_DEFAULT);
Answer method(IDispatch* target, const wchar_t* member, const Args& args);
Answer get(IDispatch* target, const wchar_t* member);
Answer put(IDispatch* target, const wchar_t* member, const Args& value);

// The object an answer holds, or a failed test; released by its holder.
class Ref {
 public:
  Ref() = default;
  explicit Ref(IDispatch* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept;
  ~Ref() { reset(); }
  void reset();
  IDispatch* get() const { return p_; }
  IDispatch* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IDispatch* p_ = nullptr;
};

Ref objectOf(const Answer& a);

// The 32-bit integer an answer holds, or -999 for anything else.
long intOf(const Answer& a);

std::string hex(HRESULT hr);

}  // namespace comtest
