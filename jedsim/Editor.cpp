#include "jedsim/Editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "jedsim/EditorState.h"

namespace jedsim {

// ---- Selection ----------------------------------------------------------

bool Selection::add(std::int32_t index) {
  if (!position_.emplace(index, static_cast<std::int32_t>(order_.size())).second) return false;
  order_.push_back(index);
  return true;
}

bool Selection::remove(std::int32_t index) {
  const auto it = position_.find(index);
  if (it == position_.end()) return false;
  const auto at = static_cast<std::size_t>(it->second);
  position_.erase(it);
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
  for (std::size_t i = at; i < order_.size(); ++i)
    position_[order_[i]] = static_cast<std::int32_t>(i);
  return true;
}

void Selection::clear() {
  order_.clear();
  position_.clear();
}

std::int32_t Selection::find(std::int32_t index) const {
  const auto it = position_.find(index);
  return it == position_.end() ? -1 : it->second;
}

// ---- Editor -------------------------------------------------------------

Editor::Editor() : state_(std::make_shared<State>()) {}
Editor::~Editor() = default;

host::ObjectRef Editor::application() {
  return makeApplication(state_);
}

std::vector<Sector>& Editor::sectors() {
  state_->adjoinIndex.markAllStale();
  return state_->sectors;
}
const std::vector<Sector>& Editor::sectors() const {
  return state_->sectors;
}
std::vector<Thing>& Editor::things() {
  return state_->things;
}
const std::vector<Thing>& Editor::things() const {
  return state_->things;
}
std::vector<Light>& Editor::lights() {
  return state_->lights;
}
const std::vector<Light>& Editor::lights() const {
  return state_->lights;
}

namespace {
void checkMode(int mode) {
  if (mode < 0 || mode >= kSelectionModes)
    throw std::out_of_range("jedsim: selection mode " + std::to_string(mode) +
                            " out of range (0..6)");
}
}  // namespace

const std::vector<std::int32_t>& Editor::selection(int mode) const {
  checkMode(mode);
  return state_->selections[static_cast<std::size_t>(mode)].order();
}

void Editor::select(int mode, std::int32_t index) {
  checkMode(mode);
  // Sectors, things and lights are saved with the level, so they must name
  // an item; the other modes hold the editor's own item codes.
  std::size_t count = 0;
  bool checked = true;
  switch (mode) {
    case 0:
      count = state_->sectors.size();
      break;
    case 3:
      count = state_->things.size();
      break;
    case 5:
      count = state_->lights.size();
      break;
    default:
      checked = false;
  }
  if (index < 0 || (checked && static_cast<std::size_t>(index) >= count))
    throw std::out_of_range("jedsim: cannot select item " + std::to_string(index) + " in mode " +
                            std::to_string(mode));
  state_->selections[static_cast<std::size_t>(mode)].add(index);
}

void Editor::deselect(int mode, std::int32_t index) {
  checkMode(mode);
  state_->selections[static_cast<std::size_t>(mode)].remove(index);
}

void Editor::clearSelection(int mode) {
  checkMode(mode);
  state_->selections[static_cast<std::size_t>(mode)].clear();
}

bool Editor::isSelected(int mode, std::int32_t index) const {
  checkMode(mode);
  return state_->selections[static_cast<std::size_t>(mode)].find(index) >= 0;
}

int Editor::mapMode() const {
  return state_->mapMode;
}
std::int32_t Editor::currentThing() const {
  return state_->currentThing;
}
std::pair<std::int32_t, std::int32_t> Editor::currentSurface() const {
  return {state_->currentSector, state_->currentSurface};
}
host::Variant& Editor::version() {
  return state_->version;
}
host::Variant& Editor::mots() {
  return state_->mots;
}

void Editor::setRecording(bool on) {
  state_->recording = on;
}
const std::vector<CallRecord>& Editor::calls() const {
  return state_->calls;
}
void Editor::clearCalls() {
  state_->calls.clear();
}
void Editor::setLogSink(std::function<void(const std::string&)> sink) {
  state_->logSink = std::move(sink);
}

void Editor::setFailAt(long n) {
  state_->failAt = n;
}
void Editor::setExitAt(long n) {
  state_->exitAt = n;
}
long Editor::callCount() const {
  return state_->callCount;
}
long Editor::liveHandles() const {
  return state_->liveHandles;
}
void Editor::setChangeListener(std::function<void()> listener) {
  state_->changeListener = std::move(listener);
}

// ---- Call lines ---------------------------------------------------------

namespace {

// Reals always show a point or an exponent, so a real 3 and an integer 3
// read differently in a log; the digits are the shortest that read back.
std::string realText(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string valueText(const host::Variant& v) {
  using host::VarType;
  switch (v.type()) {
    case VarType::Empty:
      return "empty";
    case VarType::Null:
      return "null";
    case VarType::Bool:
      return v.asBool() ? "true" : "false";
    case VarType::Int32:
      return std::to_string(v.asInt());
    case VarType::Real64:
      return realText(v.asReal());
    case VarType::Text: {
      std::string s = "\"";
      for (const char c : v.asText()) {
        if (c == '"' || c == '\\') s += '\\';
        if (c == '\n') {
          s += "\\n";
          continue;
        }
        s += c;
      }
      return s + "\"";
    }
    case VarType::Object:
      return "object";
    default:
      return v.describe();
  }
}

}  // namespace

// One line per call:
//   JedApp.MapMode := 1
//   JedLevel.NSectors -> 4
//   JedSector.GetVertex(0, &0.0, &0.0, &0.0)
//   JedSurface.GetVertex(7) !! GetVertex: corner index 7 out of range (count 4)
// A by-reference argument is marked with &.
std::string Editor::formatCall(const CallRecord& call) {
  std::string line = call.object + "." + call.member;
  auto arg = [&call](std::size_t i) {
    const bool byRef = i < call.argTypes.size() && call.argTypes[i] >= host::VarType::RefInt32;
    return (byRef ? "&" : "") + valueText(call.args[i]);
  };
  if (call.kind == host::CallKind::Put) {
    line += " :=";
    for (std::size_t i = 0; i < call.args.size(); ++i) line += " " + arg(i);
  } else if (!call.args.empty() || call.kind == host::CallKind::Method) {
    line += "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) line += (i ? ", " : "") + arg(i);
    line += ")";
  }
  if (call.failed)
    line += " !! " + call.error;
  else if (!call.result.isEmpty())
    line += " -> " + valueText(call.result);
  return line;
}

}  // namespace jedsim
