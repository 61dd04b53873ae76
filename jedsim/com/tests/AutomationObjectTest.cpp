// The stand-in editor's objects driven the way any automation client of
// the platform drives them: a script host's 16-bit literals and variant
// references, typed references, wrong arguments, unknown names, errors with
// their description, objects answered and released.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/HostError.h"
#include "host/JedObjects.h"
#include "jedsim/Editor.h"
#include "jedsim/com/AutomationObject.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/tests/TestLevels.h"

namespace {

using comtest::Args;
using comtest::get;
using comtest::hex;
using comtest::method;
using comtest::objectOf;
using comtest::put;
using comtest::Ref;

// Each test gets a fresh editor and one client application object, so a change made through COM
// can be checked directly in the model, and a change made in the model can be read back through
// COM. Googletest builds a new fixture for every test, so no selection, failure setting or count
// carries over to the next.
class AutomationObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    editor->sectors().push_back(jedsim::fixtures::box(0, 0, 1, 1));
    editor->sectors().push_back(jedsim::fixtures::box(1, 0, 2, 1));
    // Two things make indexes 0 and 1 valid and 99 out of range. Only the second has a position
    // set here, so a test that reads 1.5, -2.25 and 3 back has reached index 1 and not the first
    // thing.
    editor->things().resize(2);
    editor->things()[1].position = {1.5, -2.25, 3.0};
    editor->things()[1].orient = {0.0, 90.0, 0.0};
    editor->lights().resize(1);
    // One item, index 1, is selected in each of two kinds. The coercion test reads this back:
    // position 0 of the selection answers 1, which differs from the position asked for, so echoing
    // the argument would not pass.
    editor->select(0, 1);
    editor->select(3, 1);
    app = newApp();
  }
  void TearDown() override {
    // The reference has to go while COM is still initialised. Left to the fixture's destructor,
    // the release would come after CoUninitialize.
    app.reset();
    CoUninitialize();
  }
  // A new client's application object; its session counts its end.
  Ref newApp() {
    // The session is moved into the application object, so the fixture keeps no share of it and
    // cannot delay its end. The callback captures the fixture, so objects made here must be gone
    // before the fixture is.
    auto session = std::make_shared<jedsim::com::Session>([this] { ++sessionsEnded; });
    return Ref(jedsim::com::newAutomationObject(editor->application(), jedsim::Kind::App,
                                                std::move(session)));
  }
  Ref level() { return objectOf(get(app.get(), L"Level")); }
  // The level is a temporary, released at the end of the statement. What the caller gets back is
  // only the thing, which has to work without its parent being held.
  Ref thing(long i) { return objectOf(method(level().get(), L"GetThing", Args().i4(i))); }
  Ref surface(long sc, long sf) {
    Ref sector = objectOf(method(level().get(), L"GetSector", Args().i4(sc)));
    return objectOf(method(sector.get(), L"GetSurface", Args().i4(sf)));
  }

  std::shared_ptr<jedsim::Editor> editor = std::make_shared<jedsim::Editor>();
  Ref app;
  // Goes up once for each session that ends, whichever client it belonged to.
  int sessionsEnded = 0;
};

TEST_F(AutomationObjectTest, ScriptHostLiteralsAndVariantReferencesAreCoerced) {
  // A script host sends 0 as a 16-bit integer and a variable as a reference
  // to a variant; text in the user's locale converts as the platform does.
  const auto count = method(app.get(), L"NMultiSelected", Args().i2(0));
  ASSERT_EQ(count.hr, S_OK) << hex(count.hr);
  EXPECT_EQ(V_VT(&count.result), VT_I4);
  EXPECT_EQ(V_I4(&count.result), 1);

  // Two layers have to be unwrapped here: the argument is a reference to this variant, and the
  // variant holds a 16-bit integer rather than the 32-bit one an index needs.
  VARIANT position;
  VariantInit(&position);
  V_VT(&position) = VT_I2;
  V_I2(&position) = 0;
  const auto selected = method(app.get(), L"GetSelectedSC", Args().refVariant(position));
  ASSERT_EQ(selected.hr, S_OK) << hex(selected.hr);
  EXPECT_EQ(V_I4(&selected.result), 1);

  const auto fromText = method(app.get(), L"GetSelectedTH", Args().text(L"0"));
  ASSERT_EQ(fromText.hr, S_OK) << hex(fromText.hr);
  EXPECT_EQ(V_I4(&fromText.result), 1);

  // A real where an integer goes rounds as the platform rounds: to even.
  ASSERT_EQ(put(app.get(), L"MapMode", Args().r8(2.5)).hr, S_OK);
  EXPECT_EQ(editor->mapMode(), 2);
}

TEST_F(AutomationObjectTest, TextIsReadInTheCallersLocale) {
  Ref t = thing(0);
  const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
  const LCID english = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
  // In German the comma is the decimal sign, so "1,5" is 1.5 and "-0,25" is -0.25. The locale
  // travels with the call, so the same process can read the same text in two ways.
  ASSERT_EQ(comtest::call(t.get(), L"SetXYZ", DISPATCH_METHOD,
                          Args().text(L"1,5").text(L"-0,25").r8(0), german)
                .hr,
            S_OK);
  EXPECT_EQ(editor->things()[0].position[0], 1.5);
  EXPECT_EQ(editor->things()[0].position[1], -0.25);
  // The same text where the comma separates thousands.
  ASSERT_EQ(
      comtest::call(t.get(), L"SetXYZ", DISPATCH_METHOD, Args().text(L"1,5").r8(0).r8(0), english)
          .hr,
      S_OK);
  // A thousands separator is skipped even where it does not stand before three digits, so "1,5"
  // reads as 15.
  EXPECT_EQ(editor->things()[0].position[0], 15.0);
}

// A typed reference must match the output's type and is written in place. A variant reference
// takes whatever type the value has, so an empty variant and one that held text both end up as
// VT_R8.
TEST_F(AutomationObjectTest, OutputsAreWrittenThroughEveryReferenceForm) {
  Ref t = thing(1);
  double x = 0;
  VARIANT y, z;
  VariantInit(&y);
  VariantInit(&z);
  V_VT(&z) = VT_BSTR;  // a variable that held text before: cleared, not leaked
  V_BSTR(&z) = SysAllocString(L"old");
  const auto a = method(t.get(), L"GetXYZ", Args().refR8(x).refVariant(y).refVariant(z));
  ASSERT_EQ(a.hr, S_OK) << hex(a.hr);
  EXPECT_EQ(x, 1.5);
  ASSERT_EQ(V_VT(&y), VT_R8);
  EXPECT_EQ(V_R8(&y), -2.25);
  ASSERT_EQ(V_VT(&z), VT_R8);
  EXPECT_EQ(V_R8(&z), 3.0);

  Ref f = surface(0, 2);
  // The flags are set after the surface object was fetched, so the call must read the model when
  // it is made and not a copy taken earlier. The values cover a negative number and a high bit,
  // which a narrower integer on the way would lose.
  editor->sectors()[0].surfaces[2].flags = {7, -8, 1 << 30};
  long f0 = 0, f2 = 0;
  VARIANT f1;
  VariantInit(&f1);
  ASSERT_EQ(method(f.get(), L"GetFlags", Args().refI4(f0).refVariant(f1).refI4(f2)).hr, S_OK);
  EXPECT_EQ(f0, 7);
  ASSERT_EQ(V_VT(&f1), VT_I4);
  EXPECT_EQ(V_I4(&f1), -8);
  EXPECT_EQ(f2, 1 << 30);
}

TEST_F(AutomationObjectTest, WrongArgumentsAreRefusedWithTheirPlace) {
  Ref t = thing(1);
  double x = 9, z = 9;
  long wrongKind = 9;
  VARIANT holder;
  VariantInit(&holder);
  struct Case {
    const char* what;
    IDispatch* target;
    const wchar_t* member;
    const Args& args;
    HRESULT hr;
    UINT argErr;  // place in the platform's argument array: the last is 0
  };
  Args byValue, byWrongType, notANumber, anObject, tooFew, tooMany;
  // The platform turns these reals into some integer without an error.
  double nanRef = std::numeric_limits<double>::quiet_NaN();
  VARIANT nanHeld;
  VariantInit(&nanHeld);
  V_VT(&nanHeld) = VT_R8;
  V_R8(&nanHeld) = std::numeric_limits<double>::quiet_NaN();
  Args nanIndex, infinityIndex, nanByReference, nanInAVariant, singleNaN, singleInfinity;
  nanIndex.r8(std::numeric_limits<double>::quiet_NaN());
  infinityIndex.r8(-std::numeric_limits<double>::infinity());
  singleNaN.r4(std::numeric_limits<float>::quiet_NaN());
  singleInfinity.r4(std::numeric_limits<float>::infinity());
  nanByReference.refR8(nanRef);
  nanInAVariant.refVariant(nanHeld);
  byValue.refR8(x).r8(0.0).refR8(z);
  byWrongType.refR8(x).refVariant(holder).refI4(wrongKind);
  notANumber.text(L"four");
  anObject.object(app.get());
  tooFew.refR8(x).refR8(z);
  tooMany.i4(0).i4(1);
  const Case cases[] = {
      {"output passed by value", t.get(), L"GetXYZ", byValue, DISP_E_TYPEMISMATCH, 1},
      {"integer reference for a real", t.get(), L"GetXYZ", byWrongType, DISP_E_TYPEMISMATCH, 0},
      {"text that is no number", app.get(), L"NMultiSelected", notANumber, DISP_E_TYPEMISMATCH, 0},
      {"an object for an index", app.get(), L"GetSelectedSC", anObject, DISP_E_TYPEMISMATCH, 0},
      {"NaN for an index", app.get(), L"GetSelectedSC", nanIndex, DISP_E_TYPEMISMATCH, 0},
      {"-infinity for an index", app.get(), L"GetSelectedSC", infinityIndex, DISP_E_TYPEMISMATCH,
       0},
      {"single-precision NaN for an index", app.get(), L"GetSelectedSC", singleNaN,
       DISP_E_TYPEMISMATCH, 0},
      {"single-precision infinity for an index", app.get(), L"GetSelectedSC", singleInfinity,
       DISP_E_TYPEMISMATCH, 0},
      {"NaN by reference for an index", app.get(), L"FindSelectedSC", nanByReference,
       DISP_E_TYPEMISMATCH, 0},
      {"NaN in a referenced variant", app.get(), L"FindSelectedSC", nanInAVariant,
       DISP_E_TYPEMISMATCH, 0},
      {"too few", t.get(), L"GetXYZ", tooFew, DISP_E_BADPARAMCOUNT, ~0u},
      {"too many", app.get(), L"NMultiSelected", tooMany, DISP_E_BADPARAMCOUNT, ~0u},
  };
  const long before = editor->callCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = method(c.target, c.member, c.args);
    EXPECT_EQ(a.hr, c.hr) << hex(a.hr);
    if (c.argErr != ~0u) {
      EXPECT_EQ(a.argErr, c.argErr);
    }
  }
  // Refused before the model saw them, and nothing written.
  EXPECT_EQ(editor->callCount(), before);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(z, 9);
  EXPECT_EQ(V_VT(&holder), VT_EMPTY);

  // A put on a member that is no property, and a named argument.
  EXPECT_EQ(put(app.get(), L"Level", Args().i4(0)).hr, DISP_E_MEMBERNOTFOUND);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"NMultiSelected");
  ASSERT_EQ(app->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  VARIANT mode;
  VariantInit(&mode);
  V_VT(&mode) = VT_I4;
  DISPID named = 0;
  DISPPARAMS params{&mode, &named, 1, 1};
  EXPECT_EQ(app->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // A reference to nothing, and arguments counted but not passed.
  V_VT(&mode) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&mode) = nullptr;
  DISPPARAMS nowhere{&mode, nullptr, 1, 0};
  EXPECT_EQ(app->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &nowhere, nullptr, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  DISPPARAMS missing{nullptr, nullptr, 1, 0};
  EXPECT_EQ(app->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &missing, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(AutomationObjectTest, NamesIgnoreCaseAndUnknownNamesAreRefused) {
  const auto n = get(level().get(), L"nsECTORS");
  ASSERT_EQ(n.hr, S_OK);
  EXPECT_EQ(V_I4(&n.result), 2);

  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"GetSector");  // a level's member, not the app's
  EXPECT_EQ(app->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  // The id started at 0, so this shows that a failed lookup writes the unknown id over it and does
  // not leave a number that looks usable.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // A member known to another kind, invoked by its number here.
  DISPPARAMS none{};
  VARIANT r;
  VariantInit(&r);
  // A client may keep an id and use it on another object. The number is valid for a level, so the
  // application object has to check its own kind in Invoke as well as in the name lookup.
  ASSERT_EQ(level()->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(app->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST_F(AutomationObjectTest, EditorErrorsCarryItsDescriptionUnchanged) {
  std::string expected;
  // The expected text comes from making the same mistake through the C++ wrappers on the same
  // editor, so the test keeps no copy of the wording. If nothing were thrown the text would stay
  // empty, and the assertion below stops the test there.
  try {
    std::int32_t index = 99;
    host::JedApp(host::Object(editor->application())).Level().GetThing(index);
  } catch (const host::HostError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  const auto a = method(level().get(), L"GetThing", Args().i2(99));
  EXPECT_EQ(a.hr, DISP_E_EXCEPTION);
  // Each byte is widened to one character, which gives the right text as long as the message is
  // plain ASCII.
  EXPECT_EQ(a.description, std::wstring(expected.begin(), expected.end()));

  // Aims at the very next call the model receives. Counting from the present value keeps this
  // right however many calls the lines above have made.
  editor->setFailAt(editor->callCount() + 1);
  const auto failed = get(app.get(), L"Version");
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_NE(failed.description.find(L"Version) failed on request"), std::wstring::npos);
}

// A non-finite real where a real is wanted is the model's to judge, as it
// is for every other client: it reaches the model and fails there with
// the model's own description, in each form it may come in.
TEST_F(AutomationObjectTest, ANonFiniteRealForARealReachesTheModel) {
  std::string expected;
  try {
    std::int32_t index = 1;
    host::JedApp(host::Object(editor->application()))
        .Level()
        .GetThing(index)
        .SetXYZ(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
  } catch (const host::HostError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  Ref t = thing(1);
  struct Case {
    const char* what;
    std::function<void(Args&)> first;
  };
  double nanRef = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"NaN", [](Args& a) { a.r8(std::numeric_limits<double>::quiet_NaN()); }},
      {"single-precision NaN", [](Args& a) { a.r4(std::numeric_limits<float>::quiet_NaN()); }},
      {"NaN by reference", [&](Args& a) { a.refR8(nanRef); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args args;
    c.first(args);
    args.r8(0.0).r8(0.0);
    const long before = editor->callCount();
    const auto a = method(t.get(), L"SetXYZ", args);
    EXPECT_EQ(a.hr, DISP_E_EXCEPTION) << hex(a.hr);
    EXPECT_EQ(a.description, std::wstring(expected.begin(), expected.end()));
    EXPECT_GT(editor->callCount(), before);
    EXPECT_EQ(editor->things()[1].position[0], 1.5);
  }
}

// A model object that fails with something other than a standard
// exception: the platform's call still answers an HRESULT, nothing unwinds
// through it.
class ThrowsAnything final : public host::Dispatch {
 public:
  host::DispId lookup(std::string_view member) override {
    if (member != "NMultiSelected") throw 7;
    return static_cast<host::DispId>(*jedsim::findMember(jedsim::Kind::App, member));
  }
  host::Variant invoke(host::DispId, std::string_view, host::CallKind,
                       std::span<host::Variant>) override {
    throw 7;
  }
};

TEST_F(AutomationObjectTest, AFailureOfAnyKindStaysOnTheServersSide) {
  Ref odd(jedsim::com::newAutomationObject(std::make_shared<ThrowsAnything>(), jedsim::Kind::App,
                                           nullptr));
  const auto call = method(odd.get(), L"NMultiSelected", Args().i2(0));
  EXPECT_EQ(call.hr, DISP_E_EXCEPTION) << hex(call.hr);
  EXPECT_FALSE(call.description.empty());
  // A throw during the lookup is answered as an unknown name, not as an exception with a
  // description.
  EXPECT_EQ(method(odd.get(), L"Level", Args()).hr, DISP_E_UNKNOWNNAME);
}

// A thing whose GetXYZ writes through every reference it is given, then
// fails or leaves in the last one a value no client can be handed.
class SpoilsItsOutputs final : public host::Dispatch {
 public:
  enum class Then { Fail, LeaveAnObject };
  explicit SpoilsItsOutputs(Then then) : then_(then) {}
  host::DispId lookup(std::string_view) override {
    return static_cast<host::DispId>(*jedsim::findMember(jedsim::Kind::Thing, "GetXYZ"));
  }
  host::Variant invoke(host::DispId, std::string_view, host::CallKind,
                       std::span<host::Variant> args) override {
    for (host::Variant& a : args) {
      if (a.type() == host::VarType::RefReal64) a.refReal() = 99.5;
      if (a.type() == host::VarType::RefVariant) a.refVariant() = host::Variant(99.5);
    }
    if (then_ == Then::Fail) throw host::HostError("spoiled after writing");
    args.back().refVariant() =
        host::Variant(host::ObjectRef(std::make_shared<SpoilsItsOutputs>(then_)));
    return {};
  }

 private:
  Then then_;
};

TEST_F(AutomationObjectTest, OutputsStayAsTheyWereWhenTheMemberFailsAfterWriting) {
  struct Case {
    const char* name;
    SpoilsItsOutputs::Then then;
    const wchar_t* description;
  };
  const Case cases[] = {
      {"fails", SpoilsItsOutputs::Then::Fail, L"spoiled after writing"},
      {"leaves an object", SpoilsItsOutputs::Then::LeaveAnObject,
       L"jedsim: GetXYZ wrote back a value that cannot be sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref spoiling(jedsim::com::newAutomationObject(std::make_shared<SpoilsItsOutputs>(c.then),
                                                  jedsim::Kind::Thing, nullptr));
    double x = 1.5;
    VARIANT y, z;
    VariantInit(&y);
    VariantInit(&z);
    V_VT(&y) = VT_I4;
    V_I4(&y) = 5;
    V_VT(&z) = VT_BSTR;
    V_BSTR(&z) = SysAllocString(L"old");
    // Outputs are all or nothing. In the second case the first two values could have been
    // delivered, yet x must stay 1.5 and y the integer 5, because the third cannot be sent.
    const auto a = method(spoiling.get(), L"GetXYZ", Args().refR8(x).refVariant(y).refVariant(z));
    EXPECT_EQ(a.hr, DISP_E_EXCEPTION) << hex(a.hr);
    EXPECT_EQ(a.description, c.description);
    EXPECT_EQ(x, 1.5);
    ASSERT_EQ(V_VT(&y), VT_I4);
    EXPECT_EQ(V_I4(&y), 5);
    ASSERT_EQ(V_VT(&z), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&z)), L"old");
    // The variant still owns its old string, since nothing replaced it, so the test has to free
    // it.
    VariantClear(&z);
  }
}

TEST_F(AutomationObjectTest, PropertiesKeepTheirValuesExactly) {
  Ref f = surface(1, 0);
  // Text beyond the basic plane survives both conversions.
  const std::wstring material = L"m\u00e4t\u20ac\U0001F600.mat";
  ASSERT_EQ(put(f.get(), L"Material", Args().text(material)).hr, S_OK);
  EXPECT_EQ(editor->sectors()[1].surfaces[0].material.asText(),
            "m\xc3\xa4t\xe2\x82\xac\xf0\x9f\x98\x80.mat");
  const auto back = get(f.get(), L"Material");
  ASSERT_EQ(V_VT(&back.result), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(&back.result), SysStringLen(V_BSTR(&back.result))), material);

  // A script's 16-bit literal is kept as an integer, a real as that real.
  ASSERT_EQ(put(f.get(), L"ExtraLight", Args().i2(-3)).hr, S_OK);
  EXPECT_EQ(editor->sectors()[1].surfaces[0].extraLight, host::Variant(std::int32_t{-3}));
  ASSERT_EQ(put(f.get(), L"TXScale", Args().r8(0.1)).hr, S_OK);
  EXPECT_EQ(editor->sectors()[1].surfaces[0].txScale, host::Variant(0.1));
  // Null is a value of its own: it is stored and answered as VT_NULL, not turned into empty text.
  ASSERT_EQ(put(f.get(), L"Material", Args().null()).hr, S_OK);
  const auto null = get(f.get(), L"Material");
  EXPECT_EQ(V_VT(&null.result), VT_NULL);
}

TEST_F(AutomationObjectTest, ObjectsAreReleasedOnceAndEachClientEndsOnce) {
  // The fixture's own application object is already counted here, so the test compares with this
  // start value. The second client then adds three: its application, level and thing.
  const long handles = editor->liveHandles();
  {
    Ref second = newApp();
    Ref l = objectOf(get(second.get(), L"Level"));
    Ref t = objectOf(method(l.get(), L"GetThing", Args().i2(0)));
    EXPECT_EQ(editor->liveHandles(), handles + 3);
    second.reset();
    l.reset();
    // Each object of a client keeps the session alive, so releasing the application and the level
    // does not end it while the thing remains.
    EXPECT_EQ(sessionsEnded, 0);  // the thing is still held
    // The object still answers after the objects it came from are gone.
    EXPECT_EQ(method(t.get(), L"Update", Args()).hr, S_OK);
  }
  EXPECT_EQ(sessionsEnded, 1);
  EXPECT_EQ(editor->liveHandles(), handles);
  app.reset();
  EXPECT_EQ(sessionsEnded, 2);
  // This count takes no editor and covers all the COM objects, so the fixture's application has to
  // be released first. TearDown resets it again, which does nothing on an empty reference.
  EXPECT_EQ(jedsim::com::liveComObjects(), 0);
}

}  // namespace
