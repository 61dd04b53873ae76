// The argument forms that the COM server coerces by must be the ones the
// level model takes: every member of every object kind, called with exactly
// its forms, succeeds, and called with one argument fewer, fails.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/Object.h"
#include "jedsim/Editor.h"
#include "jedsim/com/ArgForms.h"
#include "jedsim/tests/TestLevels.h"

namespace {

using host::Object;
using host::Variant;
using jedsim::Kind;
using jedsim::Member;

// One object of every kind over a level that has an item of each, selected.
struct Objects {
  Objects() {
    editor->sectors().push_back(jedsim::fixtures::box(0, 0, 1, 1));
    editor->things().resize(1);
    editor->lights().resize(1);
    for (int mode : {0, 3, 5}) editor->select(mode, 0);
    app = Object(editor->application());
    level = Object::fromResult(app.get("Level"), "Level");
    sector = Object::fromResult(level.call("GetSector", 0), "GetSector");
    surface = Object::fromResult(sector.call("GetSurface", 0), "GetSurface");
    thing = Object::fromResult(level.call("GetThing", 0), "GetThing");
    light = Object::fromResult(level.call("GetLight", 0), "GetLight");
  }
  const Object& of(Kind k) const {
    switch (k) {
      case Kind::App:
        return app;
      case Kind::Level:
        return level;
      case Kind::Sector:
        return sector;
      case Kind::Surface:
        return surface;
      case Kind::Thing:
        return thing;
      case Kind::Light:
        return light;
    }
    return app;
  }
  std::shared_ptr<jedsim::Editor> editor = std::make_shared<jedsim::Editor>();
  Object app, level, sector, surface, thing, light;
};

// Arguments of those forms: 0 (an index that exists) for integers, 0.5 for reals,
// references for what is written back, and for a property its own value.
struct Built {
  explicit Built(std::string_view forms, std::size_t count, const Variant& value)
      : ints(forms.size()), reals(forms.size()), args(count) {
    for (std::size_t i = 0; i < count; ++i) {
      switch (forms[i]) {
        case jedsim::com::kInt:
          args[i] = Variant(std::int32_t{0});
          break;
        case jedsim::com::kReal:
          args[i] = Variant(0.5);
          break;
        case jedsim::com::kOutInt:
          args[i] = Variant::ref(ints[i]);
          break;
        case jedsim::com::kOutReal:
          args[i] = Variant::ref(reals[i]);
          break;
        default:
          args[i] = value;
      }
    }
  }
  std::vector<std::int32_t> ints;
  std::vector<double> reals;
  std::vector<Variant> args;
};

std::string callWith(const Object& o, Member m, host::CallKind kind, std::string_view forms,
                     std::size_t count, const Variant& value) {
  Built built(forms, count, value);
  const std::string_view name = jedsim::memberInfo(m).name;
  try {
    o.ref()->invoke(o.ref()->lookup(name), name, kind, built.args);
  } catch (const host::HostError& e) {
    return e.what();
  }
  return "";
}

TEST(ArgForms, AreTheFormsTheModelTakes) {
  for (std::size_t k = 0; k < jedsim::kKindCount; ++k) {
    const auto kind = static_cast<Kind>(k);
    for (std::size_t i = 0; i < jedsim::memberCount(); ++i) {
      const auto m = static_cast<Member>(i);
      if (!jedsim::hasMember(kind, m)) continue;
      SCOPED_TRACE(std::string(jedsim::kindName(kind)) + "." +
                   std::string(jedsim::memberInfo(m).name));
      Objects objects;  // fresh each time: commands change the level
      const Object& o = objects.of(kind);
      EXPECT_EQ(jedsim::findMember(kind, jedsim::memberInfo(m).name), m);
      const auto forms = jedsim::com::argForms(m, false);
      ASSERT_TRUE(forms);
      EXPECT_EQ(callWith(o, m, host::CallKind::Method, *forms, forms->size(), {}), "");
      if (!forms->empty()) {
        EXPECT_NE(callWith(o, m, host::CallKind::Method, *forms, forms->size() - 1, {}), "");
      }

      const auto putForms = jedsim::com::argForms(m, true);
      ASSERT_EQ(putForms.has_value(), jedsim::memberInfo(m).put != nullptr);
      if (!putForms) continue;
      ASSERT_EQ(putForms->size(), 1u);
      const Variant value = o.get(jedsim::memberInfo(m).name);
      EXPECT_EQ(callWith(o, m, host::CallKind::Put, *putForms, 1, value), "");
    }
  }
}

}  // namespace
