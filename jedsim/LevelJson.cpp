// The level file: reading with a clear message for every fault, and writing
// so that every value reads back with its type and bits.

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "jedsim/Editor.h"
#include "jedsim/EditorState.h"

namespace jedsim {
namespace {

using host::Variant;
using host::VarType;
using nlohmann::json;

#ifdef _WIN32
// O_EXCL already refuses any entry at the name, a link included; nothing is
// followed. Text-mode translation would turn every "\n" into "\r\n".
constexpr int kNoFollow = 0;
constexpr int kCloseOnExec = _O_NOINHERIT | _O_BINARY;
int syncFile(int fd) {
  return ::_commit(fd);
}
// The C library's rename refuses to replace an existing file.
bool replaceFile(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = EACCES;
  return false;
}
#else
constexpr int kNoFollow = O_NOFOLLOW;
constexpr int kCloseOnExec = O_CLOEXEC;
int syncFile(int fd) {
  return ::fsync(fd);
}
bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

// Other multiselection modes are kept under these names.
constexpr const char* kModeKeys[kSelectionModes] = {"sectors", "mode1",  "mode2", "things",
                                                    "mode4",   "lights", "mode6"};

class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
    std::string msg;
    if (!source_.empty()) msg = source_ + ": ";
    if (!where.empty()) msg += where + ": ";
    throw LevelError(msg + fault);
  }

  void expectObject(const json& j, const std::string& where,
                    std::initializer_list<const char*> keys) const {
    if (!j.is_object()) fail(where, "expected an object, found " + std::string(j.type_name()));
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) fail(where, "unknown key \"" + key + "\"");
    }
  }

  const json* find(const json& obj, const char* key) const {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }

  double real(const json& j, const std::string& where, const std::string& what) const {
    if (!j.is_number()) fail(where, what + " must be a number, found " + j.type_name());
    return j.get<double>();
  }

  std::int32_t integer(const json& j, const std::string& where, const std::string& what) const {
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t{INT32_MAX})
        fail(where, what + " is out of the 32-bit range");
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
      fail(where, what + " is out of the 32-bit range");
    }
    fail(where, what + " must be an integer, found " +
                    (j.is_number_float() ? std::string("a real") : std::string(j.type_name())));
  }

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
        if (v <= std::uint64_t{INT32_MAX}) return Variant(static_cast<std::int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      default:
        fail(where, what + " must be a number, text, boolean or null, found " + j.type_name());
    }
  }

  template <class F>
  void array(const json& obj, const char* key, const std::string& where, F&& each) const {
    const json* j = find(obj, key);
    if (!j) return;
    if (!j->is_array()) fail(where, std::string("\"") + key + "\" must be an array");
    for (std::size_t i = 0; i < j->size(); ++i) each((*j)[i], i);
  }

  Sector sector(const json& j, const std::string& where) const;
  Thing thing(const json& j, const std::string& where) const;
  Light light(const json& j, const std::string& where) const;
  void adjoins(const std::vector<Sector>& sectors) const;
  void selection(const json& j, Editor::State& st) const;

 private:
  std::string source_;
};

std::string at(const char* what, std::size_t i) {
  return std::string(what) + " " + std::to_string(i);
}

template <class T>
void readIf(const Reader& r, const json& obj, const char* key, T&& read) {
  if (const json* j = r.find(obj, key)) read(*j);
}

Sector Reader::sector(const json& j, const std::string& where) const {
  expectObject(j, where,
               {"flags", "ambient", "extralight", "colormap", "sound", "volume", "layer", "tint",
                "vertices", "surfaces"});
  Sector s;
  const std::pair<const char*, Variant*> values[] = {
      {"flags", &s.flags},       {"ambient", &s.ambient}, {"extralight", &s.extraLight},
      {"colormap", &s.colorMap}, {"sound", &s.sound},     {"volume", &s.volume},
      {"layer", &s.layer}};
  for (const auto& [key, slot] : values)
    readIf(*this, j, key,
           [&](const json& v) { *slot = scalar(v, where, std::string("\"") + key + "\""); });
  readIf(*this, j, "tint", [&](const json& v) { s.tint = reals<3>(v, where, "\"tint\""); });
  array(j, "vertices", where, [&](const json& v, std::size_t i) {
    s.vertices.push_back(reals<3>(v, where, at("vertex", i)));
  });
  array(j, "surfaces", where, [&](const json& fj, std::size_t fi) {
    const std::string fwhere = where + ", " + at("surface", fi);
    expectObject(fj, fwhere,
                 {"adjoin", "adjoinsurface", "flags", "geolighttex", "material", "extralight",
                  "txscale", "corners"});
    Surface f;
    readIf(*this, fj, "adjoin",
           [&](const json& v) { f.adjoin = integer(v, fwhere, "\"adjoin\""); });
    readIf(*this, fj, "adjoinsurface",
           [&](const json& v) { f.adjoinSurface = integer(v, fwhere, "\"adjoinsurface\""); });
    readIf(*this, fj, "flags", [&](const json& v) { f.flags = integers3(v, fwhere, "\"flags\""); });
    readIf(*this, fj, "geolighttex",
           [&](const json& v) { f.geoLightTex = integers3(v, fwhere, "\"geolighttex\""); });
    readIf(*this, fj, "material",
           [&](const json& v) { f.material = scalar(v, fwhere, "\"material\""); });
    readIf(*this, fj, "extralight",
           [&](const json& v) { f.extraLight = scalar(v, fwhere, "\"extralight\""); });
    readIf(*this, fj, "txscale",
           [&](const json& v) { f.txScale = scalar(v, fwhere, "\"txscale\""); });
    array(fj, "corners", fwhere, [&](const json& cj, std::size_t ci) {
      const std::string cwhere = fwhere + ", " + at("corner", ci);
      expectObject(cj, cwhere, {"vertex", "uv", "light", "rgb"});
      Corner c;
      const json* vj = find(cj, "vertex");
      if (!vj) fail(cwhere, "\"vertex\" is missing");
      c.vertex = integer(*vj, cwhere, "\"vertex\"");
      if (c.vertex < 0 || static_cast<std::size_t>(c.vertex) >= s.vertices.size())
        fail(fwhere, "corner " + std::to_string(ci) + " names vertex " + std::to_string(c.vertex) +
                         " but the sector has " + std::to_string(s.vertices.size()) + " vertices");
      readIf(*this, cj, "uv", [&](const json& v) {
        const auto uv = reals<2>(v, cwhere, "\"uv\"");
        c.u = uv[0];
        c.v = uv[1];
      });
      readIf(*this, cj, "light", [&](const json& v) { c.light = real(v, cwhere, "\"light\""); });
      readIf(*this, cj, "rgb", [&](const json& v) { c.rgb = reals<3>(v, cwhere, "\"rgb\""); });
      f.corners.push_back(c);
    });
    s.surfaces.push_back(std::move(f));
  });
  return s;
}

void Reader::adjoins(const std::vector<Sector>& sectors) const {
  for (std::size_t si = 0; si < sectors.size(); ++si)
    for (std::size_t fi = 0; fi < sectors[si].surfaces.size(); ++fi) {
      const Surface& f = sectors[si].surfaces[fi];
      const std::string where = at("sector", si) + ", " + at("surface", fi);
      if (f.adjoin < 0) {
        if (f.adjoin != -1 || f.adjoinSurface != -1)
          fail(where, "an unadjoined surface has \"adjoin\" -1 and \"adjoinsurface\" -1");
        continue;
      }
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

Thing Reader::thing(const json& j, const std::string& where) const {
  expectObject(j, where, {"template", "layer", "position", "orient", "snapped"});
  Thing t;
  readIf(*this, j, "template", [&](const json& v) { t.templ = scalar(v, where, "\"template\""); });
  readIf(*this, j, "layer", [&](const json& v) { t.layer = scalar(v, where, "\"layer\""); });
  readIf(*this, j, "position",
         [&](const json& v) { t.position = reals<3>(v, where, "\"position\""); });
  readIf(*this, j, "orient", [&](const json& v) { t.orient = reals<3>(v, where, "\"orient\""); });
  readIf(*this, j, "snapped", [&](const json& v) {
    if (!v.is_boolean()) fail(where, "\"snapped\" must be true or false");
    t.snapped = v.get<bool>();
  });
  return t;
}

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

void Reader::selection(const json& j, Editor::State& st) const {
  expectObject(j, "selection",
               {kModeKeys[0], kModeKeys[1], kModeKeys[2], kModeKeys[3], kModeKeys[4], kModeKeys[5],
                kModeKeys[6]});
  for (int mode = 0; mode < kSelectionModes; ++mode) {
    const char* key = kModeKeys[mode];
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    const char* item = "item";
    if (mode == 0) limit = st.sectors.size(), item = "sector";
    if (mode == 3) limit = st.things.size(), item = "thing";
    if (mode == 5) limit = st.lights.size(), item = "light";
    const std::string where = std::string("selection \"") + key + "\"";
    array(j, key, "selection", [&](const json& v, std::size_t i) {
      const std::int32_t index = integer(v, where, at("entry", i));
      if (index < 0 || static_cast<std::size_t>(index) >= limit)
        fail(where, std::string(item) + " " + std::to_string(index) + " does not exist" +
                        (limit == std::numeric_limits<std::size_t>::max()
                             ? std::string()
                             : " (the level has " + std::to_string(limit) + ")"));
      if (!st.selections[static_cast<std::size_t>(mode)].add(index))
        fail(where, std::string(item) + " " + std::to_string(index) + " is listed twice");
    });
  }
}

// ---- Writing ------------------------------------------------------------

json scalarJson(const Variant& v, const std::string& what) {
  switch (v.type()) {
    case VarType::Null:
      return nullptr;
    case VarType::Bool:
      return v.asBool();
    case VarType::Int32:
      return v.asInt();
    case VarType::Real64:
      if (!std::isfinite(v.asReal())) break;
      return v.asReal();  // written with a point (3.0) and read back bit for bit
    case VarType::Text:
      return v.asText();
    default:
      break;
  }
  throw LevelError("cannot write " + what + ": " + v.describe() + " has no place in a level file");
}

json realJson(double d, const std::string& what) {
  if (!std::isfinite(d)) throw LevelError("cannot write " + what + ": it is not a finite number");
  return d;
}

template <std::size_t N>
json realsJson(const std::array<double, N>& a, const std::string& what) {
  json out = json::array();
  for (const double d : a) out.push_back(realJson(d, what));
  return out;
}

}  // namespace

std::shared_ptr<Editor> Editor::fromJson(const nlohmann::json& level, std::string_view source) {
  const Reader r(source);
  auto editor = std::make_shared<Editor>();
  State& st = *editor->state_;
  r.expectObject(level, "", {"version", "mots", "sectors", "things", "lights", "selection"});
  readIf(r, level, "version", [&](const json& v) { st.version = r.scalar(v, "", "\"version\""); });
  readIf(r, level, "mots", [&](const json& v) { st.mots = r.scalar(v, "", "\"mots\""); });
  r.array(level, "sectors", "", [&](const json& j, std::size_t i) {
    st.sectors.push_back(r.sector(j, at("sector", i)));
  });
  r.adjoins(st.sectors);
  r.array(level, "things", "",
          [&](const json& j, std::size_t i) { st.things.push_back(r.thing(j, at("thing", i))); });
  r.array(level, "lights", "",
          [&](const json& j, std::size_t i) { st.lights.push_back(r.light(j, at("light", i))); });
  readIf(r, level, "selection", [&](const json& j) { r.selection(j, st); });
  st.adjoinIndex.markAllStale();
  return editor;
}

std::shared_ptr<Editor> Editor::fromJsonText(std::string_view text, std::string_view source) {
  json level;
  try {
    level = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // nlohmann's messages start with a bracketed id; the rest says where.
    std::string what = e.what();
    if (const auto close = what.find("] "); what.starts_with("[") && close != std::string::npos)
      what.erase(0, close + 2);
    throw LevelError((source.empty() ? std::string() : std::string(source) + ": ") +
                     "not valid JSON: " + what);
  }
  return fromJson(level, source);
}

std::shared_ptr<Editor> Editor::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LevelError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw LevelError(path + ": cannot read: " + std::strerror(errno));
  return fromJsonText(text.str(), path);
}

nlohmann::json Editor::toJson() const {
  const State& st = *state_;
  json out = json::object();
  if (!st.version.isEmpty()) out["version"] = scalarJson(st.version, "the version");
  if (!st.mots.isEmpty()) out["mots"] = scalarJson(st.mots, "the MOTS flag");
  json sectors = json::array();
  for (std::size_t si = 0; si < st.sectors.size(); ++si) {
    const Sector& s = st.sectors[si];
    const std::string w = at("sector", si);
    json js = {{"flags", scalarJson(s.flags, w + " flags")},
               {"ambient", scalarJson(s.ambient, w + " ambient")},
               {"extralight", scalarJson(s.extraLight, w + " extralight")},
               {"colormap", scalarJson(s.colorMap, w + " colormap")},
               {"sound", scalarJson(s.sound, w + " sound")},
               {"volume", scalarJson(s.volume, w + " volume")},
               {"layer", scalarJson(s.layer, w + " layer")},
               {"tint", realsJson(s.tint, w + " tint")}};
    json vertices = json::array();
    for (const auto& v : s.vertices) vertices.push_back(realsJson(v, w + " vertex"));
    js["vertices"] = std::move(vertices);
    json surfaces = json::array();
    for (std::size_t fi = 0; fi < s.surfaces.size(); ++fi) {
      const Surface& f = s.surfaces[fi];
      const std::string fw = w + ", " + at("surface", fi);
      json jf = {{"adjoin", f.adjoin},
                 {"adjoinsurface", f.adjoinSurface},
                 {"flags", f.flags},
                 {"geolighttex", f.geoLightTex},
                 {"material", scalarJson(f.material, fw + " material")},
                 {"extralight", scalarJson(f.extraLight, fw + " extralight")},
                 {"txscale", scalarJson(f.txScale, fw + " txscale")}};
      json corners = json::array();
      for (const Corner& c : f.corners)
        corners.push_back({{"vertex", c.vertex},
                           {"uv", realsJson(std::array<double, 2>{c.u, c.v}, fw + " uv")},
                           {"light", realJson(c.light, fw + " corner light")},
                           {"rgb", realsJson(c.rgb, fw + " corner rgb")}});
      jf["corners"] = std::move(corners);
      surfaces.push_back(std::move(jf));
    }
    js["surfaces"] = std::move(surfaces);
    sectors.push_back(std::move(js));
  }
  out["sectors"] = std::move(sectors);

  json things = json::array();
  for (std::size_t ti = 0; ti < st.things.size(); ++ti) {
    const Thing& t = st.things[ti];
    const std::string w = at("thing", ti);
    json jt = {{"template", scalarJson(t.templ, w + " template")},
               {"layer", scalarJson(t.layer, w + " layer")},
               {"position", realsJson(t.position, w + " position")},
               {"orient", realsJson(t.orient, w + " orient")}};
    if (t.snapped) jt["snapped"] = true;
    things.push_back(std::move(jt));
  }
  out["things"] = std::move(things);

  json lights = json::array();
  for (std::size_t li = 0; li < st.lights.size(); ++li) {
    const Light& l = st.lights[li];
    const std::string w = at("light", li);
    lights.push_back({{"position", realsJson(l.position, w + " position")},
                      {"rgb", realsJson(l.rgb, w + " rgb")},
                      {"intensity", realsJson(l.intensity, w + " intensity")},
                      {"range", scalarJson(l.range, w + " range")},
                      {"flags", scalarJson(l.flags, w + " flags")},
                      {"layer", scalarJson(l.layer, w + " layer")}});
  }
  out["lights"] = std::move(lights);

  json selection = json::object();
  for (int mode = 0; mode < kSelectionModes; ++mode) {
    const auto& order = st.selections[static_cast<std::size_t>(mode)].order();
    if (mode == 0 || mode == 3 || mode == 5 || !order.empty()) selection[kModeKeys[mode]] = order;
  }
  out["selection"] = std::move(selection);
  return out;
}

// Written to a temporary file beside the target and renamed over it, so a
// reader never sees half a level and a failed write leaves the old one.
void Editor::save(const std::string& path) const {
  const std::string text = toJson().dump(2) + "\n";
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  // The name is predictable, so it is made afresh and never followed: in a
  // directory others may write to, a planted link must not make us write
  // (or truncate) a file elsewhere. One left by an earlier process of this
  // pid is ours to remove.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    throw LevelError(path + ": cannot write: " + std::strerror(errno));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow | kCloseOnExec, 0666);
  if (fd < 0) throw LevelError(path + ": cannot write: " + std::strerror(errno));
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int fdErr = errno;
    ::close(fd);
    std::remove(tmp.c_str());
    throw LevelError(path + ": cannot write: " + std::strerror(fdErr));
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                       std::fflush(f) == 0 && syncFile(::fileno(f)) == 0;
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(tmp.c_str());
    throw LevelError(path + ": cannot write: " + std::strerror(written ? errno : err));
  }
  if (!replaceFile(tmp, path)) {
    const int renameErr = errno;
    std::remove(tmp.c_str());
    throw LevelError(path + ": cannot replace: " + std::strerror(renameErr));
  }
}

}  // namespace jedsim
