// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/Object.h"
#include "host/com/ComDispatch.h"
#include "host/com/tests/FakeDispatch.h"
#include "host/tests/Support.h"

namespace {

using host::Object;
using host::Variant;
using host::com::ComDispatch;
using host::testing::errorOf;

// Returns a newly allocated BSTR, which the receiver has to free. The behaviours below put it in a
// VARIANT or an EXCEPINFO and so hand it over with the answer. The cast relies on OLECHAR being a
// 16-bit unit, as it is on Windows. SysAllocString stops at the first NUL, so this can't make a
// text with an embedded one.
BSTR bstr(const char16_t* text) {
  return SysAllocString(reinterpret_cast<const OLECHAR*>(text));
}

// Every test ends with all its fakes gone and none released once too often.
class ComCall : public ::testing::Test {
 protected:
  // The counters are static and outlive a test, so they start afresh here. The fake is born with
  // one reference and the ComDispatch takes that one over: nothing here releases it, yet TearDown
  // expects it gone.
  void SetUp() override {
    FakeDispatch::alive = 0;
    FakeDispatch::overReleased = false;
    fake_ = new FakeDispatch;
    object_ = Object(std::make_shared<ComDispatch>(fake_));
  }
  // The handle has to go before the counts are read. Left to the fixture's destructor, object_
  // would still hold the fake at this point and alive would be 1. A test that makes further fakes
  // must have given up its own references by now.
  void TearDown() override {
    object_.reset();
    EXPECT_EQ(FakeDispatch::alive, 0) << "a reference was never released";
    EXPECT_FALSE(FakeDispatch::overReleased);
  }
  // Borrowed from object_, for setting behaviours and reading the record. It dangles once object_
  // is reset.
  FakeDispatch* fake_ = nullptr;
  Object object_;
};

// Fills the result only if the caller asked for one, since Invoke may be given a null result
// pointer, and reports success either way.
HRESULT answerInt(VARIANT* result, LONG value) {
  if (result != nullptr) {
    V_VT(result) = VT_I4;
    V_I4(result) = value;
  }
  return S_OK;
}

TEST_F(ComCall, EachCallFormReachesInvokeAsThePlatformExpects) {
  std::vector<VARIANT> seen;
  fake_->on(u"Version", [](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) { return answerInt(r, 9); });
  fake_->on(u"NMultiSelected", [&](DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) {
    return answerInt(r, V_I4(&p->rgvarg[0]) * 10);
  });
  // A property put has no result to check, so the value is checked here. Anything but 5 fails the
  // call, which would then throw out of put().
  fake_->on(u"MapMode", [&](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    return V_I4(&p->rgvarg[0]) == 5 ? S_OK : E_INVALIDARG;
  });
  // SendKey(1, 72) arrives with 72 in rgvarg[0] and 1 in rgvarg[1], giving 1 * 1000 + 72 = 1072.
  // Arguments in the wrong order would give 72001, so a swap can't go unnoticed.
  fake_->on(u"SendKey", [&](DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) {
    // last argument first
    return answerInt(r, V_I4(&p->rgvarg[1]) * 1000 + V_I4(&p->rgvarg[0]));
  });

  EXPECT_EQ(object_.get("Version"), Variant(9));
  EXPECT_EQ(object_.call("NMultiSelected", 3), Variant(30));
  object_.put("MapMode", 5);
  EXPECT_EQ(object_.call("SendKey", 1, 72), Variant(1072));

  const auto& calls = fake_->calls();
  // Fatal, unlike the checks below it, because they index calls[0] to calls[3].
  ASSERT_EQ(calls.size(), 4u);
  // A plain read sends both flags, as the caller can't tell whether the server made the member a
  // property or a method without arguments. A call with arguments, like the next one, sends
  // DISPATCH_METHOD alone.
  EXPECT_EQ(calls[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_TRUE(calls[0].resultWanted);
  EXPECT_TRUE(calls[0].types.empty());
  EXPECT_EQ(calls[1].flags, DISPATCH_METHOD);
  EXPECT_EQ(calls[1].types, std::vector<VARTYPE>{VT_I4});
  EXPECT_EQ(calls[2].flags, DISPATCH_PROPERTYPUT);
  // Automation requires the new value of a property put to be passed as a named argument with this
  // id. The other forms pass theirs by position, which the loop below checks.
  EXPECT_EQ(calls[2].named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_FALSE(calls[2].resultWanted);
  EXPECT_EQ(calls[3].flags, DISPATCH_METHOD);
  for (const auto& c : calls) {
    EXPECT_EQ(c.lcid, LOCALE_USER_DEFAULT);
    if (c.flags != DISPATCH_PROPERTYPUT) {
      EXPECT_TRUE(c.named.empty());
    }
  }
  // The name is looked up afresh for every call.
  EXPECT_EQ(fake_->lookups(), 4);
}

// Names are widened one of three ways (short and plain, longer and plain,
// anything else); each reaches the editor as exactly its UTF-16, and a name
// that ends at the edge of readable memory is read no further than its end.
TEST_F(ComCall, EveryMemberNameReachesTheEditorExactly) {
  std::vector<std::pair<std::string, std::u16string>> names;
  // The lengths fall just below, at and beyond 8, 16 and 64, besides a few very short ones. The
  // letters run through the alphabet, so a character dropped, doubled or moved changes the name:
  // the 40-letter one ends in N, as 39 % 26 is 13.
  for (std::size_t n : {1, 2, 3, 7, 8, 15, 16, 17, 40, 63, 64, 90}) {
    std::string name;
    std::u16string wide;
    for (std::size_t i = 0; i < n; ++i) {
      name += static_cast<char>('A' + i % 26);
      wide += static_cast<char16_t>('A' + i % 26);
    }
    names.emplace_back(name, wide);
  }
  // Here the lengths differ: two UTF-8 bytes become one UTF-16 unit. The third name, for example,
  // has 14 letters and one accented one, so 16 bytes must arrive as 15 units.
  names.emplace_back("\xC3\x89tat", u"\u00C9tat");                        // not plain at the start
  names.emplace_back("Sector\xC3\xA9", u"Sector\u00E9");                  // ... at the end
  names.emplace_back("ABCDEFGHIJKLMN\xC3\xA9", u"ABCDEFGHIJKLMN\u00E9");  // ... at 15
  names.emplace_back("ABCDEFGH\x7F", u"ABCDEFGH\u007F");                  // the last plain one

  // Two pages, the second unreadable; names end at the first one's end.
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  auto* pages =
      static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  // From here on, touching even one byte past the first page faults, so reading too far ends the
  // test instead of passing by luck.
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));

  for (const auto& [name, wide] : names) {
    SCOPED_TRACE(name);
    // The behaviour is registered under the wide name before the call, because looking up an
    // unknown name fails. A name widened wrongly would therefore already fail at the lookup.
    fake_->on(wide, [](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) { return answerInt(r, 1); });
    EXPECT_EQ(object_.call(name), Variant(1));
    ASSERT_FALSE(fake_->calls().empty());
    EXPECT_EQ(fake_->calls().back().member, wide);
    // Places the name so that its last byte is the last readable one. No terminator follows it,
    // and the string_view passed below carries the length, so code that looks for a NUL would run
    // into the unreadable page.
    char* atTheEdge = pages + page - name.size();
    std::memcpy(atTheEdge, name.data(), name.size());
    EXPECT_EQ(object_.call(std::string_view(atTheEdge, name.size())), Variant(1));
    EXPECT_EQ(fake_->calls().back().member, wide);
  }
  // MEM_RELEASE demands a size of 0 and frees the whole reservation, both pages at once.
  VirtualFree(pages, 0, MEM_RELEASE);
}

// Plain numbers take a shorter way than other arguments; on every way
// each keeps its kind, its bits and its place, the last argument first.
TEST_F(ComCall, NumbersKeepKindValueAndPlaceOnEveryWay) {
  std::vector<Variant> seen;
  fake_->on(u"Take", [&](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    seen.clear();
    // The test comes before the decrement, so the unsigned index doesn't wrap: three arguments are
    // visited as 2, 1, 0, and none at all ends the loop at once.
    for (UINT i = p->cArgs; i-- > 0;) {  // back to first-to-last
      const VARIANT& a = p->rgvarg[i];
      if (V_VT(&a) == VT_R8)
        seen.emplace_back(V_R8(&a));
      else if (V_VT(&a) == VT_I4)
        seen.emplace_back(static_cast<std::int32_t>(V_I4(&a)));
      else
        seen.emplace_back(std::string(V_VT(&a) == VT_BSTR ? "text" : "other"));
    }
    return S_OK;
  });
  const std::vector<std::vector<Variant>> cases = {
      {Variant(0.1), Variant(-7), Variant(2.5)},
      {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6), Variant(7),
       Variant(8.125)},  // as many as go on the stack
      {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6), Variant(7),
       Variant(8), Variant(0.1)},                // one more
      {Variant(0.1), Variant("x"), Variant(3)},  // not only numbers
  };
  for (const auto& args : cases) {
    // The cases are const, while a call takes its arguments as a span it may write to, so it gets
    // a copy. Going through ref() lets the number of arguments vary at run time.
    std::vector<Variant> passed = args;
    object_.ref()->call("Take", host::CallKind::Method, passed);
    EXPECT_EQ(seen.size(), args.size());
    // Bounded by both sizes, so a wrong count is reported by the check above and not by reading
    // past the end of seen.
    for (std::size_t i = 0; i < args.size() && i < seen.size(); ++i) {
      // The behaviour notes a BSTR merely as "text", whatever it says, so a text argument is
      // expected in that form too.
      const Variant expected = args[i].type() == host::VarType::Text ? Variant("text") : args[i];
      EXPECT_EQ(seen[i], expected) << "argument " << i << " of " << args.size();
    }
  }
}

TEST_F(ComCall, ByReferenceArgumentsAreWrittenBack) {
  fake_->on(u"GetVertex", [](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    // GetVertex(i, &x, &y, &v): rgvarg[3] is i
    if (V_VT(&p->rgvarg[3]) != VT_I4 || V_VT(&p->rgvarg[2]) != (VT_I4 | VT_BYREF) ||
        V_VT(&p->rgvarg[1]) != (VT_R8 | VT_BYREF) || V_VT(&p->rgvarg[0]) != (VT_VARIANT | VT_BYREF))
      return DISP_E_TYPEMISMATCH;
    *V_I4REF(&p->rgvarg[2]) += 40;
    *V_R8REF(&p->rgvarg[1]) = 0.1;
    // The variant arrives as a pointer to a VARIANT holding the text. It must be cleared before it
    // gets a new type, or the BSTR would leak. Currency counts ten-thousandths, so 8450 stands for
    // 0.845.
    VARIANT* v = V_VARIANTREF(&p->rgvarg[0]);
    if (V_VT(v) != VT_BSTR) return DISP_E_TYPEMISMATCH;
    VariantClear(v);
    V_VT(v) = VT_CY;
    V_CY(v).int64 = 8450;
    return S_OK;
  });
  // The starting values matter: i ends at 42 only if its 2 reached the server and the added 40
  // came back.
  std::int32_t i = 2;
  double x = 7.5;
  Variant v("was text");
  object_.call("GetVertex", 1, Variant::ref(i), Variant::ref(x), Variant::ref(v));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(v, Variant(host::Currency{8450}));
}

// Each kind the platform may answer comes back as itself, to the bit.
TEST_F(ComCall, AnswersOfEveryKindAreTakenExactly) {
  struct Answer {
    std::function<void(VARIANT*)> fill;
    Variant expected;
  };
  const std::vector<Answer> answers = {
      {[](VARIANT* r) { V_VT(r) = VT_EMPTY; }, Variant()},
      {[](VARIANT* r) { V_VT(r) = VT_NULL; }, Variant::null()},
      {[](VARIANT* r) { V_VT(r) = VT_BOOL, V_BOOL(r) = VARIANT_TRUE; }, Variant(true)},
      {[](VARIANT* r) { V_VT(r) = VT_I2, V_I2(r) = -3; }, Variant::int16(-3)},
      {[](VARIANT* r) { V_VT(r) = VT_I4, V_I4(r) = -70000; }, Variant(-70000)},
      {[](VARIANT* r) { V_VT(r) = VT_INT, V_INT(r) = 12; }, Variant(12)},
      {[](VARIANT* r) { V_VT(r) = VT_R4, V_R4(r) = 0.1f; }, Variant::real32(0.1f)},
      {[](VARIANT* r) { V_VT(r) = VT_R8, V_R8(r) = 0.845; }, Variant(0.845)},
      {[](VARIANT* r) { V_VT(r) = VT_CY, V_CY(r).int64 = 8450; }, Variant(host::Currency{8450})},
      {[](VARIANT* r) { V_VT(r) = VT_DATE, V_DATE(r) = 45000.75; }, Variant(host::Date{45000.75})},
      {[](VARIANT* r) { V_VT(r) = VT_I8, V_I8(r) = -(1LL << 60); }, Variant::int64(-(1LL << 60))},
      {[](VARIANT* r) { V_VT(r) = VT_UI8, V_UI8(r) = ~0ULL; }, Variant::uint64(~0ULL)},
      {[](VARIANT* r) { V_VT(r) = VT_UI1, V_UI1(r) = 255; }, Variant::uint8(255)},
      {[](VARIANT* r) { V_VT(r) = VT_I1, V_I1(r) = -128; }, Variant::int8(-128)},
      {[](VARIANT* r) { V_VT(r) = VT_UI2, V_UI2(r) = 65535; }, Variant::uint16(65535)},
      {[](VARIANT* r) { V_VT(r) = VT_UI4, V_UI4(r) = 4000000000u; }, Variant::uint32(4000000000u)},
      {[](VARIANT* r) {
         // A DECIMAL takes up the whole VARIANT, type tag included, so the tag is set after the
         // fields. The number is -(7 * 2^64 + 845) / 1000, which needs the high part as well as
         // the low one.
         DECIMAL& d = V_DECIMAL(r);
         d.scale = 3, d.sign = DECIMAL_NEG, d.Hi32 = 7, d.Lo64 = 845;
         V_VT(r) = VT_DECIMAL;
       },
       Variant(host::Decimal{3, true, 7, 845})},
      {[](VARIANT* r) { V_VT(r) = VT_BSTR, V_BSTR(r) = bstr(u"\u00C9t\u00E9 \U0001F600"); },
       Variant("\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80")},
      {[](VARIANT* r) {
         // Static because the pointer is followed after this behaviour has returned, when a local
         // would be gone. The answer is expected as the plain value, not as a reference.
         static LONG referred = 77;
         V_VT(r) = VT_I4 | VT_BYREF, V_I4REF(r) = &referred;
       },
       Variant(77)},
  };
  // Declared outside the loop because the behaviour captures it by reference: one registration
  // serves all the answers, and the loop picks which is given.
  std::size_t next = 0;
  fake_->on(u"Answer", [&](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) {
    answers[next].fill(r);
    return S_OK;
  });
  for (next = 0; next < answers.size(); ++next) {
    SCOPED_TRACE(answers[next].expected.describe());
    EXPECT_EQ(object_.get("Answer"), answers[next].expected);
  }
}

// And each kind we pass reaches the server as the same platform kind.
TEST_F(ComCall, ArgumentsOfEveryKindArePassedExactly) {
  // Holds a copy of the last argument received, since the argument itself belongs to the call and
  // is released after it. Each pass() below replaces it, so its value must be checked before the
  // next one.
  VARIANT got;
  VariantInit(&got);
  fake_->on(u"Take", [&](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    VariantClear(&got);
    return VariantCopy(&got, &p->rgvarg[0]);
  });
  auto pass = [&](Variant v) {
    object_.call("Take", std::move(v));
    return V_VT(&got);
  };
  EXPECT_EQ(pass(Variant()), VT_EMPTY);
  EXPECT_EQ(pass(Variant::null()), VT_NULL);
  EXPECT_EQ(pass(Variant(false)), VT_BOOL);
  EXPECT_EQ(V_BOOL(&got), VARIANT_FALSE);
  EXPECT_EQ(pass(Variant(true)), VT_BOOL);
  EXPECT_EQ(V_BOOL(&got), VARIANT_TRUE);
  EXPECT_EQ(pass(Variant::int16(-2)), VT_I2);
  EXPECT_EQ(V_I2(&got), -2);
  EXPECT_EQ(pass(Variant::real32(0.1f)), VT_R4);
  EXPECT_EQ(V_R4(&got), 0.1f);
  EXPECT_EQ(pass(Variant(host::Currency{-12345})), VT_CY);
  EXPECT_EQ(V_CY(&got).int64, -12345);
  EXPECT_EQ(pass(Variant(host::Date{1.5})), VT_DATE);
  EXPECT_EQ(V_DATE(&got), 1.5);
  EXPECT_EQ(pass(Variant::uint64(1ULL << 63)), VT_UI8);
  EXPECT_EQ(V_UI8(&got), 1ULL << 63);
  EXPECT_EQ(pass(Variant(host::Decimal{28, true, 0xFFFFFFFF, ~0ULL})), VT_DECIMAL);
  EXPECT_EQ(V_DECIMAL(&got).scale, 28);
  EXPECT_EQ(V_DECIMAL(&got).sign, DECIMAL_NEG);
  EXPECT_EQ(V_DECIMAL(&got).Hi32, 0xFFFFFFFFu);
  EXPECT_EQ(V_DECIMAL(&got).Lo64, ~0ULL);
  // Four bytes, with a NUL second, become three UTF-16 units, hence the 6 bytes compared.
  // SysStringLen reads the stored length, so a text cut at the NUL would show as 1.
  EXPECT_EQ(pass(Variant(std::string("a\0\xC3\xA9", 4))), VT_BSTR);
  ASSERT_EQ(SysStringLen(V_BSTR(&got)), 3u);
  EXPECT_EQ(std::memcmp(V_BSTR(&got), u"a\0\u00E9", 6), 0);
  VariantClear(&got);
}

TEST_F(ComCall, AnsweredObjectIsAHandleReleasedOnce) {
  // The test keeps the first reference for itself, so the count can still be read after the handle
  // is gone. It has to give that reference up at the end, or TearDown finds one object alive.
  auto* child = new FakeDispatch;
  child->on(u"NVertices",
            [](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) { return answerInt(r, 4); });
  child->on(u"Same", [child](DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) {
    V_VT(r) = VT_BOOL;
    V_BOOL(r) = V_DISPATCH(&p->rgvarg[0]) == child ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
  fake_->on(u"GetSector", [child](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) {
    child->AddRef();  // the answer's reference
    V_VT(r) = VT_DISPATCH;
    V_DISPATCH(r) = child;
    return S_OK;
  });
  {
    const Object sector = Object::fromResult(object_.call("GetSector", 0), "GetSector");
    EXPECT_EQ(sector.get("NVertices"), Variant(4));
    // Passed back as an argument, it is the same platform object.
    EXPECT_EQ(sector.call("Same", Variant(sector.ref())), Variant(true));
    EXPECT_EQ(child->references(), 2);  // ours and the test's first one
  }
  EXPECT_EQ(child->references(), 1);
  child->Release();
}

TEST_F(ComCall, FailuresCarryTheEditorsDescriptionOrNameTheMember) {
  struct Failure {
    const char16_t* member;
    FakeDispatch::Behaviour behaviour;
    std::string expected;
  };
  // Makes a behaviour that fails by exception: Invoke returns DISP_E_EXCEPTION and the real code
  // travels in scode. The BSTRs are made anew at each call, because the receiver frees them. A
  // null description leaves only the code to report.
  auto raising = [](const char16_t* description, HRESULT scode) {
    return [=](DISPPARAMS*, VARIANT*, EXCEPINFO* e, UINT*) {
      e->bstrSource = bstr(u"JED");
      e->bstrDescription = description ? bstr(description) : nullptr;
      e->scode = scode;
      return DISP_E_EXCEPTION;
    };
  };
  // Makes a behaviour that fails with a bare HRESULT. The argument index counts in rgvarg order,
  // from the last: with the two arguments passed below, index 0 is argument 2, as J expects. K
  // leaves the same index, but its report names no argument, as a wrong count concerns none in
  // particular.
  auto failing = [](HRESULT hr, UINT argErr = 0) {
    return [=](DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT* a) {
      *a = argErr;
      return hr;
    };
  };
  const std::vector<Failure> failures = {
      {u"A", raising(u"Sector 7 has no surface 9", E_FAIL), "Sector 7 has no surface 9"},
      {u"B", raising(u"  ends with spaces. ", E_FAIL), "  ends with spaces. "},
      {u"C", raising(u"\u00C9chec", E_FAIL),
       "\xC3\x89"
       "chec"},
      {u"D", raising(nullptr, E_FAIL),
       "the editor failed the call of D without a description (HRESULT 0x80004005 (unspecified "
       "error))"},
      {u"E",
       [](DISPPARAMS*, VARIANT*, EXCEPINFO* e, UINT*) {
         // The server fills the information in only when asked to.
         e->pfnDeferredFillIn = [](EXCEPINFO* info) -> HRESULT {
           info->bstrDescription = bstr(u"filled in later");
           info->scode = E_FAIL;
           return S_OK;
         };
         return DISP_E_EXCEPTION;
       },
       "filled in later"},
      // A vanished server: the platform's text for the code (Wine's, here),
      // or ours where the platform has none.
      {u"F", failing(RPC_E_DISCONNECTED), "the editor closed the connection"},
      {u"G", failing(static_cast<HRESULT>(0x800706BA)), "RPC server unavailable"},
      {u"H", failing(static_cast<HRESULT>(0x800706BE)), "RPC call failed"},
      {u"I", raising(nullptr, RPC_E_DISCONNECTED), "the editor closed the connection"},
      {u"M", raising(nullptr, static_cast<HRESULT>(0x800706BA)), "RPC server unavailable"},
      {u"J", failing(DISP_E_TYPEMISMATCH, 0),
       "the editor failed the call of J, argument 2 (HRESULT 0x80020005 (type mismatch))"},
      {u"K", failing(DISP_E_BADPARAMCOUNT),
       "the editor failed the call of K (HRESULT 0x8002000E (wrong number of arguments))"},
      {u"L", failing(static_cast<HRESULT>(0x8ABC0001)),
       "the editor failed the call of L (HRESULT 0x8ABC0001)"},
  };
  for (const Failure& f : failures) fake_->on(f.member, f.behaviour);
  for (const Failure& f : failures) {
    const std::string name(1, static_cast<char>(f.member[0]));
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { object_.call(name, 1, 2); }), f.expected);
  }
  // This one fails at the name lookup, before any Invoke, yet is reported in the same form.
  EXPECT_EQ(errorOf([&] { object_.get("NoSuchMember"); }),
            "the editor failed the call of NoSuchMember (HRESULT 0x80020006 (unknown name))");
}

// An object of another backend has no IDispatch to pass: the call is not
// made, and what was set up for the arguments before it is released.
TEST_F(ComCall, ForeignObjectArgumentIsRefusedBeforeTheCall) {
  // Its answers don't matter: it serves only as an object that isn't a ComDispatch.
  struct Foreign : host::Dispatch {
    host::DispId lookup(std::string_view) override { return 1; }
    Variant invoke(host::DispId, std::string_view, host::CallKind, std::span<Variant>) override {
      return {};
    }
  };
  auto* child = new FakeDispatch;
  fake_->on(u"Take", [](DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return S_OK; });
  const Variant mine(host::ObjectRef(std::make_shared<ComDispatch>(child)));
  Variant text("a text");
  // The foreign object stands beside an object and a by-reference text, both of which need
  // something set up for the call. Giving up must undo that, which the count below and TearDown
  // check.
  EXPECT_EQ(errorOf([&] {
              object_.call("Take", mine, Variant::ref(text),
                           Variant(host::ObjectRef(std::make_shared<Foreign>())));
            }),
            "an object that does not belong to the editor cannot be passed to Take");
  EXPECT_TRUE(fake_->calls().empty());
  EXPECT_EQ(child->references(), 1);  // the handle's own, nothing left over
}

TEST_F(ComCall, ByReferenceValuesStayWhenTheCallFails) {
  fake_->on(u"SetTint", [](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    *V_I4REF(&p->rgvarg[2]) = 99;
    *V_R8REF(&p->rgvarg[1]) = 99.5;
    // Leaves the variant empty, so if it were read back despite the failure, v would lose its 2.
    VariantClear(V_VARIANTREF(&p->rgvarg[0]));
    return E_FAIL;
  });
  std::int32_t i = 1;
  double x = 1.5;
  Variant v(2);
  EXPECT_THROW(object_.call("SetTint", Variant::ref(i), Variant::ref(x), Variant::ref(v)),
               host::HostError);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(v, Variant(2));
}

// What a by-reference variant holds when a call fails is released with the
// call's arguments: the object passed in (the caller's variable keeps its
// own reference), or one the editor put there before it failed.
TEST_F(ComCall, AnObjectInAByReferenceVariantIsReleasedWhenTheCallFails) {
  auto* child = new FakeDispatch;
  fake_->on(u"GetSector", [child](DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) {
    child->AddRef();  // the answer's reference
    V_VT(r) = VT_DISPATCH;
    V_DISPATCH(r) = child;
    return S_OK;
  });
  // Captured by reference, so the one behaviour below plays both cases as the loop switches it.
  bool editorPutsIt = false;
  fake_->on(u"Take", [&](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    if (V_VT(&p->rgvarg[0]) != (VT_VARIANT | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    if (editorPutsIt) {
      VARIANT* v = V_VARIANTREF(&p->rgvarg[0]);
      VariantClear(v);
      child->AddRef();
      V_VT(v) = VT_DISPATCH;
      V_DISPATCH(v) = child;
    }
    return E_FAIL;
  });
  for (const bool puts : {false, true}) {
    editorPutsIt = puts;
    SCOPED_TRACE(puts ? "put there by the editor" : "passed in");
    {
      const Object sector = Object::fromResult(object_.call("GetSector", 0), "GetSector");
      // A Variant made from sector.ref() shares the handle and adds no platform reference. That is
      // why the count below is 2 in both cases; a reference left over from the failed call would
      // make it 3.
      Variant held = puts ? Variant("text") : Variant(sector.ref());
      const Variant before = held;
      EXPECT_THROW(object_.call("Take", Variant::ref(held)), host::HostError);
      EXPECT_EQ(held, before);
      EXPECT_EQ(child->references(), 2);  // the handle's and the test's first one
    }
    EXPECT_EQ(child->references(), 1);
  }
  child->Release();
}

TEST_F(ComCall, ByReferenceValuesStayWhenAWrittenOneCannotBeTaken) {
  auto* inArray = new FakeDispatch;
  // Three of the four values written could be taken; only the last can't. The caller's variables
  // must stay as they were all the same, so none may be changed before all have been converted.
  fake_->on(u"SetTint", [inArray](DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    *V_I4REF(&p->rgvarg[3]) = 99;
    *V_R8REF(&p->rgvarg[2]) = 99.5;
    VARIANT* first = V_VARIANTREF(&p->rgvarg[1]);
    VariantClear(first);
    V_VT(first) = VT_BSTR;
    V_BSTR(first) = bstr(u"written");
    // An array of objects: a kind we do not take.
    VARIANT* second = V_VARIANTREF(&p->rgvarg[0]);
    VariantClear(second);
    SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
    LONG at = 0;
    // The array's reference brings the count to 2. Destroying the array releases its elements, so
    // the count of 1 checked at the end shows that the refused value was cleared and not just
    // dropped.
    SafeArrayPutElement(array, &at, static_cast<IDispatch*>(inArray));  // takes a reference
    V_VT(second) = VT_ARRAY | VT_DISPATCH;
    V_ARRAY(second) = array;
    return S_OK;
  });
  std::int32_t i = 1;
  double x = 1.5;
  Variant v1(2), v2("kept");
  EXPECT_THROW(
      object_.call("SetTint", Variant::ref(i), Variant::ref(x), Variant::ref(v1), Variant::ref(v2)),
      host::HostError);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(v1, Variant(2));
  EXPECT_EQ(v2, Variant("kept"));
  EXPECT_EQ(inArray->references(), 1);  // the array was released with its element
  inArray->Release();
}

}  // namespace
