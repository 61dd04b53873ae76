// The level file: read and written a piece at a time, in memory that grows
// with the level and never with a document of the whole file; every fault
// read gets a clear message, and every value written reads back with its
// type and bits.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <nlohmann/detail/conversions/to_chars.hpp>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jedsim/Editor.h"
#include "jedsim/EditorState.h"
#include "jedsim/LevelFile.h"

namespace jedsim {
namespace {

using host::Variant;
using host::VarType;
using nlohmann::json;

// Other multiselection modes are kept under these names.
constexpr const char* kModeKeys[kSelectionModes] = {"sectors", "mode1",  "mode2", "things",
                                                    "mode4",   "lights", "mode6"};

// Checks for single JSON values, turning each into a level type or throwing through fail(). It
// holds nothing but the source name, so one instance serves a whole parse. In its methods "where"
// places the item ("sector 2, surface 5") and "what" names the value in it, usually a quoted key.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  // Joins source, place and fault with colons, leaving out an empty part: source "a.json", where
  // "sector 2" and a fault give "a.json: sector 2: fault". Callers rely on it never returning, for
  // example integer(), which has no return after its last call.
  [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
    std::string msg;
    if (!source_.empty()) msg = source_ + ": ";
    if (!where.empty()) msg += where + ": ";
    throw LevelError(msg + fault);
  }

  // Refuses keys outside the list, so a misspelt optional key is reported and not silently
  // replaced by a default. Missing keys pass here; a caller that needs one tests for it itself.
  void expectObject(const json& j, const std::string& where,
                    std::initializer_list<const char*> keys) const {
    if (!j.is_object()) fail(where, "expected an object, found " + std::string(j.type_name()));
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) fail(where, "unknown key \"" + key + "\"");
    }
  }

  // The pointer leads into obj and lasts only as long as obj is unchanged. A key that is present
  // with the value null gives a pointer to that null, not nullptr.
  const json* find(const json& obj, const char* key) const {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }

  // Integers are accepted too, so 1 and 1.0 both give 1.0; an integer past 2^53 may be rounded to
  // the nearest double.
  double real(const json& j, const std::string& where, const std::string& what) const {
    if (!j.is_number()) fail(where, what + " must be a number, found " + j.type_name());
    return j.get<double>();
  }

  // Accepts only what the parser classed as an integer: 3 passes, 3.0 is refused as a real even
  // though it has no fraction.
  std::int32_t integer(const json& j, const std::string& where, const std::string& what) const {
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      // Large unsigned values are tested as unsigned, because the signed copy wraps:
      // 18446744073709551615 would become -1 and pass the range test below.
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t{INT32_MAX})
        fail(where, what + " is out of the 32-bit range");
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
      fail(where, what + " is out of the 32-bit range");
    }
    fail(where, what + " must be an integer, found " +
                    (j.is_number_float() ? std::string("a real") : std::string(j.type_name())));
  }

  // The length must match exactly. An element at fault is named by its index, so a bad second
  // number in a corner's uv is reported as "uv"[1].
  template <std::size_t N>
  std::array<double, N> reals(const json& j, const std::string& where,
                              const std::string& what) const {
    if (!j.is_array() || j.size() != N)
      fail(where, what + " must be an array of " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i)
      out[i] = real(j[i], where, what + "[" + std::to_string(i) + "]");
    return out;
  }

  // Same rules as reals(), but through integer(), so a real such as 1.0 in one of the three places
  // is refused.
  std::array<std::int32_t, 3> integers3(const json& j, const std::string& where,
                                        const std::string& what) const {
    if (!j.is_array() || j.size() != 3) fail(where, what + " must be an array of 3 integers");
    std::array<std::int32_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i)
      out[i] = integer(j[i], where, what + "[" + std::to_string(i) + "]");
    return out;
  }

  // A value the editor hands back unchanged: keeps its JSON type. Integers
  // beyond 32 bits become reals, the only number type left that holds them.
  Variant scalar(const json& j, const std::string& where, const std::string& what) const {
    // The parser gives non-negative integers as unsigned and negative ones as signed, so both
    // cases are needed. 5 becomes an Int32, 5.0 stays a real, and an array or object falls to the
    // default and fails.
    switch (j.type()) {
      case json::value_t::null:
        return Variant::null();
      case json::value_t::boolean:
        return Variant(j.get<bool>());
      case json::value_t::string:
        return Variant(j.get<std::string>());
      case json::value_t::number_float:
        return Variant(j.get<double>());
      case json::value_t::number_integer: {
        const auto v = j.get<std::int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<std::int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      case json::value_t::number_unsigned: {
        const auto v = j.get<std::uint64_t>();
        // 2147483647 is the last value kept as an Int32; 2147483648 becomes the real 2147483648.0
        // and is written as a real from then on.
        if (v <= std::uint64_t{INT32_MAX}) return Variant(static_cast<std::int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      default:
        fail(where, what + " must be a number, text, boolean or null, found " + j.type_name());
    }
  }

  Corner corner(const json& j, const std::string& where) const;
  Thing thing(const json& j, const std::string& where) const;
  Light light(const json& j, const std::string& where) const;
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

// An absent key leaves the field at the default its struct gave it. A key with null is still
// passed to read, so null is kept where scalar() reads it but refused where a number is required.
template <class T>
void readIf(const Reader& r, const json& obj, const char* key, T&& read) {
  if (const json* j = r.find(obj, key)) read(*j);
}

// A corner's vertex is checked against its sector's vertices once the
// sector is complete: the file may list the surfaces first.
Corner Reader::corner(const json& j, const std::string& where) const {
  expectObject(j, where, {"vertex", "uv", "light", "rgb"});
  Corner c;
  const json* vj = find(j, "vertex");
  // The one key a corner can't do without; uv, light and rgb fall back to the defaults of Corner.
  if (!vj) fail(where, "\"vertex\" is missing");
  c.vertex = integer(*vj, where, "\"vertex\"");
  readIf(*this, j, "uv", [&](const json& v) {
    const auto uv = reals<2>(v, where, "\"uv\"");
    c.u = uv[0];
    c.v = uv[1];
  });
  readIf(*this, j, "light", [&](const json& v) { c.light = real(v, where, "\"light\""); });
  readIf(*this, j, "rgb", [&](const json& v) { c.rgb = reals<3>(v, where, "\"rgb\""); });
  return c;
}

// Runs once all sectors are in, since a surface may adjoin a sector listed after its own. It tests
// that the named sector and surface exist; whether that surface points back is not looked at.
void Reader::adjoins(const std::vector<Sector>& sectors) const {
  for (std::size_t si = 0; si < sectors.size(); ++si)
    for (std::size_t fi = 0; fi < sectors[si].surfaces.size(); ++fi) {
      const Surface& f = sectors[si].surfaces[fi];
      const std::string where = at("sector", si) + ", " + at("surface", fi);
      // Unadjoined is spelled one way only, -1 with -1. An adjoin of -2, or -1 paired with surface
      // 4, is an error.
      if (f.adjoin < 0) {
        if (f.adjoin != -1 || f.adjoinSurface != -1)
          fail(where, "an unadjoined surface has \"adjoin\" -1 and \"adjoinsurface\" -1");
        continue;
      }
      // The negative case has already left the loop body, so the cast can't turn a negative index
      // into a huge one. In a level of 3 sectors, 2 is the last index accepted.
      if (static_cast<std::size_t>(f.adjoin) >= sectors.size())
        fail(where, "adjoins sector " + std::to_string(f.adjoin) + " but the level has " +
                        std::to_string(sectors.size()) + " sectors");
      const auto& other = sectors[static_cast<std::size_t>(f.adjoin)];
      if (f.adjoinSurface < 0 || static_cast<std::size_t>(f.adjoinSurface) >= other.surfaces.size())
        fail(where, "adjoins surface " + std::to_string(f.adjoinSurface) + " of sector " +
                        std::to_string(f.adjoin) + ", which has " +
                        std::to_string(other.surfaces.size()) + " surfaces");
    }
}

// No key is required. Template and layer go through scalar(), so a number stays a number and text
// stays text when the level is saved again.
Thing Reader::thing(const json& j, const std::string& where) const {
  expectObject(j, where, {"template", "layer", "position", "orient", "snapped"});
  Thing t;
  readIf(*this, j, "template", [&](const json& v) { t.templ = scalar(v, where, "\"template\""); });
  readIf(*this, j, "layer", [&](const json& v) { t.layer = scalar(v, where, "\"layer\""); });
  readIf(*this, j, "position",
         [&](const json& v) { t.position = reals<3>(v, where, "\"position\""); });
  readIf(*this, j, "orient", [&](const json& v) { t.orient = reals<3>(v, where, "\"orient\""); });
  readIf(*this, j, "snapped", [&](const json& v) {
    // Tested before get<bool>(), which would otherwise throw the JSON library's own exception,
    // without the source and place that fail() adds.
    if (!v.is_boolean()) fail(where, "\"snapped\" must be true or false");
    t.snapped = v.get<bool>();
  });
  return t;
}

// No key is required here either. Intensity takes exactly two numbers, position and rgb three;
// range, flags and layer keep whatever scalar type the file gave them.
Light Reader::light(const json& j, const std::string& where) const {
  expectObject(j, where, {"position", "rgb", "intensity", "range", "flags", "layer"});
  Light l;
  readIf(*this, j, "position",
         [&](const json& v) { l.position = reals<3>(v, where, "\"position\""); });
  readIf(*this, j, "rgb", [&](const json& v) { l.rgb = reals<3>(v, where, "\"rgb\""); });
  readIf(*this, j, "intensity",
         [&](const json& v) { l.intensity = reals<2>(v, where, "\"intensity\""); });
  readIf(*this, j, "range", [&](const json& v) { l.range = scalar(v, where, "\"range\""); });
  readIf(*this, j, "flags", [&](const json& v) { l.flags = scalar(v, where, "\"flags\""); });
  readIf(*this, j, "layer", [&](const json& v) { l.layer = scalar(v, where, "\"layer\""); });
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
// (a number, a vertex, a corner, a thing) is gathered into a JSON value of
// its own and checked as the document reader would. Such a value keeps at
// most a few elements and two levels of nesting, which is all a valid one
// has, so no input can make one large but by its text.
class LevelSax {
 public:
  // All three are kept as references and must outlive the parse. The level is filled in place, so
  // after an exception st holds whatever had been read up to then.
  LevelSax(const Reader& r, Editor::State& st, const LevelInput& in) : r_(r), st_(st), in_(in) {}

  // The event handlers answer true whenever they return, since false would make the parser stop
  // quietly; a fault leaves as an exception from fail() instead.
  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return scalar(json(v)); }
  bool string(std::string& v) { return scalar(json(std::move(v))); }
  bool binary(json::binary_t&) { return scalar(json()); }  // not in JSON text
  // The size argument goes unused: in JSON text the number of elements isn't known when a
  // container opens.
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
  // The containers read event by event, each with a frame on stack_. Root is the bottom frame and,
  // as an answer from slot(), means that the value is gathered whole.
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
  // State of one open streamed container. Arrays use count and objects use key and seen; index is
  // set by open() for sectors, surfaces and selection lists.
  struct Frame {
    explicit Frame(Ctx c) : ctx(c) {}
    Ctx ctx;
    std::size_t count = 0;   // elements begun, in an array
    std::string key;         // the key being read, in an object
    std::uint32_t seen = 0;  // keys read, by their place in keysOf(ctx)
    std::size_t index = 0;   // the item's index (sector, surface) or the mode
  };
  // Each limit exceeds or equals what a valid value needs, so a cut value still fails its check.
  // The longest valid array has 3 elements: of [1,2,3,4,5] four are kept and reals<3> sees the
  // wrong size. The largest valid object has 6 keys, so one cut at 16 holds unknown ones. Depth 2
  // is an object with an array in it, such as a thing's position.
  static constexpr std::size_t kFragmentElements = 4, kFragmentKeys = 16, kFragmentDepth = 2;

  // The kind of value about to begin, which slot() compares with what its container calls for.
  enum class Shape { Scalar, Array, Object };
  static std::span<const char* const> keysOf(Ctx ctx);
  bool scalar(json&& v);
  bool open(bool array);
  bool close();
  // A value begins in the innermost streamed container: what reads it.
  // Answers the container to stream into, or Ctx::Root for a small value.
  Ctx slot(Shape shape, const char* found);
  void deliver(json&& v);
  void closed(const Frame& f);
  std::string where() const;
  // Repeated keys are refused, so no value in the file is silently replaced by a later one.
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
  // Root of the small value being gathered; path_ points into it, so it may be moved away only
  // when path_ is empty.
  json fragment_;
  // The open containers of fragment_, outermost first. Additions go to the innermost one alone, so
  // the pointers to those around it stay valid.
  std::vector<json*> path_;
  std::string fragmentKey_;
  // False when the object already holds kFragmentKeys keys: the value that follows the key is then
  // dropped.
  bool keyKept_ = true;
  int skipped_ = 0;  // depth inside a container left out
};

// The order matters. A key's place is its bit in Frame::seen, which limits a list to 32 keys, and
// a place in kModeKeys is also the selection mode.
std::span<const char* const> LevelSax::keysOf(Ctx ctx) {
  static constexpr const char* kTop[] = {"version", "mots",   "sectors",
                                         "things",  "lights", "selection"};
  static constexpr const char* kSector[] = {"flags",    "ambient", "extralight", "colormap",
                                            "sound",    "volume",  "layer",      "tint",
                                            "vertices", "surfaces"};
  static constexpr const char* kSurface[] = {"adjoin",   "adjoinsurface", "flags",   "geolighttex",
                                             "material", "extralight",    "txscale", "corners"};
  switch (ctx) {
    case Ctx::Top:
      return kTop;
    case Ctx::Sector:
      return kSector;
    case Ctx::Surface:
      return kSurface;
    case Ctx::Selection:
      return kModeKeys;
    default:
      return {};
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

// Decides by the container and its current key whether the new value is streamed or gathered,
// refuses a wrong shape, and counts array elements. It must be called exactly once for each value
// outside a fragment, or the indices in messages drift.
LevelSax::Ctx LevelSax::slot(Shape shape, const char* found) {
  Frame& f = stack_.back();
  auto must = [&](Ctx ctx, bool wantArray, const std::string& w, const std::string& fault) {
    if (shape != (wantArray ? Shape::Array : Shape::Object)) r_.fail(w, fault);
    return ctx;
  };
  auto mustArray = [&](Ctx ctx, const std::string& w) {
    return must(ctx, true, w, "\"" + f.key + "\" must be an array");
  };
  auto mustObject = [&](Ctx ctx, const std::string& w) {
    return must(ctx, false, w, std::string("expected an object, found ") + found);
  };
  switch (f.ctx) {
    // The document itself must be an object: a file holding just 5 fails with "expected an object,
    // found number".
    case Ctx::Root:
      return mustObject(Ctx::Top, "");
    case Ctx::Top:
      if (f.key == "sectors") return mustArray(Ctx::Sectors, "");
      if (f.key == "things") return mustArray(Ctx::Things, "");
      if (f.key == "lights") return mustArray(Ctx::Lights, "");
      if (f.key == "selection") return mustObject(Ctx::Selection, "selection");
      return Ctx::Root;
    case Ctx::Sectors:
      // Counted before the shape is checked, so count - 1 is the index of the element now
      // beginning, 0 for the first.
      ++f.count;
      return mustObject(Ctx::Sector, at("sector", f.count - 1));
    case Ctx::Sector:
      if (f.key == "vertices") return mustArray(Ctx::Vertices, where());
      if (f.key == "surfaces") return mustArray(Ctx::Surfaces, where());
      return Ctx::Root;
    case Ctx::Surfaces:
      ++f.count;
      // The surface has no frame yet, so where() yields the enclosing sector and the surface's
      // name is added by hand.
      return mustObject(Ctx::Surface, where() + ", " + at("surface", f.count - 1));
    case Ctx::Surface:
      if (f.key == "corners") return mustArray(Ctx::Corners, where());
      return Ctx::Root;
    case Ctx::Selection:
      return mustArray(Ctx::SelectionList, "selection");
    // Vertices, corners, things, lights and selection entries: each is gathered whole and its
    // shape is checked on delivery.
    default:
      ++f.count;
      return Ctx::Root;
  }
}

// Inside a fragment the value joins the innermost open container; outside one it is a small value
// by itself and is delivered at once.
bool LevelSax::scalar(json&& v) {
  if (gathering_) {
    if (skipped_ > 0) return true;
    json& parent = *path_.back();
    if (parent.is_array()) {
      // A fifth or later element is dropped; the four kept are enough for the length check to
      // fail.
      if (parent.size() < kFragmentElements) parent.push_back(std::move(v));
    } else if (keyKept_) {
      parent[fragmentKey_] = std::move(v);
    }
    return true;
  }
  // The answer needs no test: slot() either throws for a scalar or returns Root.
  slot(Shape::Scalar, v.type_name());  // throws where a container belongs
  deliver(std::move(v));
  return true;
}

// Three cases: a container nested in a fragment, the start of a new fragment, or a streamed
// container that gets a frame and, for sectors and surfaces, a new element in the level.
bool LevelSax::open(bool array) {
  if (gathering_) {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    // Kept empty past the depth a valid value has, so a check still names
    // what it found.
    json& parent = *path_.back();
    json* child = nullptr;
    if (parent.is_array()) {
      if (parent.size() < kFragmentElements) {
        parent.push_back(array ? json::array() : json::object());
        child = &parent.back();
      }
    } else if (keyKept_) {
      child = &(parent[fragmentKey_] = array ? json::array() : json::object());
    }
    // For a thing with "position": [[1],0,0], the thing and the position array fill path_. The
    // inner array is stored empty and its content skipped, so the message can still say
    // "position"[0] must be a number, found array. A container that found no place is skipped in
    // the same way.
    if (child && path_.size() < kFragmentDepth)
      path_.push_back(child);
    else
      skipped_ = 1;
    return true;
  }
  const Ctx ctx = slot(array ? Shape::Array : Shape::Object, array ? "array" : "object");
  if (ctx == Ctx::Root) {
    gathering_ = true;
    fragment_ = array ? json::array() : json::object();
    path_.assign(1, &fragment_);
    return true;
  }
  Frame child(ctx);
  // Used only before the push below, which may move the frames and leave this reference dangling.
  const Frame& parent = stack_.back();
  if (ctx == Ctx::Sector) {
    st_.sectors.emplace_back();
    // slot() has already counted this element, hence the minus one.
    child.index = parent.count - 1;
  } else if (ctx == Ctx::Surface) {
    sector().surfaces.emplace_back();
    child.index = parent.count - 1;
  } else if (ctx == Ctx::SelectionList) {
    // key() accepted the name earlier, so the search finds it, and its place is the selection
    // mode: "things" gives 3.
    const auto keys = keysOf(Ctx::Selection);
    child.index = static_cast<std::size_t>(
        std::find_if(keys.begin(), keys.end(), [&](const char* k) { return parent.key == k; }) -
        keys.begin());
  }
  stack_.push_back(std::move(child));
  return true;
}

// Remembers the key for the value that follows and refuses repeats. Unknown keys are refused here
// for streamed objects; in a fragment they are stored and left to expectObject() on delivery.
bool LevelSax::key(std::string& k) {
  if (gathering_) {
    if (skipped_ > 0) return true;
    json& parent = *path_.back();
    if (parent.contains(k)) twice(k);
    // Judged before the key is added, so the sixteenth key is kept and the seventeenth is not.
    keyKept_ = parent.size() < kFragmentKeys;
    fragmentKey_ = k;
    return true;
  }
  Frame& f = stack_.back();
  const auto keys = keysOf(f.ctx);
  const auto it =
      std::find_if(keys.begin(), keys.end(), [&](const char* known) { return k == known; });
  if (it == keys.end()) r_.fail(where(), "unknown key \"" + k + "\"");
  // "sectors" is at place 2 of the top-level list, so its bit is 4; finding it set already means
  // the key is repeated.
  const std::uint32_t bit = 1u << (it - keys.begin());
  if (f.seen & bit) twice(k);
  f.seen |= bit;
  f.key = k;
  return true;
}

// Mirrors open(): it leaves a skipped level, a fragment level or a streamed frame, in that order
// of precedence.
bool LevelSax::close() {
  if (gathering_) {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    // An empty path means the outermost container of the fragment has closed, so the value is
    // complete.
    path_.pop_back();
    if (path_.empty()) deliver(std::move(fragment_));
    return true;
  }
  // Taken off the stack before closed() runs, which therefore builds its messages from the frame
  // it is given and not from where().
  const Frame f = std::move(stack_.back());
  stack_.pop_back();
  closed(f);
  return true;
}

// A small value is complete: into the level with it.
void LevelSax::deliver(json&& v) {
  // Set for lone scalars too, which never passed through open(); without it a bad corner given as
  // a plain number would be reported without its index.
  gathering_ = true;  // where() names the item being delivered
  Frame& f = stack_.back();
  const std::string w = where();
  const std::string what = "\"" + f.key + "\"";
  switch (f.ctx) {
    // Only "version" and "mots" get here; the other top-level keys are streamed or refused by
    // slot().
    case Ctx::Top:
      (f.key == "version" ? st_.version : st_.mots) = r_.scalar(v, "", what);
      break;
    case Ctx::Sector: {
      Sector& s = sector();
      if (f.key == "tint") {
        s.tint = r_.reals<3>(v, w, what);
        break;
      }
      // The keys that keep their JSON type, each with the field it fills. "vertices" and
      // "surfaces" are streamed and "tint" is handled above. A new sector key needs an entry both
      // here and in keysOf().
      const std::pair<const char*, Variant*> values[] = {
          {"flags", &s.flags},       {"ambient", &s.ambient}, {"extralight", &s.extraLight},
          {"colormap", &s.colorMap}, {"sound", &s.sound},     {"volume", &s.volume},
          {"layer", &s.layer}};
      for (const auto& [key, value] : values)
        if (f.key == key) *value = r_.scalar(v, w, what);
      break;
    }
    case Ctx::Vertices:
      // Appended in file order, which fixes the indices that corners refer to.
      sector().vertices.push_back(r_.reals<3>(v, w, at("vertex", f.count - 1)));
      break;
    // At most one of these tests matches. The adjoin pair is stored as read, since its target may
    // not exist yet; finish() checks it.
    case Ctx::Surface: {
      Surface& s = surface();
      if (f.key == "adjoin") s.adjoin = r_.integer(v, w, what);
      if (f.key == "adjoinsurface") s.adjoinSurface = r_.integer(v, w, what);
      if (f.key == "flags") s.flags = r_.integers3(v, w, what);
      if (f.key == "geolighttex") s.geoLightTex = r_.integers3(v, w, what);
      if (f.key == "material") s.material = r_.scalar(v, w, what);
      if (f.key == "extralight") s.extraLight = r_.scalar(v, w, what);
      if (f.key == "txscale") s.txScale = r_.scalar(v, w, what);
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
      selected_[f.index].push_back(r_.integer(
          v, std::string("selection \"") + kModeKeys[f.index] + "\"", at("entry", f.count - 1)));
      break;
    default:
      break;
  }
  // Back to streaming, so that the next event is taken as a new value and not as part of this one.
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

// Writes the level as JSON text a piece at a time, into a buffer handed to
// `flush` whenever it fills: the text of a whole level is never held. The
// layout is that of nlohmann's dump(2), keys in its order; reals are
// written in the shortest form that reads back to the same bits.
class LevelWriter {
 public:
  using Flush = std::function<void(const char*, std::size_t)>;
  static constexpr std::size_t kBuffer = 1 << 16;

  // The extra 1024 leaves room for what is added between passing kBuffer and the next spill;
  // longer runs just make the string grow.
  explicit LevelWriter(Flush flush) : flush_(std::move(flush)) { buffer_.reserve(kBuffer + 1024); }

  void level(const Editor::State& st);
  // Must follow level(). It flushes even a buffer that never filled, so a small level reaches its
  // target only here.
  void finish() {
    buffer_ += '\n';
    flush_(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  // Containers: open, one call of item() before each element, close.
  void open(char bracket) {
    buffer_ += bracket;
    first_.push_back(true);
  }
  // An empty container closes on the same line, as in []. The level is popped before the newline
  // so that the bracket lines up with the line that opened it.
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    buffer_ += bracket;
    spill();
  }
  // The comma goes before each element but the first, so no element needs to know whether another
  // follows.
  void item() {
    if (!first_.back()) buffer_ += ',';
    first_.back() = false;
    newline();
  }
  // The name is written without escaping, so it must be plain text, as the fixed keys used here
  // are.
  void key(const char* k) {
    item();
    buffer_ += '"';
    buffer_ += k;
    buffer_ += "\": ";
  }
  // Two spaces for each open container: inside the array of a top-level key that makes four.
  void newline() {
    buffer_ += '\n';
    buffer_.append(2 * first_.size(), ' ');
  }
  // Called only on closing a container, so the buffer can run past kBuffer by whatever came since
  // the last close. Text handed to flush_ can't be taken back if a later value fails.
  void spill() {
    if (buffer_.size() < kBuffer) return;
    flush_(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  void integer(std::int64_t v) { buffer_ += std::to_string(v); }
  // JSON has no form for NaN or infinity, so they stop the write. The digits keep a point or
  // exponent, which makes the reader see a real again: 3.0 doesn't return as the integer 3.
  void real(double d, const std::string& what) {
    if (!std::isfinite(d)) throw LevelError("cannot write " + what + ": it is not a finite number");
    char text[64];
    buffer_.append(text, nlohmann::detail::to_chars(text, text + sizeof text, d));
  }
  void text(const std::string& s, const std::string& what);
  void value(const Variant& v, const std::string& what);
  template <std::size_t N>
  void reals(const std::array<double, N>& a, const std::string& what) {
    open('[');
    for (const double d : a) item(), real(d, what);
    close(']');
  }
  void integers(const std::array<std::int32_t, 3>& a) {
    open('[');
    for (const std::int32_t i : a) item(), integer(i);
    close(']');
  }
  void sector(const Sector& s, const std::string& w);
  void surface(const Surface& f, const std::string& w);

  Flush flush_;
  std::string buffer_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
};

// JSON text must be UTF-8; escapes as dump() does.
void LevelWriter::text(const std::string& s, const std::string& what) {
  static constexpr char kHex[] = "0123456789abcdef";
  buffer_ += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A well-formed sequence: lead byte, continuation bytes in the ranges
      // that exclude overlong forms, surrogates and values past U+10FFFF.
      const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
      // Leads 0xc0 and 0xc1 could only start overlong forms, and a sequence cut off by the end of
      // the text fails the length test before any byte past it is read.
      bool ok = c >= 0xc2 && c <= 0xf4 && i + n <= s.size();
      for (std::size_t k = 1; ok && k < n; ++k) {
        // The second byte carries the special ranges. C3 A9 passes and is copied as it is; ED A0
        // 80, a surrogate, fails because after ED the second byte may not exceed 9F.
        const auto b = static_cast<unsigned char>(s[i + k]);
        unsigned lo = 0x80, hi = 0xbf;
        if (k == 1 && c == 0xe0) lo = 0xa0;
        if (k == 1 && c == 0xed) hi = 0x9f;
        if (k == 1 && c == 0xf0) lo = 0x90;
        if (k == 1 && c == 0xf4) hi = 0x8f;
        ok = b >= lo && b <= hi;
      }
      if (!ok) throw LevelError("cannot write " + what + ": its text is not valid UTF-8");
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

// The counterpart of Reader::scalar(): these five types come back as they were. Any other type is
// refused with a message and not turned into a near match.
void LevelWriter::value(const Variant& v, const std::string& what) {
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
  throw LevelError("cannot write " + what + ": " + v.describe() + " has no place in a level file");
}

// Keys are in alphabetical order, the order of nlohmann's sorted objects, so a new key must go in
// at its sorted place. Fields equal to their defaults are written too.
void LevelWriter::surface(const Surface& f, const std::string& fw) {
  open('{');
  key("adjoin"), integer(f.adjoin);
  key("adjoinsurface"), integer(f.adjoinSurface);
  key("corners");
  open('[');
  for (const Corner& c : f.corners) {
    item();
    open('{');
    key("light"), real(c.light, fw + " corner light");
    key("rgb"), reals(c.rgb, fw + " corner rgb");
    key("uv"), reals(std::array<double, 2>{c.u, c.v}, fw + " uv");
    key("vertex"), integer(c.vertex);
    close('}');
  }
  close(']');
  key("extralight"), value(f.extraLight, fw + " extralight");
  key("flags"), integers(f.flags);
  key("geolighttex"), integers(f.geoLightTex);
  key("material"), value(f.material, fw + " material");
  key("txscale"), value(f.txScale, fw + " txscale");
  close('}');
}

// Surfaces come out ahead of vertices because of the key order, which is why the reader can check
// corners only at the end of a sector.
void LevelWriter::sector(const Sector& s, const std::string& w) {
  open('{');
  key("ambient"), value(s.ambient, w + " ambient");
  key("colormap"), value(s.colorMap, w + " colormap");
  key("extralight"), value(s.extraLight, w + " extralight");
  key("flags"), value(s.flags, w + " flags");
  key("layer"), value(s.layer, w + " layer");
  key("sound"), value(s.sound, w + " sound");
  key("surfaces");
  open('[');
  for (std::size_t fi = 0; fi < s.surfaces.size(); ++fi)
    item(), surface(s.surfaces[fi], w + ", " + at("surface", fi));
  close(']');
  key("tint"), reals(s.tint, w + " tint");
  key("vertices");
  open('[');
  for (const auto& v : s.vertices) item(), reals(v, w + " vertex");
  close(']');
  key("volume"), value(s.volume, w + " volume");
  close('}');
}

// Writes the whole level but for the final newline and the last flush, which finish() does. A
// value that can't be written throws partway, after earlier text may already have been flushed.
void LevelWriter::level(const Editor::State& st) {
  open('{');
  key("lights");
  open('[');
  for (std::size_t li = 0; li < st.lights.size(); ++li) {
    const Light& l = st.lights[li];
    const std::string w = at("light", li);
    item();
    open('{');
    key("flags"), value(l.flags, w + " flags");
    key("intensity"), reals(l.intensity, w + " intensity");
    key("layer"), value(l.layer, w + " layer");
    key("position"), reals(l.position, w + " position");
    key("range"), value(l.range, w + " range");
    key("rgb"), reals(l.rgb, w + " rgb");
    close('}');
  }
  close(']');
  // An unset flag leaves its key out, and reading such a file leaves the field at its default; the
  // version below is treated the same way.
  if (!st.mots.isEmpty()) key("mots"), value(st.mots, "the MOTS flag");
  key("sectors");
  open('[');
  for (std::size_t si = 0; si < st.sectors.size(); ++si)
    item(), sector(st.sectors[si], at("sector", si));
  close(']');
  // In key order: lights, mode1, mode2, mode4, mode6, sectors, things.
  key("selection");
  open('{');
  for (const int mode : {5, 1, 2, 4, 6, 0, 3}) {
    const auto& order = st.selections[static_cast<std::size_t>(mode)].order();
    // Sectors, things and lights are listed even when empty; the other modes appear only when they
    // have entries.
    if (mode != 0 && mode != 3 && mode != 5 && order.empty()) continue;
    key(kModeKeys[mode]);
    open('[');
    for (const std::int32_t i : order) item(), integer(i);
    close(']');
  }
  close('}');
  key("things");
  open('[');
  for (std::size_t ti = 0; ti < st.things.size(); ++ti) {
    const Thing& t = st.things[ti];
    const std::string w = at("thing", ti);
    item();
    open('{');
    key("layer"), value(t.layer, w + " layer");
    key("orient"), reals(t.orient, w + " orient");
    key("position"), reals(t.position, w + " position");
    // Written only when true; the reader leaves the default in place when the key is missing.
    if (t.snapped) key("snapped"), buffer_ += "true";
    key("template"), value(t.templ, w + " template");
    close('}');
  }
  close(']');
  if (!st.version.isEmpty()) key("version"), value(st.version, "the version");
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
void Editor::save(const std::string& path, LevelFileSystem* system) const {
  LevelFileWriter file(path, system);
  LevelWriter writer([&file](const char* data, std::size_t n) { file.write(data, n); });
  // The writer's messages name the item but not the file, so the path is put in front here.
  try {
    writer.level(*state_);
  } catch (const LevelError& e) {
    throw LevelError(path + ": " + e.what());
  }
  // Has to come before commit(), since the tail of the text is still in the writer's buffer until
  // then.
  writer.finish();
  file.commit();
}

}  // namespace jedsim
