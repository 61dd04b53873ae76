#include "jedsim/Editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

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

std::shared_ptr<Editor> Editor::copyLevel() const {
  auto copy = std::make_shared<Editor>();
  State& to = *copy->state_;
  to.sectors = state_->sectors;
  to.things = state_->things;
  to.lights = state_->lights;
  to.selections = state_->selections;
  to.version = state_->version;
  to.mots = state_->mots;
  to.revision = state_->revision;
  return copy;
}

host::ObjectRef Editor::application() {
  return makeApplication(state_);
}

std::vector<Sector>& Editor::sectors() {
  state_->adjoinIndex.markAllStale();
  ++state_->revision;
  return state_->sectors;
}
const std::vector<Sector>& Editor::sectors() const {
  return state_->sectors;
}
std::vector<Thing>& Editor::things() {
  ++state_->revision;
  return state_->things;
}
const std::vector<Thing>& Editor::things() const {
  return state_->things;
}
std::vector<Light>& Editor::lights() {
  ++state_->revision;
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
  if (state_->selections[static_cast<std::size_t>(mode)].add(index)) ++state_->revision;
}

void Editor::deselect(int mode, std::int32_t index) {
  checkMode(mode);
  if (state_->selections[static_cast<std::size_t>(mode)].remove(index)) ++state_->revision;
}

void Editor::clearSelection(int mode) {
  checkMode(mode);
  Selection& s = state_->selections[static_cast<std::size_t>(mode)];
  if (s.size() == 0) return;
  s.clear();
  ++state_->revision;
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
  ++state_->revision;
  return state_->version;
}
host::Variant& Editor::mots() {
  ++state_->revision;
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

void Editor::setFailAt(std::int64_t n) {
  state_->failAt = n;
}
void Editor::setExitAt(std::int64_t n) {
  state_->exitAt = n;
}
std::int64_t Editor::callCount() const {
  return state_->callCount;
}
long Editor::liveHandles() const {
  return state_->liveHandles;
}
void Editor::setChangeListener(std::function<void()> listener) {
  state_->changeListener = std::move(listener);
}
std::uint64_t Editor::revision() const {
  return state_->revision;
}
std::uint64_t Editor::adjoinIndexComparisons() const {
  return state_->adjoinIndex.comparisons();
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

// Text a client sent, made safe for a line of the log: control characters
// (C0, DEL and C1) as escapes, so no value can end a line or forge one, nor
// reach a terminal as a command. In a quoted value, quotes and backslashes
// are escaped too.
std::string escaped(std::string_view text, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (quoted && (c == '"' || c == '\\')) {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      // U+0080 to U+009F, the C1 controls, in UTF-8.
      const auto low = static_cast<unsigned char>(text[++i]);
      s += "\\u00";
      s += kHex[low >> 4];
      s += kHex[low & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// At most Editor::kLogTextLimit bytes of `text`, never ending inside a
// UTF-8 character (of up to four bytes), and what follows the text in the
// log: nothing, or the marker that says it was cut and how long it was.
struct LoggedText {
  std::string_view kept;
  std::string marker;
};

LoggedText forLog(std::string_view text) {
  const std::size_t limit = Editor::kLogTextLimit;
  if (text.size() <= limit) return {text, {}};
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80;
       ++back)
    --end;
  if ((static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) end = limit;  // not UTF-8 there
  return {text.substr(0, end), "... (" + std::to_string(text.size()) + " bytes)"};
}

std::string loggedText(std::string_view text, bool quoted) {
  const LoggedText t = forLog(text);
  return quoted ? "\"" + escaped(t.kept, true) + "\"" + t.marker
                : escaped(t.kept, false) + t.marker;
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
    case VarType::Text:
      return loggedText(v.asText(), true);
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
  std::string line = call.object + "." + loggedText(call.member, false);
  auto arg = [&call](std::size_t i) {
    using host::VarType;
    const VarType t = i < call.argTypes.size() ? call.argTypes[i] : VarType::Empty;
    const bool byRef =
        t == VarType::RefInt32 || t == VarType::RefReal64 || t == VarType::RefVariant;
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
    line += " !! " + loggedText(call.error, false);
  else if (!call.result.isEmpty())
    line += " -> " + valueText(call.result);
  return line;
}

}  // namespace jedsim
