// The level file: read and written a piece at a time, in memory that grows
// with the level and never with a document of the whole file; every fault
// read gets a clear message, and every value written reads back with its
// type and bits.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <nlohmann/detail/conversions/to_chars.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jedsim/Editor.h"
#include "jedsim/EditorState.h"
#include "jedsim/JsonFragment.h"
#include "jedsim/LevelFile.h"
#include "jedsim/OrderedPieces.h"

namespace jedsim {
namespace {

using host::Variant;
using host::VarType;
using nlohmann::json;

// Other multiselection modes are kept under these names.
constexpr const char* kModeKeys[kSelectionModes] = {"sectors", "mode1",  "mode2", "things",
                                                    "mode4",   "lights", "mode6"};

// What a message says a value is: "\"uv\"", "\"flags\"[2]", "vertex 3",
// made into text only when a message is written.
struct What {
  const char* name;
  bool quoted = true;
  std::size_t index = kNone;    // "vertex 3"
  std::size_t element = kNone;  // "\"uv\"[1]"
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static What item(const char* name, std::size_t index) { return {name, false, index}; }
  What operator[](std::size_t i) const {
    What w = *this;
    w.element = i;
    return w;
  }
  std::string text() const {
    std::string t = quoted ? "\"" + std::string(name) + "\"" : std::string(name);
    if (index != kNone) t += " " + std::to_string(index);
    if (element != kNone) t += "[" + std::to_string(element) + "]";
    return t;
  }
};

// Where a value stands, as a message names it ("sector 2, surface 1"), made
// into text only when a message is written.
class Place {
 public:
  Place() = default;  // the file itself
  Place(std::string (*named)(const void*), const void* from) : text_(named), from_(from) {}
  std::string text() const { return text_ ? text_(from_) : std::string(); }

 private:
  std::string (*text_)(const void*) = nullptr;
  const void* from_ = nullptr;
};

// A set of key names, each found by a hash of its length and its first and
// last bytes and one comparison, not by trying every name in turn.
class KeyTable {
 public:
  explicit KeyTable(std::span<const char* const> names) : names_(names) {
    slots_.fill(-1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::size_t s = slot(names[i]);
      while (slots_[s] >= 0) s = (s + 1) % kSlots;
      slots_[s] = static_cast<std::int8_t>(i);
    }
  }
  // The name's place in the list, or -1.
  int find(std::string_view key) const {
    for (std::size_t s = slot(key);; s = (s + 1) % kSlots) {
      const int i = slots_[s];
      if (i < 0 || key == names_[static_cast<std::size_t>(i)]) return i;
    }
  }
  const char* name(int i) const { return names_[static_cast<std::size_t>(i)]; }

 private:
  static constexpr std::size_t kSlots = 64;  // well over the longest list
  static std::size_t slot(std::string_view k) {
    if (k.empty()) return 0;
    return (k.size() * 7 + static_cast<unsigned char>(k.front()) * 3 +
            static_cast<unsigned char>(k.back())) %
           kSlots;
  }
  std::span<const char* const> names_;
  std::array<std::int8_t, kSlots> slots_{};
};

constexpr const char* kTopKeys[] = {"version", "mots", "sectors", "things", "lights", "selection"};
constexpr const char* kSectorKeys[] = {"flags",  "ambient", "extralight", "colormap", "sound",
                                       "volume", "layer",   "tint",       "vertices", "surfaces"};
constexpr const char* kSurfaceKeys[] = {"adjoin",   "adjoinsurface", "flags",   "geolighttex",
                                        "material", "extralight",    "txscale", "corners"};
constexpr const char* kCornerKeys[] = {"vertex", "uv", "light", "rgb"};
constexpr const char* kThingKeys[] = {"template", "layer", "position", "orient", "snapped"};
constexpr const char* kLightKeys[] = {"position", "rgb", "intensity", "range", "flags", "layer"};
enum TopKey { kVersion, kMots, kSectors, kThings, kLights, kSelection };
enum SectorKey {
  kSFlags,
  kAmbient,
  kSExtraLight,
  kColorMap,
  kSound,
  kVolume,
  kSLayer,
  kTint,
  kVertices,
  kSurfaces
};
enum SurfaceKey {
  kAdjoin,
  kAdjoinSurface,
  kFFlags,
  kGeoLightTex,
  kMaterial,
  kFExtraLight,
  kTxScale,
  kCorners
};
enum CornerKey { kVertex, kUv, kCLight, kCRgb };
enum ThingKey { kTemplate, kTLayer, kTPosition, kOrient, kSnapped };
enum LightKey { kLPosition, kLRgb, kIntensity, kRange, kLFlags, kLLayer };

const KeyTable& keyTable(std::span<const char* const> names) {
  static const KeyTable top(kTopKeys), sector(kSectorKeys), surface(kSurfaceKeys),
      corner(kCornerKeys), thing(kThingKeys), light(kLightKeys), modes(kModeKeys);
  if (names.data() == kTopKeys) return top;
  if (names.data() == kSectorKeys) return sector;
  if (names.data() == kSurfaceKeys) return surface;
  if (names.data() == kCornerKeys) return corner;
  if (names.data() == kThingKeys) return thing;
  if (names.data() == kLightKeys) return light;
  return modes;
}

using Value = JsonFragment::Value;

class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
    std::string msg;
    if (!source_.empty()) msg = source_ + ": ";
    if (!where.empty()) msg += where + ": ";
    throw LevelError(msg + fault);
  }
  [[noreturn]] void fail(const Place& where, const std::string& fault) const {
    fail(where.text(), fault);
  }

  // An object's members by their place in `names` (none where absent);
  // any other key is refused, the first of them in the order of bytes.
  template <std::size_t N>
  std::array<std::optional<Value>, N> members(const Value& j, const Place& where,
                                              const char* const (&names)[N]) const {
    if (!j.isObject()) fail(where, "expected an object, found " + std::string(j.typeName()));
    const KeyTable& table = keyTable(names);
    std::array<std::optional<Value>, N> found;
    const std::string* unknown = nullptr;
    for (int i = j.first(); i >= 0; i = j.child(i).next()) {
      const Value m = j.child(i);
      const int k = table.find(m.key());
      if (k >= 0)
        found[static_cast<std::size_t>(k)] = m;
      else if (!unknown || m.key() < *unknown)
        unknown = &m.key();
    }
    if (unknown) fail(where, "unknown key \"" + *unknown + "\"");
    return found;
  }

  double real(const Value& j, const Place& where, const What& what) const {
    if (!j.isNumber()) fail(where, what.text() + " must be a number, found " + j.typeName());
    return j.real();
  }

  std::int32_t integer(const Value& j, const Place& where, const What& what) const {
    if (j.isInteger()) {
      const auto v = j.integer();
      if (j.isUnsigned() && j.natural() > std::uint64_t{INT32_MAX})
        fail(where, what.text() + " is out of the 32-bit range");
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
      fail(where, what.text() + " is out of the 32-bit range");
    }
    fail(where, what.text() + " must be an integer, found " +
                    (j.isFloat() ? std::string("a real") : std::string(j.typeName())));
  }

  template <std::size_t N>
  std::array<double, N> reals(const Value& j, const Place& where, const What& what) const {
    if (!j.isArray() || j.size() != N)
      fail(where, what.text() + " must be an array of " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    std::size_t k = 0;
    for (int i = j.first(); i >= 0; i = j.child(i).next(), ++k)
      out[k] = real(j.child(i), where, what[k]);
    return out;
  }

  std::array<std::int32_t, 3> integers3(const Value& j, const Place& where,
                                        const What& what) const {
    if (!j.isArray() || j.size() != 3) fail(where, what.text() + " must be an array of 3 integers");
    std::array<std::int32_t, 3> out{};
    std::size_t k = 0;
    for (int i = j.first(); i >= 0; i = j.child(i).next(), ++k)
      out[k] = integer(j.child(i), where, what[k]);
    return out;
  }

  // A value the editor hands back unchanged: keeps its JSON type. Integers
  // beyond 32 bits become reals, the only number type left that holds them.
  Variant scalar(const Value& j, const Place& where, const What& what) const {
    switch (j.type()) {
      case JsonFragment::Type::Null:
        return Variant::null();
      case JsonFragment::Type::Boolean:
        return Variant(j.boolean());
      case JsonFragment::Type::String:
        return Variant(j.text());
      case JsonFragment::Type::Float:
        return Variant(j.real());
      case JsonFragment::Type::Integer: {
        const auto v = j.integer();
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<std::int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      case JsonFragment::Type::Unsigned: {
        const auto v = j.natural();
        if (v <= std::uint64_t{INT32_MAX}) return Variant(static_cast<std::int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      default:
        fail(where,
             what.text() + " must be a number, text, boolean or null, found " + j.typeName());
    }
  }

  Corner corner(const Value& j, const Place& where) const;
  Thing thing(const Value& j, const Place& where) const;
  Light light(const Value& j, const Place& where) const;
  void adjoins(const std::vector<Sector>& sectors) const;

 private:
  // An owned copy, so the view passed to the constructor need not outlive it. When empty, messages
  // carry no source prefix.
  std::string source_;
};

// Names an item by its zero-based index, as indices are in the file: at("sector", 0) gives "sector
// 0".
std::string at(const char* what, std::size_t i) {
  return std::string(what) + " " + std::to_string(i);
}

// A corner's vertex is checked against its sector's vertices once the
// sector is complete: the file may list the surfaces first.
Corner Reader::corner(const Value& j, const Place& where) const {
  const auto m = members(j, where, kCornerKeys);
  Corner c;
  if (!m[kVertex]) fail(where, "\"vertex\" is missing");
  c.vertex = integer(*m[kVertex], where, {"vertex"});
  if (m[kUv]) {
    const auto uv = reals<2>(*m[kUv], where, {"uv"});
    c.u = uv[0];
    c.v = uv[1];
  }
  if (m[kCLight]) c.light = real(*m[kCLight], where, {"light"});
  if (m[kCRgb]) c.rgb = reals<3>(*m[kCRgb], where, {"rgb"});
  return c;
}

void Reader::adjoins(const std::vector<Sector>& sectors) const {
  for (std::size_t si = 0; si < sectors.size(); ++si)
    for (std::size_t fi = 0; fi < sectors[si].surfaces.size(); ++fi) {
      const Surface& f = sectors[si].surfaces[fi];
      auto where = [&] { return at("sector", si) + ", " + at("surface", fi); };
      if (f.adjoin < 0) {
        if (f.adjoin != -1 || f.adjoinSurface != -1)
          fail(where(), "an unadjoined surface has \"adjoin\" -1 and \"adjoinsurface\" -1");
        continue;
      }
      if (static_cast<std::size_t>(f.adjoin) >= sectors.size())
        fail(where(), "adjoins sector " + std::to_string(f.adjoin) + " but the level has " +
                          std::to_string(sectors.size()) + " sectors");
      const auto& other = sectors[static_cast<std::size_t>(f.adjoin)];
      if (f.adjoinSurface < 0 || static_cast<std::size_t>(f.adjoinSurface) >= other.surfaces.size())
        fail(where(), "adjoins surface " + std::to_string(f.adjoinSurface) + " of sector " +
                          std::to_string(f.adjoin) + ", which has " +
                          std::to_string(other.surfaces.size()) + " surfaces");
    }
}

Thing Reader::thing(const Value& j, const Place& where) const {
  const auto m = members(j, where, kThingKeys);
  Thing t;
  if (m[kTemplate]) t.templ = scalar(*m[kTemplate], where, {"template"});
  if (m[kTLayer]) t.layer = scalar(*m[kTLayer], where, {"layer"});
  if (m[kTPosition]) t.position = reals<3>(*m[kTPosition], where, {"position"});
  if (m[kOrient]) t.orient = reals<3>(*m[kOrient], where, {"orient"});
  if (m[kSnapped]) {
    if (!m[kSnapped]->isBoolean()) fail(where, "\"snapped\" must be true or false");
    t.snapped = m[kSnapped]->boolean();
  }
  return t;
}

Light Reader::light(const Value& j, const Place& where) const {
  const auto m = members(j, where, kLightKeys);
  Light l;
  if (m[kLPosition]) l.position = reals<3>(*m[kLPosition], where, {"position"});
  if (m[kLRgb]) l.rgb = reals<3>(*m[kLRgb], where, {"rgb"});
  if (m[kIntensity]) l.intensity = reals<2>(*m[kIntensity], where, {"intensity"});
  if (m[kRange]) l.range = scalar(*m[kRange], where, {"range"});
  if (m[kLFlags]) l.flags = scalar(*m[kLFlags], where, {"flags"});
  if (m[kLLayer]) l.layer = scalar(*m[kLLayer], where, {"layer"});
  return l;
}

// ---- Reading ------------------------------------------------------------

// The bytes of a level as the parser takes them, a buffer at a time, with
// the line it has reached for messages.
class LevelInput : public std::streambuf {
 public:
  // 64 KiB per read from the file, whatever the size of the level.
  static constexpr std::size_t kBuffer = 1 << 16;

  // The get area starts empty, so the first character asked for calls underflow() and fills the
  // buffer. The file is held by pointer and must outlive this object.
  explicit LevelInput(LevelFileReader& file) : file_(&file), buffer_(kBuffer) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
  }
  // The text itself serves as the get area, with no copy, so it must outlive this object. With
  // file_ left null, underflow() answers end of input once the text is used up.
  explicit LevelInput(std::string_view text) {
    char* p = const_cast<char*>(text.data());  // only ever read
    setg(p, p, p + text.size());
  }

  std::size_t line() const {
    return 1 + linesBefore_ + static_cast<std::size_t>(std::count(eback(), gptr(), '\n'));
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!file_) return traits_type::eof();
    // Must come before the read, which overwrites the bytes being counted. On the first call the
    // area is empty and adds nothing; after the end it is empty again, so a repeated call doesn't
    // count the last buffer twice.
    linesBefore_ += static_cast<std::size_t>(std::count(eback(), egptr(), '\n'));
    const std::size_t n = file_->read(buffer_.data(), buffer_.size());
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  // Null when reading from text held in memory.
  LevelFileReader* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t linesBefore_ = 0;
};

// Builds the level straight from the parser's events. The level's
// collections (sectors, their vertices, surfaces and corners, things,
// lights, selections) are read an element at a time; each small value
// (a number, a vertex, a corner, a thing) is gathered into a fragment of
// its own and checked as the document reader would. Such a value keeps at
// most a few elements and two levels of nesting, which is all a valid one
// has, so no input can make one large but by its text.
class LevelSax {
 public:
  using Type = JsonFragment::Type;

  // All three are kept as references and must outlive the parse. The level is filled in place, so
  // after an exception st holds whatever had been read up to then.
  LevelSax(const Reader& r, Editor::State& st, const LevelInput& in) : r_(r), st_(st), in_(in) {}

  bool null() { return scalar(Type::Null); }
  bool boolean(bool v) {
    return scalar(Type::Boolean, [v](JsonFragment::Node& n) { n.boolean = v; });
  }
  bool number_integer(json::number_integer_t v) {
    return scalar(Type::Integer, [v](JsonFragment::Node& n) { n.integer = v; });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(Type::Unsigned, [v](JsonFragment::Node& n) { n.natural = v; });
  }
  bool number_float(json::number_float_t v, const std::string&) {
    return scalar(Type::Float, [v](JsonFragment::Node& n) { n.real = v; });
  }
  // The parser's own text is taken, not copied: it clears it for the next.
  bool string(std::string& v) {
    return scalar(Type::String, [&v](JsonFragment::Node& n) { n.text.swap(v); });
  }
  bool binary(json::binary_t&) { return scalar(Type::Null); }  // not in JSON text
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k);
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    // nlohmann's messages start with a bracketed id; the rest says where.
    std::string what = e.what();
    if (const auto close = what.find("] "); what.starts_with("[") && close != std::string::npos)
      what.erase(0, close + 2);
    r_.fail("", "not valid JSON: " + what);
  }

  // After the whole document: what needs every part of it.
  void finish();

 private:
  enum class Ctx {
    Root,
    Top,
    Sectors,
    Sector,
    Vertices,
    Surfaces,
    Surface,
    Corners,
    Things,
    Lights,
    Selection,
    SelectionList
  };
  struct Frame {
    explicit Frame(Ctx c) : ctx(c) {}
    Ctx ctx;
    std::size_t count = 0;   // elements begun, in an array
    int key = -1;            // the key being read, in an object, by its place in keysOf(ctx)
    std::uint32_t seen = 0;  // keys read, by their place in keysOf(ctx)
    std::size_t index = 0;   // the item's index (sector, surface) or the mode
  };
  // Each limit exceeds or equals what a valid value needs, so a cut value still fails its check.
  // The longest valid array has 3 elements: of [1,2,3,4,5] four are kept and reals<3> sees the
  // wrong size. The largest valid object has 6 keys, so one cut at 16 holds unknown ones. Depth 2
  // is an object with an array in it, such as a thing's position.
  static constexpr std::size_t kFragmentElements = 4, kFragmentKeys = 16, kFragmentDepth = 2;

  enum class Shape { Scalar, Array, Object };
  static const KeyTable* keysOf(Ctx ctx);
  const char* keyName(const Frame& f) const { return keysOf(f.ctx)->name(f.key); }
  // A scalar's node: in the fragment being gathered, or the fragment of its
  // own; -1 where it is left out.
  int scalarNode(Type type);
  template <class Set = void (*)(JsonFragment::Node&)>
  bool scalar(
      Type type, Set set = [](JsonFragment::Node&) {}) {
    if (const int n = scalarNode(type); n >= 0) set(fragment_.node(n));
    if (!gathering_) deliver();
    return true;
  }
  bool open(bool array);
  bool close();
  // A value begins in the innermost streamed container: what reads it.
  // Answers the container to stream into, or Ctx::Root for a small value.
  Ctx slot(Shape shape, const char* found);
  void deliver();
  void closed(const Frame& f);
  std::string where() const;
  Place here() const {
    return Place([](const void* sax) { return static_cast<const LevelSax*>(sax)->where(); }, this);
  }
  [[noreturn]] void twice(const std::string& k) const {
    r_.fail(where(), "key \"" + k + "\" is given twice (line " + std::to_string(in_.line()) + ")");
  }

  // The sector being read is the last one. Valid only once open() has added it, and the reference
  // is lost when the next sector is added.
  Sector& sector() { return st_.sectors.back(); }
  Surface& surface() { return sector().surfaces.back(); }

  const Reader& r_;
  Editor::State& st_;
  const LevelInput& in_;
  // Starts with the Root frame, which is never popped, so back() is valid at every event.
  std::vector<Frame> stack_{Frame(Ctx::Root)};
  // Selection entries by mode, in file order. They wait here because the selection may precede the
  // things or sectors it names; finish() checks them and moves them into the level.
  std::array<std::vector<std::int32_t>, kSelectionModes> selected_;

  // The small value being gathered.
  bool gathering_ = false;
  JsonFragment fragment_;
  std::vector<int> path_;  // its open containers, by node
  std::string fragmentKey_;
  bool keyKept_ = true;
  int skipped_ = 0;   // depth inside a container left out
  int pending_ = -1;  // a scalar's node, outside a fragment
};

const KeyTable* LevelSax::keysOf(Ctx ctx) {
  switch (ctx) {
    case Ctx::Top:
      return &keyTable(kTopKeys);
    case Ctx::Sector:
      return &keyTable(kSectorKeys);
    case Ctx::Surface:
      return &keyTable(kSurfaceKeys);
    case Ctx::Selection:
      return &keyTable(kModeKeys);
    default:
      return nullptr;
  }
}

// Walks the frames from the outside in, giving for example "sector 2, surface 5, corner 1".
std::string LevelSax::where() const {
  std::string w;
  auto add = [&w](const std::string& part) { w += (w.empty() ? "" : ", ") + part; };
  for (const Frame& f : stack_) {
    if (f.ctx == Ctx::Sector) add(at("sector", f.index));
    if (f.ctx == Ctx::Surface) add(at("surface", f.index));
    if (f.ctx == Ctx::Selection) add("selection");
    // The element's own name is added only while it is being gathered. At other times count may
    // still be 0, and count - 1 would wrap to a huge index.
    if (gathering_ && &f == &stack_.back()) {
      if (f.ctx == Ctx::Corners) add(at("corner", f.count - 1));
      if (f.ctx == Ctx::Things) add(at("thing", f.count - 1));
      if (f.ctx == Ctx::Lights) add(at("light", f.count - 1));
    }
  }
  return w;
}

LevelSax::Ctx LevelSax::slot(Shape shape, const char* found) {
  Frame& f = stack_.back();
  // The place is named only when the value is refused.
  auto mustArray = [&](Ctx ctx, auto where) {
    if (shape != Shape::Array)
      r_.fail(where(), "\"" + std::string(keyName(f)) + "\" must be an array");
    return ctx;
  };
  auto mustObject = [&](Ctx ctx, auto where) {
    if (shape != Shape::Object) r_.fail(where(), std::string("expected an object, found ") + found);
    return ctx;
  };
  auto none = [] { return std::string(); };
  auto selection = [] { return std::string("selection"); };
  auto here = [this] { return where(); };
  switch (f.ctx) {
    case Ctx::Root:
      return mustObject(Ctx::Top, none);
    case Ctx::Top:
      if (f.key == kSectors) return mustArray(Ctx::Sectors, none);
      if (f.key == kThings) return mustArray(Ctx::Things, none);
      if (f.key == kLights) return mustArray(Ctx::Lights, none);
      if (f.key == kSelection) return mustObject(Ctx::Selection, selection);
      return Ctx::Root;
    case Ctx::Sectors:
      ++f.count;
      return mustObject(Ctx::Sector, [&f] { return at("sector", f.count - 1); });
    case Ctx::Sector:
      if (f.key == kVertices) return mustArray(Ctx::Vertices, here);
      if (f.key == kSurfaces) return mustArray(Ctx::Surfaces, here);
      return Ctx::Root;
    case Ctx::Surfaces:
      ++f.count;
      return mustObject(Ctx::Surface,
                        [this, &f] { return where() + ", " + at("surface", f.count - 1); });
    case Ctx::Surface:
      if (f.key == kCorners) return mustArray(Ctx::Corners, here);
      return Ctx::Root;
    case Ctx::Selection:
      return mustArray(Ctx::SelectionList, selection);
    default:
      ++f.count;
      return Ctx::Root;
  }
}

int LevelSax::scalarNode(Type type) {
  if (!gathering_) {
    static constexpr const char* kNames[] = {"null",   "boolean", "number", "number",
                                             "number", "string",  "array",  "object"};
    slot(Shape::Scalar, kNames[static_cast<int>(type)]);  // throws where a container belongs
    fragment_.clear();
    return pending_ = fragment_.add(type, -1, fragmentKey_);
  }
  pending_ = -1;
  if (skipped_ > 0) return -1;
  const int parent = path_.back();
  const JsonFragment::Value p = fragment_.value(parent);
  if (p.isArray() ? p.size() >= kFragmentElements : !keyKept_) return -1;
  return fragment_.add(type, parent, fragmentKey_);
}

bool LevelSax::open(bool array) {
  const Type type = array ? Type::Array : Type::Object;
  if (gathering_) {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    // Kept empty past the depth a valid value has, so a check still names
    // what it found.
    const int parent = path_.back();
    const JsonFragment::Value p = fragment_.value(parent);
    int child = -1;
    if (p.isArray() ? p.size() < kFragmentElements : keyKept_)
      child = fragment_.add(type, parent, fragmentKey_);
    if (child >= 0 && path_.size() < kFragmentDepth)
      path_.push_back(child);
    else
      skipped_ = 1;
    return true;
  }
  const Ctx ctx = slot(array ? Shape::Array : Shape::Object, array ? "array" : "object");
  if (ctx == Ctx::Root) {
    gathering_ = true;
    fragment_.clear();
    path_.assign(1, fragment_.add(type, -1, fragmentKey_));
    return true;
  }
  Frame child(ctx);
  const Frame& parent = stack_.back();
  if (ctx == Ctx::Sector) {
    st_.sectors.emplace_back();
    child.index = parent.count - 1;
  } else if (ctx == Ctx::Surface) {
    sector().surfaces.emplace_back();
    child.index = parent.count - 1;
  } else if (ctx == Ctx::SelectionList) {
    child.index = static_cast<std::size_t>(parent.key);
  }
  stack_.push_back(child);
  return true;
}

bool LevelSax::key(std::string& k) {
  if (gathering_) {
    if (skipped_ > 0) return true;
    const int parent = path_.back();
    if (fragment_.has(parent, k)) twice(k);
    keyKept_ = fragment_.value(parent).size() < kFragmentKeys;
    fragmentKey_.swap(k);
    return true;
  }
  Frame& f = stack_.back();
  const int known = keysOf(f.ctx) ? keysOf(f.ctx)->find(k) : -1;
  if (known < 0) r_.fail(where(), "unknown key \"" + k + "\"");
  const std::uint32_t bit = 1u << known;
  if (f.seen & bit) twice(k);
  f.seen |= bit;
  f.key = known;
  return true;
}

bool LevelSax::close() {
  if (gathering_) {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    path_.pop_back();
    if (path_.empty()) {
      pending_ = 0;  // the fragment's root
      deliver();
    }
    return true;
  }
  const Frame f = stack_.back();
  stack_.pop_back();
  closed(f);
  return true;
}

// A small value is complete: into the level with it.
void LevelSax::deliver() {
  gathering_ = true;  // where() names the item being delivered
  const JsonFragment::Value v = fragment_.value(pending_);
  Frame& f = stack_.back();
  const Place w = here();
  const What what{f.key >= 0 && keysOf(f.ctx) ? keyName(f) : ""};
  switch (f.ctx) {
    case Ctx::Top:
      (f.key == kVersion ? st_.version : st_.mots) = r_.scalar(v, Place(), what);
      break;
    case Ctx::Sector: {
      Sector& s = sector();
      switch (static_cast<SectorKey>(f.key)) {
        case kTint:
          s.tint = r_.reals<3>(v, w, what);
          break;
        case kSFlags:
          s.flags = r_.scalar(v, w, what);
          break;
        case kAmbient:
          s.ambient = r_.scalar(v, w, what);
          break;
        case kSExtraLight:
          s.extraLight = r_.scalar(v, w, what);
          break;
        case kColorMap:
          s.colorMap = r_.scalar(v, w, what);
          break;
        case kSound:
          s.sound = r_.scalar(v, w, what);
          break;
        case kVolume:
          s.volume = r_.scalar(v, w, what);
          break;
        case kSLayer:
          s.layer = r_.scalar(v, w, what);
          break;
        default:
          break;
      }
      break;
    }
    case Ctx::Vertices:
      sector().vertices.push_back(r_.reals<3>(v, w, What::item("vertex", f.count - 1)));
      break;
    case Ctx::Surface: {
      Surface& s = surface();
      switch (static_cast<SurfaceKey>(f.key)) {
        case kAdjoin:
          s.adjoin = r_.integer(v, w, what);
          break;
        case kAdjoinSurface:
          s.adjoinSurface = r_.integer(v, w, what);
          break;
        case kFFlags:
          s.flags = r_.integers3(v, w, what);
          break;
        case kGeoLightTex:
          s.geoLightTex = r_.integers3(v, w, what);
          break;
        case kMaterial:
          s.material = r_.scalar(v, w, what);
          break;
        case kFExtraLight:
          s.extraLight = r_.scalar(v, w, what);
          break;
        case kTxScale:
          s.txScale = r_.scalar(v, w, what);
          break;
        default:
          break;
      }
      break;
    }
    case Ctx::Corners:
      surface().corners.push_back(r_.corner(v, w));
      break;
    case Ctx::Things:
      st_.things.push_back(r_.thing(v, w));
      break;
    case Ctx::Lights:
      st_.lights.push_back(r_.light(v, w));
      break;
    case Ctx::SelectionList:
      selected_[f.index].push_back(r_.integer(v,
                                              Place(
                                                  [](const void* mode) {
                                                    return std::string("selection \"") +
                                                           static_cast<const char*>(mode) + "\"";
                                                  },
                                                  kModeKeys[f.index]),
                                              What::item("entry", f.count - 1)));
      break;
    default:
      break;
  }
  gathering_ = false;
}

// Checks corners against vertices when the sector ends, the first moment both lists are sure to be
// complete. No later sector has begun, so sector() is still the one that closed.
void LevelSax::closed(const Frame& f) {
  if (f.ctx != Ctx::Sector) return;
  const Sector& s = sector();
  for (std::size_t fi = 0; fi < s.surfaces.size(); ++fi)
    for (std::size_t ci = 0; ci < s.surfaces[fi].corners.size(); ++ci) {
      const std::int32_t v = s.surfaces[fi].corners[ci].vertex;
      // With 4 vertices, 0 to 3 are valid and 4 or -1 fails.
      if (v < 0 || static_cast<std::size_t>(v) >= s.vertices.size())
        r_.fail(at("sector", f.index) + ", " + at("surface", fi),
                "corner " + std::to_string(ci) + " names vertex " + std::to_string(v) +
                    " but the sector has " + std::to_string(s.vertices.size()) + " vertices");
    }
}

// Call once, after the parse has succeeded. Adjoins are checked first, so their faults are
// reported ahead of those in the selection.
void LevelSax::finish() {
  r_.adjoins(st_.sectors);
  for (int mode = 0; mode < kSelectionModes; ++mode) {
    const auto m = static_cast<std::size_t>(mode);
    // Modes without a collection here keep this limit, so every non-negative index is accepted and
    // the message leaves out the level's count.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    const char* item = "item";
    if (mode == 0) limit = st_.sectors.size(), item = "sector";
    if (mode == 3) limit = st_.things.size(), item = "thing";
    if (mode == 5) limit = st_.lights.size(), item = "light";
    const std::string where = std::string("selection \"") + kModeKeys[mode] + "\"";
    for (const std::int32_t index : selected_[m]) {
      if (index < 0 || static_cast<std::size_t>(index) >= limit)
        r_.fail(where, std::string(item) + " " + std::to_string(index) + " does not exist" +
                           (limit == std::numeric_limits<std::size_t>::max()
                                ? std::string()
                                : " (the level has " + std::to_string(limit) + ")"));
      // A false answer is taken as a duplicate. Entries are added in file order, the order the
      // writer gives them back in.
      if (!st_.selections[m].add(index))
        r_.fail(where, std::string(item) + " " + std::to_string(index) + " is listed twice");
    }
  }
  // The sectors were filled in directly, so nothing adjoinIndex holds can be relied on for them.
  st_.adjoinIndex.markAllStale();
}

// Shared by the text and file paths. If it throws, st may be partly filled, so callers give it a
// new editor's state and drop that on failure.
void readLevel(LevelInput& input, std::string_view source, Editor::State& st) {
  const Reader r(source);
  LevelSax sax(r, st, input);
  std::istream in(&input);
  // The last argument is strict parsing: anything but whitespace after the closing brace is an
  // error.
  json::sax_parse(in, &sax, json::input_format_t::json, true);
  sax.finish();
}

// ---- Writing ------------------------------------------------------------

// Text being written, a piece at a time: every append is inline, one check
// of the room left and a copy; it grows only past what a flush leaves.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t capacity) : bytes_(capacity) {}
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }
  TextBuffer& operator+=(char c) {
    room(1);
    bytes_[used_++] = c;
    return *this;
  }
  TextBuffer& operator+=(std::string_view s) {
    append(s.data(), s.data() + s.size());
    return *this;
  }
  void append(const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    room(n);
    std::memcpy(bytes_.data() + used_, from, n);
    used_ += n;
  }
  void append(const std::string& s, std::size_t at, std::size_t n) {
    append(s.data() + at, s.data() + at + n);
  }
  void append(std::size_t n, char c) {
    room(n);
    std::memset(bytes_.data() + used_, c, n);
    used_ += n;
  }

 private:
  void room(std::size_t n) {
    if (bytes_.size() - used_ < n) grow(n);
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
  }
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

// Threads making a level's text as it is saved: together they outpace the
// disk, and leave the machine's other cores to the rest.
constexpr unsigned kSaveMakers = 3;
// Pieces made ahead of the one being written: one more than the makers.
constexpr std::size_t kSavePiecesHeld = kSaveMakers + 1;

// Writes the level as JSON text a piece at a time, into a buffer handed to
// `flush` whenever it fills: the text of a whole level is never held. The
// layout is that of nlohmann's dump(2), keys in its order; reals are
// written in the shortest form that reads back to the same bits.
class LevelWriter {
 public:
  // What a value written is, as a message names it ("sector 3, surface 2
  // corner light"), made into text only when it cannot be written.
  struct Subject {
    const char* field;
    const char* item = nullptr;  // "sector", or none for the level's own
    std::size_t index = 0;
    const char* part = nullptr;  // "surface", within the item
    std::size_t partIndex = 0;
    std::string text() const {
      if (!item) return field;
      std::string t = at(item, index);
      if (part) t += ", " + at(part, partIndex);
      return t + " " + field;
    }
  };

  using Flush = std::function<void(const char*, std::size_t)>;
  static constexpr std::size_t kBuffer = 1 << 16;
  // Items to a piece when planning: a piece's text is some 300 kB (a box
  // room's is 10 kB), long enough that handing it over costs little, short
  // enough that the pieces held at once stay small beside a level.
  static constexpr std::size_t kSectorRun = 32, kThingRun = 512;

  explicit LevelWriter(Flush flush) : flush_(std::move(flush)), buffer_(kBuffer + 1024) {}

  // A writer that plans: the text of the level's items is not made here but
  // left to `pieces`, a run of items at a time, each made by one of `makers`
  // from the state of the containers open where it stands. What lies
  // between the runs is made here, as pieces of its own.
  LevelWriter(std::vector<MakePiece>& pieces,
              const std::vector<std::unique_ptr<LevelWriter>>& makers)
      : LevelWriter([&pieces](const char* data, std::size_t n) {
          pieces.push_back(
              [text = std::string(data, n)](std::string& out, unsigned) { out += text; });
        }) {
    plan_ = &pieces;
    makers_ = &makers;
  }
  // A writer that makes pieces planned by another, each into its own text.
  LevelWriter() : LevelWriter([this](const char* data, std::size_t n) { out_->append(data, n); }) {}

  void level(const Editor::State& st);
  void finish() {
    buffer_ += '\n';
    cut();
  }
  // Hands on what is buffered.
  void cut() {
    if (buffer_.size() > 0) flush_(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  // Containers: open, one call of item() before each element, close.
  void open(char bracket) {
    buffer_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    buffer_ += bracket;
    spill();
  }
  void item() {
    if (!first_.back()) buffer_ += ',';
    first_.back() = false;
    newline();
  }
  void key(std::string_view k) {
    item();
    buffer_ += '"';
    buffer_ += k;
    buffer_ += "\": ";
  }
  void newline() {
    buffer_ += '\n';
    buffer_.append(2 * first_.size(), ' ');
  }
  void spill() {
    if (buffer_.size() < kBuffer) return;
    flush_(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  // Written in place, as std::to_string would.
  void integer(std::int64_t v) {
    char text[24];
    buffer_.append(text, std::to_chars(text, text + sizeof text, v).ptr);
  }
  void real(double d, const Subject& what) {
    if (!std::isfinite(d))
      throw LevelError("cannot write " + what.text() + ": it is not a finite number");
    // Every bit of a real's pattern moves the slot: reals with short
    // mantissas (1.0, 0.5) differ only in their top bits.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    RealText& known = reals_[(bits * 0x9E3779B97F4A7C15u) >> (64 - kRealBits)];
    if (known.size == 0 ||
        std::bit_cast<std::uint64_t>(known.value) != std::bit_cast<std::uint64_t>(d)) {
      known.value = d;
      known.size = static_cast<std::uint8_t>(
          nlohmann::detail::to_chars(known.text, known.text + sizeof known.text, d) - known.text);
    }
    buffer_.append(known.text, known.text + known.size);
  }
  void text(const std::string& s, const Subject& what);
  void value(const Variant& v, const Subject& what);
  template <std::size_t N>
  void reals(const std::array<double, N>& a, const Subject& what) {
    open('[');
    for (const double d : a) item(), real(d, what);
    close(']');
  }
  void integers(const std::array<std::int32_t, 3>& a) {
    open('[');
    for (const std::int32_t i : a) item(), integer(i);
    close(']');
  }
  void sector(const Sector& s, std::size_t si);
  void surface(const Surface& f, std::size_t si, std::size_t fi);
  void light(const Editor::State& st, std::size_t li);
  void sectorAt(const Editor::State& st, std::size_t si) { item(), sector(st.sectors[si], si); }
  void thing(const Editor::State& st, std::size_t ti);

  // The `n` items of an open array, written here or, when planning, left to
  // pieces of `run` items each.
  using Item = void (LevelWriter::*)(const Editor::State&, std::size_t);
  void items(const Editor::State& st, std::size_t n, std::size_t run, Item each) {
    if (!plan_) {
      for (std::size_t i = 0; i < n; ++i) (this->*each)(st, i);
      return;
    }
    for (std::size_t from = 0; from < n; from += run) {
      cut();
      const std::size_t to = std::min(n, from + run);
      plan_->push_back(
          [&st, from, to, each, open = first_, makers = makers_](std::string& out, unsigned maker) {
            LevelWriter& w = *(*makers)[maker];
            w.first_ = open;
            w.out_ = &out;
            for (std::size_t i = from; i < to; ++i) (w.*each)(st, i);
            w.cut();
          });
      first_.back() = false;  // as the run will have left it
    }
  }

  // The text of reals written lately, by their bits: a level repeats its
  // reals (a light level, a colour, a shared vertex), and each is made once.
  struct RealText {
    double value = 0.0;
    std::uint8_t size = 0;  // 0: none yet
    char text[31];
  };
  static constexpr int kRealBits = 12;
  static constexpr std::size_t kReals = std::size_t{1} << kRealBits;

  Flush flush_;
  TextBuffer buffer_;
  std::vector<RealText> reals_ = std::vector<RealText>(kReals);
  std::vector<bool> first_;  // per open container: nothing written in it yet
  std::vector<MakePiece>* plan_ = nullptr;
  const std::vector<std::unique_ptr<LevelWriter>>* makers_ = nullptr;
  std::string* out_ = nullptr;  // the piece being made
};

// JSON text must be UTF-8; escapes as dump() does.
void LevelWriter::text(const std::string& s, const Subject& what) {
  static constexpr char kHex[] = "0123456789abcdef";
  buffer_ += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A well-formed sequence: lead byte, continuation bytes in the ranges
      // that exclude overlong forms, surrogates and values past U+10FFFF.
      const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
      bool ok = c >= 0xc2 && c <= 0xf4 && i + n <= s.size();
      for (std::size_t k = 1; ok && k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        unsigned lo = 0x80, hi = 0xbf;
        if (k == 1 && c == 0xe0) lo = 0xa0;
        if (k == 1 && c == 0xed) hi = 0x9f;
        if (k == 1 && c == 0xf0) lo = 0x90;
        if (k == 1 && c == 0xf4) hi = 0x8f;
        ok = b >= lo && b <= hi;
      }
      if (!ok) throw LevelError("cannot write " + what.text() + ": its text is not valid UTF-8");
      buffer_.append(s, i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        buffer_ += "\\\"";
        break;
      case '\\':
        buffer_ += "\\\\";
        break;
      case '\b':
        buffer_ += "\\b";
        break;
      case '\f':
        buffer_ += "\\f";
        break;
      case '\n':
        buffer_ += "\\n";
        break;
      case '\r':
        buffer_ += "\\r";
        break;
      case '\t':
        buffer_ += "\\t";
        break;
      default:
        if (c < 0x20) {
          buffer_ += "\\u00";
          buffer_ += kHex[c >> 4];
          buffer_ += kHex[c & 15];
        } else {
          buffer_ += static_cast<char>(c);
        }
    }
    ++i;
  }
  buffer_ += '"';
}

void LevelWriter::value(const Variant& v, const Subject& what) {
  switch (v.type()) {
    case VarType::Null:
      buffer_ += "null";
      return;
    case VarType::Bool:
      buffer_ += v.asBool() ? "true" : "false";
      return;
    case VarType::Int32:
      integer(v.asInt());
      return;
    case VarType::Real64:
      real(v.asReal(), what);  // written with a point (3.0) and read back bit for bit
      return;
    case VarType::Text:
      text(v.asText(), what);
      return;
    default:
      break;
  }
  throw LevelError("cannot write " + what.text() + ": " + v.describe() +
                   " has no place in a level file");
}

void LevelWriter::surface(const Surface& f, std::size_t si, std::size_t fi) {
  auto of = [si, fi](const char* field) { return Subject{field, "sector", si, "surface", fi}; };
  open('{');
  key("adjoin"), integer(f.adjoin);
  key("adjoinsurface"), integer(f.adjoinSurface);
  key("corners");
  open('[');
  for (const Corner& c : f.corners) {
    item();
    open('{');
    key("light"), real(c.light, of("corner light"));
    key("rgb"), reals(c.rgb, of("corner rgb"));
    key("uv"), reals(std::array<double, 2>{c.u, c.v}, of("uv"));
    key("vertex"), integer(c.vertex);
    close('}');
  }
  close(']');
  key("extralight"), value(f.extraLight, of("extralight"));
  key("flags"), integers(f.flags);
  key("geolighttex"), integers(f.geoLightTex);
  key("material"), value(f.material, of("material"));
  key("txscale"), value(f.txScale, of("txscale"));
  close('}');
}

void LevelWriter::sector(const Sector& s, std::size_t si) {
  auto of = [si](const char* field) { return Subject{field, "sector", si}; };
  open('{');
  key("ambient"), value(s.ambient, of("ambient"));
  key("colormap"), value(s.colorMap, of("colormap"));
  key("extralight"), value(s.extraLight, of("extralight"));
  key("flags"), value(s.flags, of("flags"));
  key("layer"), value(s.layer, of("layer"));
  key("sound"), value(s.sound, of("sound"));
  key("surfaces");
  open('[');
  for (std::size_t fi = 0; fi < s.surfaces.size(); ++fi) item(), surface(s.surfaces[fi], si, fi);
  close(']');
  key("tint"), reals(s.tint, of("tint"));
  key("vertices");
  open('[');
  for (const auto& v : s.vertices) item(), reals(v, of("vertex"));
  close(']');
  key("volume"), value(s.volume, of("volume"));
  close('}');
}

void LevelWriter::level(const Editor::State& st) {
  open('{');
  key("lights");
  open('[');
  items(st, st.lights.size(), kThingRun, &LevelWriter::light);
  close(']');
  if (!st.mots.isEmpty()) key("mots"), value(st.mots, {"the MOTS flag"});
  key("sectors");
  open('[');
  items(st, st.sectors.size(), kSectorRun, &LevelWriter::sectorAt);
  close(']');
  // In key order: lights, mode1, mode2, mode4, mode6, sectors, things.
  key("selection");
  open('{');
  for (const int mode : {5, 1, 2, 4, 6, 0, 3}) {
    const auto& order = st.selections[static_cast<std::size_t>(mode)].order();
    if (mode != 0 && mode != 3 && mode != 5 && order.empty()) continue;
    key(kModeKeys[mode]);
    open('[');
    for (const std::int32_t i : order) item(), integer(i);
    close(']');
  }
  close('}');
  key("things");
  open('[');
  items(st, st.things.size(), kThingRun, &LevelWriter::thing);
  close(']');
  if (!st.version.isEmpty()) key("version"), value(st.version, {"the version"});
  close('}');
}

void LevelWriter::light(const Editor::State& st, std::size_t li) {
  const Light& l = st.lights[li];
  auto of = [li](const char* field) { return Subject{field, "light", li}; };
  item();
  open('{');
  key("flags"), value(l.flags, of("flags"));
  key("intensity"), reals(l.intensity, of("intensity"));
  key("layer"), value(l.layer, of("layer"));
  key("position"), reals(l.position, of("position"));
  key("range"), value(l.range, of("range"));
  key("rgb"), reals(l.rgb, of("rgb"));
  close('}');
}

void LevelWriter::thing(const Editor::State& st, std::size_t ti) {
  const Thing& t = st.things[ti];
  auto of = [ti](const char* field) { return Subject{field, "thing", ti}; };
  item();
  open('{');
  key("layer"), value(t.layer, of("layer"));
  key("orient"), reals(t.orient, of("orient"));
  key("position"), reals(t.position, of("position"));
  if (t.snapped) key("snapped"), buffer_ += "true";
  key("template"), value(t.templ, of("template"));
  close('}');
}

}  // namespace

// The text is read in place and is needed only during the call; source just prefixes messages. On
// a fault the new editor is discarded with the exception.
std::shared_ptr<Editor> Editor::fromJsonText(std::string_view text, std::string_view source) {
  auto editor = std::make_shared<Editor>();
  LevelInput input(text);
  readLevel(input, source, *editor->state_);
  return editor;
}

// Goes through text so that a document in memory meets the same checks as a file. The temporary
// from dump() lives until the call returns, which is as long as the view of it is used.
std::shared_ptr<Editor> Editor::fromJson(const nlohmann::json& level, std::string_view source) {
  return fromJsonText(level.dump(), source);
}

// The path doubles as the source name in messages.
std::shared_ptr<Editor> Editor::load(const std::string& path) {
  LevelFileReader file(path);
  auto editor = std::make_shared<Editor>();
  LevelInput input(file);
  readLevel(input, path, *editor->state_);
  return editor;
}

// Unlike save(), this holds the full text and then the parsed document in memory. It throws
// LevelError for a value that has no form in a level file.
nlohmann::json Editor::toJson() const {
  std::string text;
  LevelWriter writer([&text](const char* data, std::size_t n) { text.append(data, n); });
  writer.level(*state_);
  writer.finish();
  return json::parse(text);
}

// Written to a temporary file beside the target and put in its place only
// when whole and on disk: a reader never sees half a level and a failed
// save leaves the old one (and the level in memory) as it was.
//
// The text is made on threads beside this one, a run of items each, and
// written here in order: every call on the file (and a fault it meets) stays
// on the saving thread, and a value that cannot be written fails the save
// where it stands in the level, as if it were written in one go.
void Editor::save(const std::string& path, LevelFileSystem* system) const {
  LevelFileWriter file(path, system);
  std::vector<std::unique_ptr<LevelWriter>> makers(kSaveMakers);
  for (auto& m : makers) m = std::make_unique<LevelWriter>();
  std::vector<MakePiece> pieces;
  LevelWriter planner(pieces, makers);
  try {
    planner.level(*state_);
    planner.finish();
  } catch (...) {
    // After the pieces before it, as a writer in one go would meet it.
    planner.cut();
    pieces.push_back([failure = std::current_exception()](std::string&, unsigned) {
      std::rethrow_exception(failure);
    });
  }
  try {
    writeInOrder(pieces, kSaveMakers, kSavePiecesHeld,
                 [&file](const std::string& text) { file.write(text.data(), text.size()); });
  } catch (const LevelError& e) {
    throw LevelError(path + ": " + e.what());
  }
  file.commit();
}

}  // namespace jedsim
