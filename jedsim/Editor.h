#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Dispatch.h"
#include "host/Variant.h"

namespace jedsim {

class LevelFileSystem;

// ---- The level model --------------------------------------------------
// Values that the tool reads and writes back unchanged are held as variants,
// so their type and value survive exactly.

struct Corner {
  std::int32_t vertex = 0;  // index into the sector's vertex list
  double u = 0.0, v = 0.0;
  double light = 0.0;
  std::array<double, 3> rgb{0.0, 0.0, 0.0};
};

struct Surface {
  std::int32_t adjoin = -1;         // adjoined sector, -1 for none
  std::int32_t adjoinSurface = -1;  // its surface
  std::array<std::int32_t, 3> flags{0, 0, 0};
  std::array<std::int32_t, 3> geoLightTex{0, 0, 0};
  host::Variant material{std::string()};
  host::Variant extraLight{0.0};
  host::Variant txScale{1.0};
  std::vector<Corner> corners;
  bool updated = false;
};

struct Sector {
  host::Variant flags{0}, ambient{0.0}, extraLight{0.0}, colorMap{std::string()},
      sound{std::string()}, volume{0.0}, layer{0};
  std::array<double, 3> tint{0.0, 0.0, 0.0};
  std::vector<std::array<double, 3>> vertices;
  std::vector<Surface> surfaces;
  bool updated = false;
};

struct Thing {
  host::Variant templ{std::string()}, layer{0};
  std::array<double, 3> position{0.0, 0.0, 0.0};
  std::array<double, 3> orient{0.0, 0.0, 0.0};  // pitch, yaw, roll in degrees
  bool snapped = false;                         // set by the thing-mode key SendKey(2, 65)
  bool updated = false;
};

struct Light {
  std::array<double, 3> position{0.0, 0.0, 0.0};
  std::array<double, 3> rgb{1.0, 1.0, 1.0};   // a new light's colour
  std::array<double, 2> intensity{1.0, 1.0};  // and intensity
  host::Variant range{0.0}, flags{0}, layer{0};
  bool updated = false;
};

// One call the editor received, as the tests and --log see it.
struct CallRecord {
  std::string object;  // "JedApp", "JedLevel", "JedSector", "JedSurface", "JedThing", "JedLight"
  std::string member;
  host::CallKind kind = host::CallKind::Method;
  std::vector<host::Variant> args;      // values as received (by-reference arguments dereferenced)
  std::vector<host::VarType> argTypes;  // as received, so by-reference passing shows
  host::Variant result;
  bool failed = false;
  std::string error;  // the description when failed
};

// Thrown for a level file that cannot be read; the message names the file
// (when there is one) and the fault.
class LevelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stand-in editor: a level, the multiselections of modes 0 to 6, the
// current thing and surface, the map mode, and the automation objects that
// serve them. Every member answers in constant time.
class Editor {
 public:
  Editor();
  ~Editor();

  static std::shared_ptr<Editor> fromJson(const nlohmann::json& level,
                                          std::string_view source = "");
  static std::shared_ptr<Editor> fromJsonText(std::string_view text, std::string_view source = "");
  static std::shared_ptr<Editor> load(const std::string& path);
  nlohmann::json toJson() const;
  // Through `system`'s calls, or the real ones for null.
  void save(const std::string& path, LevelFileSystem* system = nullptr) const;
  // A new editor holding a copy of what save() writes (and the revision),
  // without the call log, listeners or fault switches.
  std::shared_ptr<Editor> copyLevel() const;

  // A new "JED.App" object over this editor (one handle).
  host::ObjectRef application();

  // Direct access for tests and the view. The mutable sectors() marks the
  // coincident-surface index stale (rebuilt at the next adjoin key), so take
  // a fresh reference after an adjoin key before editing geometry again. The
  // const overloads leave the index alone.
  std::vector<Sector>& sectors();
  const std::vector<Sector>& sectors() const;
  const std::vector<Thing>& things() const;
  const std::vector<Light>& lights() const;
  std::vector<Thing>& things();
  std::vector<Light>& lights();
  const std::vector<std::int32_t>& selection(int mode) const;
  void select(int mode, std::int32_t index);  // appends when not yet selected
  void deselect(int mode, std::int32_t index);
  void clearSelection(int mode);
  bool isSelected(int mode, std::int32_t index) const;
  int mapMode() const;
  std::int32_t currentThing() const;
  std::pair<std::int32_t, std::int32_t> currentSurface() const;  // sector, surface
  host::Variant& version();
  host::Variant& mots();

  // Call log. Recording keeps every call in memory (tests); the log sink
  // gets one formatted line per call (--log).
  void setRecording(bool on);
  const std::vector<CallRecord>& calls() const;
  void clearCalls();
  void setLogSink(std::function<void(const std::string& line)> sink);
  // A text (a value, a member name, an error) longer than this many bytes
  // is logged cut, on a character boundary, with its length: one client's
  // long text costs a line, not megabytes of log.
  static constexpr std::size_t kLogTextLimit = 1024;
  static std::string formatCall(const CallRecord& call);

  // Fault switches, counting calls from 1: call n fails with a host error
  // naming the member, or the process exits at once on receiving call n.
  void setFailAt(std::int64_t n);
  void setExitAt(std::int64_t n);
  std::int64_t callCount() const;

  // Automation objects currently alive (handles not yet released).
  long liveHandles() const;

  // Called after every call that may have changed the level (for a view).
  void setChangeListener(std::function<void()> listener);

  // Grows with every change to what save() writes: the items, their values
  // and the multiselections (not the map mode, the current items or the
  // Update marks). The mutable accessors above count as a change, since
  // their caller may edit through them.
  std::uint64_t revision() const;

  // Work of the adjoin key so far, for tests and benchmarks (see
  // AdjoinIndex::comparisons).
  std::uint64_t adjoinIndexComparisons() const;

  struct State;  // implementation
 private:
  std::shared_ptr<State> state_;
};

}  // namespace jedsim
