/*
 * Sets up a form over an in-process editor for tests, with helpers that fill the editor and read
 * back the calls made to it. A test adds sectors, things or lights, calls startRecording(), works
 * the form, and compares calls() with the expected strings.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "jedsim/Editor.h"

namespace uitest {

// One call as "Object.Member(args)" or "Object.Member=value", integers bare.
inline std::string describeCall(const jedsim::CallRecord& c) {
  std::string out = c.object + "." + c.member;
  auto value = [](const host::Variant& v) {
    return v.type() == host::VarType::Int32 ? std::to_string(v.asInt()) : v.describe();
  };
  // The value put is the last argument; any before it are left out. With no arguments the text
  // ends at the equals sign.
  if (c.kind == host::CallKind::Put)
    return out + "=" + (c.args.empty() ? "" : value(c.args.back()));
  if (c.kind == host::CallKind::Get) return out;
  out += "(";
  // The comma goes before each argument but the first: 1 and 2 give "(1,2)".
  for (std::size_t i = 0; i < c.args.size(); ++i) out += (i ? "," : "") + value(c.args[i]);
  return out + ")";
}

// A window over the in-process stand-in editor, registered as "JED.App".
struct EditorWindow {
  std::shared_ptr<jedsim::Editor> editor = std::make_shared<jedsim::Editor>();
  engine::SharedState state;
  host::Runtime runtime;
  FakeDialogs dialogs;
  FakeShell shell;
  std::unique_ptr<ui::TForm1> form;

  EditorWindow() {
    runtime.initialize();
    // The factory holds its own share of the editor, so it does not depend on this object's
    // member.
    auto ed = editor;
    runtime.registerClass("JED.App", [ed] { return ed->application(); });
    // Made last, once the class it may ask the runtime for is registered.
    form = std::make_unique<ui::TForm1>(state, runtime, dialogs, shell);
  }
  ~EditorWindow() {
    // The form goes first, as it was given the state and the runtime. The host object is then
    // released while the runtime is still up.
    form.reset();
    state.HostApp.reset();
    runtime.shutdown();
  }

  // Sectors with `surfaces` walls each, none adjoined yet.
  void addSectors(int count, int surfaces = 4) {
    for (int i = 0; i < count; ++i) {
      jedsim::Sector s;
      s.surfaces.resize(static_cast<std::size_t>(surfaces));
      editor->sectors().push_back(s);
    }
  }
  // Links both sides: adjoin(0, 2, 1, 3) points surface 2 of sector 0 at surface 3 of sector 1,
  // and back. Indexes are not checked, so addSectors() must have made both.
  void adjoin(int sectorA, int surfaceA, int sectorB, int surfaceB) {
    auto& sectors = editor->sectors();
    sectors[static_cast<std::size_t>(sectorA)].surfaces[static_cast<std::size_t>(surfaceA)].adjoin =
        sectorB;
    sectors[static_cast<std::size_t>(sectorA)]
        .surfaces[static_cast<std::size_t>(surfaceA)]
        .adjoinSurface = surfaceB;
    sectors[static_cast<std::size_t>(sectorB)].surfaces[static_cast<std::size_t>(surfaceB)].adjoin =
        sectorA;
    sectors[static_cast<std::size_t>(sectorB)]
        .surfaces[static_cast<std::size_t>(surfaceB)]
        .adjoinSurface = surfaceA;
  }
  void addThings(int count) {
    for (int i = 0; i < count; ++i) editor->things().push_back(jedsim::Thing{});
  }
  void addLights(int count) {
    for (int i = 0; i < count; ++i) editor->lights().push_back(jedsim::Light{});
  }
  void selectAll(int mode, std::initializer_list<int> items) {
    for (int i : items) editor->select(mode, i);
  }

  void startRecording() {
    // Calls made during the set-up are dropped, so calls() starts with what the test does next.
    editor->clearCalls();
    editor->setRecording(true);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& c : editor->calls()) out.push_back(describeCall(c));
    return out;
  }
};

}  // namespace uitest
