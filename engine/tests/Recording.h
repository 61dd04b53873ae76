#pragma once

// Test doubles for the engine: a window that records what the run did to
// it, and a tiny late-bound host that records every call it receives and
// answers from a small table of canned values.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/WindowPort.h"
#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/Variant.h"

namespace enginetest {

// Window side: progress and caption changes, in order, as short texts
// ("show 6", "step", "hide", "caption DONE"). `events` may be shared with a
// FakeHost so that host calls and window changes interleave in one list.
class RecordingWindow : public engine::WindowPort {
 public:
  explicit RecordingWindow(
      std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>())
      : events(std::move(log)) {}

  bool rotateThingsChecked() const override {
    ++rotateReads;
    return rotate;
  }
  std::int32_t adjoinPairCount() const override { return static_cast<std::int32_t>(pairs.size()); }
  engine::AdjoinPair adjoinPair(std::int32_t row) const override {
    return pairs.at(static_cast<std::size_t>(row));
  }
  void showProgress(std::int32_t maximum) override {
    progressMax = maximum;
    progressShown = true;
    events->push_back("show " + std::to_string(maximum));
  }
  void stepProgress() override {
    ++steps;
    events->push_back("step");
  }
  void hideProgress() override {
    progressShown = false;
    ++hides;
    events->push_back("hide");
  }
  void setRepCaption(std::string_view text) override {
    caption = std::string(text);
    events->push_back("caption " + caption);
  }
  // Noted apart from `events`: how many host calls had been made at each.
  void keepResponsive() override { keptAt.push_back(callsMade ? callsMade() : 0); }

  bool rotate = true;
  mutable int rotateReads = 0;
  std::vector<engine::AdjoinPair> pairs;
  std::int32_t progressMax = -1;
  bool progressShown = false;
  int steps = 0;
  int hides = 0;
  std::string caption = "WAIT";
  std::shared_ptr<std::vector<std::string>> events;
  std::function<std::size_t()> callsMade;
  std::vector<std::size_t> keptAt;
};

// Host side. Every object answers every member: "Level" and the Get...
// members that name an item answer a new object; the members that report
// through references write the canned point, orientation and so on into
// them; counts come from `counts`; anything else answers integer 0.
struct FakeCall {
  std::string object;
  std::string member;
  host::CallKind kind;
  std::vector<host::Variant> args;   // as received, references dereferenced
  std::vector<host::VarType> types;  // as passed: shows which went by reference
};

class FakeHost : public std::enable_shared_from_this<FakeHost> {
 public:
  explicit FakeHost(
      std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>())
      : events(std::move(log)) {}

  host::ObjectRef application();

  std::vector<FakeCall> calls;
  std::shared_ptr<std::vector<std::string>> events;  // "Object.Member" per call
  std::map<std::string, std::int32_t> counts;        // "JedSector.NVertices" -> 4
  double point[3] = {1.0, 2.0, 3.0};                 // GetXYZ / GetVertex answers
  double orient[3] = {0.0, 0.0, 0.0};                // GetOrient answer
  host::Variant mots{true};
  long failAt = 0;  // the n-th call (from 1) fails

  host::Variant answer(const std::string& object, const std::string& member,
                       std::span<host::Variant> args);
};

// The calls of one sector copier pass as "Object.Member", ":=" marking a
// property write: `sectors` sectors, each of `vertices` vertices and
// `surfaces` surfaces of `corners` corners, then the surface-mode switch and
// one SetCurSF / SendKey pair per adjoin pair.
std::vector<std::string> sectorPassCalls(int sectors, int vertices, int surfaces, int corners,
                                         int pairs);

}  // namespace enginetest
