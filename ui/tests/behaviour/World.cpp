/*
 * Builds one window over a chosen view for a behaviour test and gives the test short ways to set
 * up the level, act on the controls and read back what happened. The application object registered
 * as "JED.App" is wrapped, so that one named member can first run an action and feed waits to the
 * window before the real call is made. slowCall, hungCall and onCall arm that wrapper through
 * fields of World, and the next matching call disarms it. The constructor leaves the window
 * uncreated until open() is called.
 */
#include "World.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/Waiting.h"

namespace uitest {
namespace {

// The editor's application object behind a backend that waits for one
// member's answer, giving the window its waits meanwhile.
class SlowApplication : public host::Dispatch {
 public:
  SlowApplication(host::ObjectRef inner, World& world) : inner_(std::move(inner)), world_(world) {}
  host::DispId lookup(std::string_view member) override { return inner_->lookup(member); }
  host::Variant invoke(host::DispId id, std::string_view member, host::CallKind kind,
                       std::span<host::Variant> args) override {
    if (!world_.slowMember.empty() && member == world_.slowMember) {
      // Disarmed before the action runs, so a call of the same member made from within the action
      // goes straight through.
      world_.slowMember.clear();
      // The exchange empties whileSlow first, so an action that arms a new one does not overwrite
      // the function being run.
      if (world_.whileSlow) std::exchange(world_.whileSlow, nullptr)();
      // Each wait is the total so far, not a step: with slowWaits at 3 the window is told of one,
      // two and then three slices.
      for (int i = 1; i <= world_.slowWaits; ++i) world_.form->whileWaiting(i * host::kWaitSlice);
    }
    return inner_->invoke(id, member, kind, args);
  }

 private:
  host::ObjectRef inner_;
  World& world_;
};

}  // namespace

std::string describeCall(const jedsim::CallRecord& c) {
  std::string out = c.object + "." + c.member;
  auto value = [](const host::Variant& v) {
    return v.type() == host::VarType::Int32 ? std::to_string(v.asInt()) : v.describe();
  };
  // A put shows its last argument, the value assigned: arguments 2 and 5 give "=5", and none at
  // all gives a bare "=".
  if (c.kind == host::CallKind::Put)
    return out + "=" + (c.args.empty() ? "" : value(c.args.back()));
  if (c.kind == host::CallKind::Get) return out;
  out += "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) out += (i ? "," : "") + value(c.args[i]);
  return out + ")";
}

World::World(const ViewKind& kind, Editor registered) {
  runtime.initialize();
  if (registered == Editor::Registered) {
    auto ed = editor;
    // The factory keeps `this`, which stays valid because World can be neither copied nor moved.
    runtime.registerClass("JED.App", [ed, this]() -> host::ObjectRef {
      return std::make_shared<SlowApplication>(ed->application(), *this);
    });
  }
  harness = kind.make();
  form = std::make_unique<ui::TForm1>(state, runtime, dialogs, shell, harness->view());
  form->setEndNow([this] { ++endNowCalls; });
  dialogs.focus = [this] { return harness->focused(); };
}

// The form goes first, as it works on the harness's view. The application object is released by
// hand before the shutdown, since `state` is declared before `runtime` and would otherwise outlive
// it.
World::~World() {
  form.reset();
  harness.reset();
  state.HostApp.reset();
  runtime.shutdown();
}

::testing::AssertionResult World::open() {
  form->FormCreate();
  if (form->ending()) return ::testing::AssertionFailure() << "start-up ended the program";
  return harness->show();
}

void World::click(ui::Control c) {
  clickWith(ui::MouseButton::Left, c);
}

void World::clickWith(ui::MouseButton button, ui::Control c) {
  harness->press(button, c);
  harness->release(button, c);
}

// Row by row, so the cell at column c of row r is at index r * kGridColumns + c.
std::vector<std::string> World::cells(ui::Control grid) const {
  std::vector<std::string> out;
  const int rows = harness->view().gridRowCount(grid);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < ui::kGridColumns; ++c) out.push_back(harness->cell(grid, c, r));
  }
  return out;
}

std::vector<std::pair<int, int>> World::pairs() const {
  std::vector<std::pair<int, int>> out;
  const ui::View& v = harness->view();
  EXPECT_EQ(v.listItemCount(ui::Control::AdjoinSCList), v.listItemCount(ui::Control::AdjoinSFList));
  for (int i = 0; i < form->adjoinPairCount(); ++i) {
    const engine::AdjoinPair p = form->adjoinPair(i);
    out.emplace_back(p.position, p.surface);
  }
  return out;
}

void World::addSectors(int count, int surfaces) {
  for (int i = 0; i < count; ++i) {
    jedsim::Sector s;
    s.surfaces.resize(static_cast<std::size_t>(surfaces));
    editor->sectors().push_back(s);
  }
}

// Writes both sides: adjoin(0, 2, 1, 3) points surface 2 of sector 0 at surface 3 of sector 1, and
// back. Both must exist already, as the indexes are not checked.
void World::adjoin(int sectorA, int surfaceA, int sectorB, int surfaceB) {
  auto& sectors = editor->sectors();
  auto& a = sectors[static_cast<std::size_t>(sectorA)].surfaces[static_cast<std::size_t>(surfaceA)];
  auto& b = sectors[static_cast<std::size_t>(sectorB)].surfaces[static_cast<std::size_t>(surfaceB)];
  a.adjoin = sectorB;
  a.adjoinSurface = surfaceB;
  b.adjoin = sectorA;
  b.adjoinSurface = surfaceA;
}

void World::addThings(int count) {
  for (int i = 0; i < count; ++i) editor->things().push_back(jedsim::Thing{});
}

void World::addLights(int count) {
  for (int i = 0; i < count; ++i) editor->lights().push_back(jedsim::Light{});
}

void World::selectAll(int mode, std::initializer_list<int> items) {
  for (int i : items) editor->select(mode, i);
}

void World::startRecording() {
  editor->clearCalls();
  editor->setRecording(true);
}

int World::callCount(const std::string& call) const {
  int n = 0;
  for (const std::string& c : calls()) n += c == call ? 1 : 0;
  return n;
}

// There is one slot, so arming again before the call comes replaces what was armed.
void World::slowCall(std::string member, std::function<void()> slow) {
  slowMember = std::move(member);
  whileSlow = std::move(slow);
  slowWaits = kWaitSlices;
}

void World::hungCall(std::string member, std::function<void()> whileHung) {
  slowMember = std::move(member);
  whileSlow = std::move(whileHung);
  // The division drops a remainder, so the two extra waits carry the last one past the limit: a
  // limit of 10.5 slices gives 12 waits.
  slowWaits = static_cast<int>(host::kHungCall / host::kWaitSlice) + 2;
}

void World::onCall(std::string member, std::function<void()> action) {
  slowMember = std::move(member);
  whileSlow = std::move(action);
  slowWaits = 0;
}

std::vector<std::string> World::calls() const {
  std::vector<std::string> out;
  for (const auto& c : editor->calls()) out.push_back(describeCall(c));
  return out;
}

}  // namespace uitest
