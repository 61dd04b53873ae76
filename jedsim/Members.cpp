// The members of the stand-in editor's objects: what each one does (its
// serving function) and its row in the table. A serving function runs once
// the object called is known to exist and the argument count matches the
// row's forms; it converts and checks the arguments themselves.

#include "jedsim/Members.h"

#include <array>

#include "host/EditorCodes.h"
#include "jedsim/MemberCall.h"

namespace jedsim {
namespace {

using host::CallKind;
using host::Variant;
using C = MemberCall;

// ---- JED.App ------------------------------------------------------------

Variant version(C& c) {
  return c.st.version;
}

Variant isMots(C& c) {
  return c.st.mots;
}

// The same function serves the read and the write, told apart by c.how. modeArg throws before the
// assignment, so a refused mode leaves the current one in place.
Variant mapMode(C& c) {
  if (c.how != CallKind::Put) return Variant(static_cast<std::int32_t>(c.st.mapMode));
  c.st.mapMode = c.modeArg(0);
  return {};
}

Variant nMultiSelected(C& c) {
  return C::count(c.st.selections[static_cast<std::size_t>(c.modeArg(0))].size());
}

// The mode is a template parameter so that each table row can hold a plain function pointer of its
// own. The argument is a position in the selection's order, not an item index; with an empty
// selection every position is refused.
template <std::int32_t Mode>
Variant getSelected(C& c) {
  const auto& order = c.st.selections[static_cast<std::size_t>(Mode)].order();
  return Variant(order[c.indexArg(0, "selection position", order.size())]);
}

// The number is handed to the selection as given, without a check against the sector count, and
// the selection's answer is returned unchanged.
Variant findSelectedSC(C& c) {
  return Variant(c.st.selections[host::kSectorMode].find(c.intArg(0)));
}

Variant clearMultiselection(C& c) {
  Selection& s = c.st.selections[static_cast<std::size_t>(c.modeArg(0))];
  // The size must be read before clear() empties the selection. Clearing an empty one leaves the
  // revision as it was, so code that compares revisions, as LevelSaver does, sees no change.
  if (s.size() > 0) ++c.st.revision;
  s.clear();
  return {};
}

Variant level(C& c) {
  return c.object({Kind::Level});
}

Variant curTH(C& c) {
  if (c.how != CallKind::Put) return Variant(c.st.currentThing);
  const std::int32_t t = c.intArg(0);
  // -1 is accepted besides the valid indices. With 3 things, -1, 0, 1 and 2 pass, while 3 and -2
  // raise the index error. The sign is tested before the cast to an unsigned size.
  if (t != -1 && (t < 0 || static_cast<std::size_t>(t) >= c.st.things.size()))
    c.indexError("thing", t, c.st.things.size());
  c.st.currentThing = t;
  return {};
}

Variant setCurSF(C& c) {
  // The sector is checked first because the surface's limit is read from it. Both checks come
  // before either assignment, so a bad surface index does not leave a new sector paired with the
  // old surface.
  const std::size_t sc = c.indexArg(0, "sector", c.st.sectors.size());
  const std::size_t sf = c.indexArg(1, "surface", c.st.sectors[sc].surfaces.size());
  c.st.currentSector = static_cast<std::int32_t>(sc);
  c.st.currentSurface = static_cast<std::int32_t>(sf);
  return {};
}

// Surface mode, key A: adjoin the current surface to the surface of another
// sector that lies on the same corner positions, on both sides. Old adjoins
// of either surface that pointed back at it are undone, so no surface is left
// half-joined. Nothing coincides: nothing happens.
void adjoinCurrentSurface(Editor::State& st) {
  const auto sc = static_cast<std::size_t>(st.currentSector);
  const auto sf = static_cast<std::size_t>(st.currentSurface);
  // The current pair is only a remembered position, so it is tested against the level as it is
  // now. The tests run left to right: the sector must be proved valid before its surfaces are
  // counted.
  if (st.currentSector < 0 || sc >= st.sectors.size() || st.currentSurface < 0 ||
      sf >= st.sectors[sc].surfaces.size())
    return;
  const AdjoinIndex::SurfaceRef a{st.currentSector, st.currentSurface};
  const auto b = st.adjoinIndex.findCoincident(st.sectors, a);
  if (!b) return;

  auto surfaceAt = [&st](AdjoinIndex::SurfaceRef r) -> Surface& {
    return st.sectors[static_cast<std::size_t>(r.sector)]
        .surfaces[static_cast<std::size_t>(r.surface)];
  };
  // Releases the surface that r was joined to, unless that is the one it is about to join. For
  // example, if r is (0, 2) and is joined to (3, 1), then (3, 1) is reset to -1, -1 provided it
  // points back at (0, 2). r's own fields are left for the caller to overwrite.
  auto detach = [&](AdjoinIndex::SurfaceRef r, AdjoinIndex::SurfaceRef keep) {
    Surface& s = surfaceAt(r);
    const AdjoinIndex::SurfaceRef old{s.adjoin, s.adjoinSurface};
    if (old.sector < 0 || old == keep) return;
    // Stored adjoin numbers are not assumed to name an existing surface; both are checked against
    // the level before surfaceAt() indexes with them.
    if (static_cast<std::size_t>(old.sector) < st.sectors.size() && old.surface >= 0 &&
        static_cast<std::size_t>(old.surface) <
            st.sectors[static_cast<std::size_t>(old.sector)].surfaces.size()) {
      Surface& o = surfaceAt(old);
      // Without this test, a one-way adjoin from r would break a join that its target has with
      // some third surface.
      if (o.adjoin == r.sector && o.adjoinSurface == r.surface) {
        o.adjoin = o.adjoinSurface = -1;
        st.adjoinIndex.markDirty(old.sector, old.surface);
      }
    }
  };
  Surface& sa = surfaceAt(a);
  Surface& sb = surfaceAt(*b);
  // All four fields must agree. A pair joined on one side only does not count as joined, and goes
  // on to be completed below.
  const bool joined = sa.adjoin == b->sector && sa.adjoinSurface == b->surface &&
                      sb.adjoin == a.sector && sb.adjoinSurface == a.surface;
  if (joined) return;  // a repeated key changes nothing
  // Placed after the last early return, so the revision moves only when an adjoin is really about
  // to change.
  ++st.revision;
  // Both calls must come before the assignments below, because detach() reads the old partner from
  // the very fields they overwrite. Done later, the old partners would keep pointing at surfaces
  // now joined elsewhere.
  detach(a, *b);
  detach(*b, a);
  sa.adjoin = b->sector;
  sa.adjoinSurface = b->surface;
  sb.adjoin = a.sector;
  sb.adjoinSurface = a.surface;
  // Both ends were rewritten, so both are reported to the index; the old partners were already
  // reported inside detach().
  st.adjoinIndex.markDirty(a.sector, a.surface);
  st.adjoinIndex.markDirty(b->sector, b->surface);
}

Variant sendKey(C& c) {
  Editor::State& st = c.st;
  // Both arguments are converted before the key is looked at, so a wrong type raises an error even
  // for a key that does nothing here.
  const std::int32_t shift = c.intArg(0);
  const std::int32_t key = c.intArg(1);
  if (key != host::kKeyA) return {};
  if (shift == host::kNoShift && st.mapMode == host::kSurfaceMode) {
    adjoinCurrentSurface(st);
  } else if (shift == host::kShift && st.mapMode == host::kThingMode && st.currentThing >= 0 &&
             static_cast<std::size_t>(st.currentThing) < st.things.size()) {
    Thing& t = st.things[static_cast<std::size_t>(st.currentThing)];
    // Tested before the flag is set: the first snap moves the revision, and a repeated key leaves
    // it alone.
    if (!t.snapped) ++st.revision;
    t.snapped = true;
  }
  return {};
}

// ---- Level --------------------------------------------------------------

Variant nSectors(C& c) {
  return C::count(c.st.sectors.size());
}
Variant nThings(C& c) {
  return C::count(c.st.things.size());
}
Variant nLights(C& c) {
  return C::count(c.st.lights.size());
}

Variant getSector(C& c) {
  return c.object({Kind::Sector, c.indexArg(0, "sector", c.st.sectors.size())});
}
Variant getThing(C& c) {
  return c.object({Kind::Thing, c.indexArg(0, "thing", c.st.things.size())});
}
Variant getLight(C& c) {
  return c.object({Kind::Light, c.indexArg(0, "light", c.st.lights.size())});
}

Variant addSector(C& c) {
  // The new item goes at the end, so the existing indices keep their meaning and the answer is the
  // new item's index: with 4 sectors before the call, it is 4. Growing the vector may move its
  // elements, so pointers or references into it must not be kept across this line.
  c.st.sectors.emplace_back();
  return C::count(c.st.sectors.size() - 1);
}
Variant addThing(C& c) {
  c.st.things.emplace_back();
  return C::count(c.st.things.size() - 1);
}
Variant addLight(C& c) {
  c.st.lights.emplace_back();
  return C::count(c.st.lights.size() - 1);
}

// ---- Members of more than one kind ----------------------------------------

Variant flags(C& c) {
  // Two branches are enough because the table gives this member to sectors and lights only. Adding
  // a kind to that row without changing this test would reach for a light that resolve() never
  // set.
  return c.property(c.at.kind == Kind::Sector ? c.sector().flags : c.light().flags);
}

Variant extraLight(C& c) {
  return c.property(c.at.kind == Kind::Sector ? c.sector().extraLight : c.surface().extraLight);
}

Variant layer(C& c) {
  switch (c.at.kind) {
    case Kind::Sector:
      return c.property(c.sector().layer);
    case Kind::Thing:
      return c.property(c.thing().layer);
    // Only a light can get here, as the row lists sector, thing and light.
    default:
      return c.property(c.light().layer);
  }
}

Variant nVertices(C& c) {
  return C::count(c.at.kind == Kind::Sector ? c.sector().vertices.size()
                                            : c.surface().corners.size());
}

// Marks the item for the editor to redraw.
Variant update(C& c) {
  // Only the item's own flag is set; the function itself does not touch the revision.
  switch (c.at.kind) {
    case Kind::Sector:
      c.sector().updated = true;
      break;
    case Kind::Surface:
      c.surface().updated = true;
      break;
    case Kind::Thing:
      c.thing().updated = true;
      break;
    default:
      c.light().updated = true;
  }
  return {};
}

// Answers a reference into the level, so setXYZ() stores straight through it and getXYZ() reads
// from it. It relies on the rows that use it listing things and lights alone.
std::array<double, 3>& position(C& c) {
  return c.at.kind == Kind::Thing ? c.thing().position : c.light().position;
}
Variant getXYZ(C& c) {
  c.getReals(position(c));
  return {};
}
Variant setXYZ(C& c) {
  c.setReals(position(c));
  return {};
}

// ---- Sector -------------------------------------------------------------

Variant ambient(C& c) {
  return c.property(c.sector().ambient);
}
Variant colorMap(C& c) {
  return c.property(c.sector().colorMap);
}
Variant sound(C& c) {
  return c.property(c.sector().sound);
}
Variant volume(C& c) {
  return c.property(c.sector().volume);
}

Variant getTint(C& c) {
  c.getReals(c.sector().tint);
  return {};
}
Variant setTint(C& c) {
  c.setReals(c.sector().tint);
  return {};
}

Variant nSurfaces(C& c) {
  return C::count(c.sector().surfaces.size());
}

// A sector's vertex: its position.
Variant getVertex(C& c) {
  Sector& s = c.sector();
  // Argument 0 is the vertex index, so the three outputs start at argument 1. The index is checked
  // before the outputs are, and a bad one leaves them unwritten.
  c.getReals(s.vertices[c.indexArg(0, "vertex", s.vertices.size())], 1);
  return {};
}

Variant addVertex(C& c) {
  // The coordinates are gathered in a local first, so a bad one throws before the vertex list
  // grows.
  std::array<double, 3> p{};
  c.setReals(p);
  c.sector().vertices.push_back(p);
  return {};
}

Variant getSurface(C& c) {
  // The new address takes the sector's index from this object's own address and adds the checked
  // surface index, since a surface is found through its sector.
  return c.object(
      {Kind::Surface, c.at.index, c.indexArg(0, "surface", c.sector().surfaces.size())});
}

Variant addSurface(C& c) {
  Sector& s = c.sector();
  s.surfaces.emplace_back();
  return C::count(s.surfaces.size() - 1);
}

// ---- Surface ------------------------------------------------------------

Corner& corner(C& c) {
  // Shared by the members whose first argument is a corner index. The reference points into the
  // surface's corner list and holds only until that list changes.
  Surface& f = c.surface();
  return f.corners[c.indexArg(0, "corner", f.corners.size())];
}

Variant getAdjoinSC(C& c) {
  const std::int32_t adjoin = c.surface().adjoin;
  // Any negative stored value is answered as -1, so a caller has one number to test for: -3 gives
  // -1, and 5 gives 5.
  return Variant(adjoin < 0 ? -1 : adjoin);
}

Variant getFlags(C& c) {
  c.getInts(c.surface().flags);
  return {};
}
Variant setFlags(C& c) {
  c.setInts(c.surface().flags);
  return {};
}
Variant getGeoLightTex(C& c) {
  c.getInts(c.surface().geoLightTex);
  return {};
}
Variant setGeoLightTex(C& c) {
  c.setInts(c.surface().geoLightTex);
  return {};
}

Variant material(C& c) {
  return c.property(c.surface().material);
}
Variant txScale(C& c) {
  return c.property(c.surface().txScale);
}

// A surface's vertex: the sector's vertex at one of its corners.
Variant getCornerVertex(C& c) {
  // The answer is an index into the owning sector's vertex list, not a position; the coordinates
  // come from the sector's own GetVertex.
  return Variant(corner(c).vertex);
}

Variant insertVertex(C& c) {
  Surface& f = c.surface();
  // Any position from the first corner to just after the last.
  const std::size_t at = c.indexArg(0, "corner", f.corners.size() + 1);
  // The vertex must exist in the surface's sector, so this call cannot add a corner that names a
  // missing one.
  const std::size_t w = c.indexArg(1, "vertex", c.sector().vertices.size());
  Corner k;
  k.vertex = static_cast<std::int32_t>(w);
  // Later corners shift up by one. Inserting vertex 9 at position 1 of corners 4, 7 gives 4, 9, 7;
  // at position 2, equal to the old count, it is appended.
  f.corners.insert(f.corners.begin() + static_cast<std::ptrdiff_t>(at), k);
  // The corners decide which positions the surface lies on, so the index that finds coincident
  // surfaces must be told of the change.
  c.st.adjoinIndex.markDirty(static_cast<std::int32_t>(c.at.index),
                             static_cast<std::int32_t>(c.at.surface));
  return {};
}

Variant getVertexUV(C& c) {
  const Corner& k = corner(c);
  // The corner keeps u and v as separate fields, so they are packed into a temporary array. N is
  // given as 2 because it cannot be deduced from a braced list.
  c.getReals<2>({k.u, k.v}, 1);
  return {};
}
Variant setVertexUV(C& c) {
  Corner& k = corner(c);
  // Both numbers are read into a local before either field is set, so a bad v leaves u as it was.
  std::array<double, 2> uv{};
  c.setReals(uv, 1);
  k.u = uv[0];
  k.v = uv[1];
  return {};
}

Variant getVertexLight(C& c) {
  return Variant(corner(c).light);
}
Variant setVertexLight(C& c) {
  Corner& k = corner(c);
  // realArg() throws before the assignment happens, so a refused value keeps the old light.
  k.light = c.realArg(1);
  return {};
}

Variant getVertexRGB(C& c) {
  c.getReals(corner(c).rgb, 1);
  return {};
}
Variant setVertexRGB(C& c) {
  c.setReals(corner(c).rgb, 1);
  return {};
}

// ---- Thing --------------------------------------------------------------

Variant templ(C& c) {
  return c.property(c.thing().templ);
}

Variant getOrient(C& c) {
  c.getReals(c.thing().orient);
  return {};
}
Variant setOrient(C& c) {
  c.setReals(c.thing().orient);
  return {};
}

// ---- Light --------------------------------------------------------------

Variant getRGB(C& c) {
  c.getReals(c.light().rgb);
  return {};
}
Variant setRGB(C& c) {
  c.setReals(c.light().rgb);
  return {};
}
Variant getIntensity(C& c) {
  c.getReals(c.light().intensity);
  return {};
}
Variant setIntensity(C& c) {
  c.setReals(c.light().intensity);
  return {};
}
Variant range(C& c) {
  return c.property(c.light().range);
}

// ---- The table ------------------------------------------------------------

constexpr std::uint8_t bit(Kind k) {
  // Gives each kind its own bit, so that one row can serve several kinds: S | G marks a member of
  // sectors and lights, and an & with bit(kind) tests for one of them.
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k));
}
constexpr std::uint8_t A = bit(Kind::App), L = bit(Kind::Level), S = bit(Kind::Sector),
                       F = bit(Kind::Surface), T = bit(Kind::Thing), G = bit(Kind::Light);

// Property writes: a value kept as it comes, or a number the editor checks.
constexpr const char *kProperty = "v", *kIntProperty = "i", *kNoPut = nullptr;
// Short names for the table's changes column. Functions in rows marked E that need the revision to
// move, such as sendKey and clearMultiselection, move it themselves when something really changed.
constexpr auto N = Changes::Nothing, E = Changes::Session, V = Changes::Level;
constexpr std::optional<Kind> kNone{};

// clang-format off
constexpr MemberInfo kMembers[] = {
    // name                  kinds        call    put           changes answers       serve
    {"Version",              A,           "",     kNoPut,       N, kNone,         version},
    {"MapMode",              A,           "",     kIntProperty, E, kNone,         mapMode},
    {"NMultiSelected",       A,           "i",    kNoPut,       N, kNone,         nMultiSelected},
    {"GetSelectedSC",        A,           "i",    kNoPut,       N, kNone,         getSelected<host::kSectorMode>},
    {"GetSelectedTH",        A,           "i",    kNoPut,       N, kNone,         getSelected<host::kThingMode>},
    {"GetSelectedLT",        A,           "i",    kNoPut,       N, kNone,         getSelected<host::kLightMode>},
    {"FindSelectedSC",       A,           "i",    kNoPut,       N, kNone,         findSelectedSC},
    {"ClearMultiselection",  A,           "i",    kNoPut,       E, kNone,         clearMultiselection},
    {"Level",                A,           "",     kNoPut,       N, Kind::Level,   level},
    {"IsMots",               A,           "",     kNoPut,       N, kNone,         isMots},
    {"CurTH",                A,           "",     kIntProperty, E, kNone,         curTH},
    {"SetCurSF",             A,           "ii",   kNoPut,       E, kNone,         setCurSF},
    {"SendKey",              A,           "ii",   kNoPut,       E, kNone,         sendKey},

    {"NSectors",             L,           "",     kNoPut,       N, kNone,         nSectors},
    {"NThings",              L,           "",     kNoPut,       N, kNone,         nThings},
    {"NLights",              L,           "",     kNoPut,       N, kNone,         nLights},
    {"GetSector",            L,           "i",    kNoPut,       N, Kind::Sector,  getSector},
    {"GetThing",             L,           "i",    kNoPut,       N, Kind::Thing,   getThing},
    {"GetLight",             L,           "i",    kNoPut,       N, Kind::Light,   getLight},
    {"AddSector",            L,           "",     kNoPut,       V, kNone,         addSector},
    {"AddThing",             L,           "",     kNoPut,       V, kNone,         addThing},
    {"AddLight",             L,           "",     kNoPut,       V, kNone,         addLight},

    {"Flags",                S | G,       "",     kProperty,    V, kNone,         flags},
    {"ExtraLight",           S | F,       "",     kProperty,    V, kNone,         extraLight},
    {"Layer",                S | T | G,   "",     kProperty,    V, kNone,         layer},
    {"NVertices",            S | F,       "",     kNoPut,       N, kNone,         nVertices},
    {"Update",               S | F | T | G, "",   kNoPut,       E, kNone,         update},
    {"GetXYZ",               T | G,       "RRR",  kNoPut,       N, kNone,         getXYZ},
    {"SetXYZ",               T | G,       "rrr",  kNoPut,       V, kNone,         setXYZ},

    {"Ambient",              S,           "",     kProperty,    V, kNone,         ambient},
    {"ColorMap",             S,           "",     kProperty,    V, kNone,         colorMap},
    {"Sound",                S,           "",     kProperty,    V, kNone,         sound},
    {"Volume",               S,           "",     kProperty,    V, kNone,         volume},
    {"GetTint",              S,           "RRR",  kNoPut,       N, kNone,         getTint},
    {"SetTint",              S,           "rrr",  kNoPut,       V, kNone,         setTint},
    {"NSurfaces",            S,           "",     kNoPut,       N, kNone,         nSurfaces},
    {"GetVertex",            S,           "iRRR", kNoPut,       N, kNone,         getVertex},
    {"AddVertex",            S,           "rrr",  kNoPut,       V, kNone,         addVertex},
    {"GetSurface",           S,           "i",    kNoPut,       N, Kind::Surface, getSurface},
    {"AddSurface",           S,           "",     kNoPut,       V, kNone,         addSurface},

    {"GetAdjoinSC",          F,           "",     kNoPut,       N, kNone,         getAdjoinSC},
    {"GetFlags",             F,           "III",  kNoPut,       N, kNone,         getFlags},
    {"SetFlags",             F,           "iii",  kNoPut,       V, kNone,         setFlags},
    {"GetGeoLightTex",       F,           "III",  kNoPut,       N, kNone,         getGeoLightTex},
    {"SetGeoLightTex",       F,           "iii",  kNoPut,       V, kNone,         setGeoLightTex},
    {"Material",             F,           "",     kProperty,    V, kNone,         material},
    {"TXScale",              F,           "",     kProperty,    V, kNone,         txScale},
    {"GetVertex",            F,           "i",    kNoPut,       N, kNone,         getCornerVertex},
    {"InsertVertex",         F,           "ii",   kNoPut,       V, kNone,         insertVertex},
    {"GetVertexUV",          F,           "iRR",  kNoPut,       N, kNone,         getVertexUV},
    {"SetVertexUV",          F,           "irr",  kNoPut,       V, kNone,         setVertexUV},
    {"GetVertexLight",       F,           "i",    kNoPut,       N, kNone,         getVertexLight},
    {"SetVertexLight",       F,           "ir",   kNoPut,       V, kNone,         setVertexLight},
    {"GetVertexRGB",         F,           "iRRR", kNoPut,       N, kNone,         getVertexRGB},
    {"SetVertexRGB",         F,           "irrr", kNoPut,       V, kNone,         setVertexRGB},

    {"Template",             T,           "",     kProperty,    V, kNone,         templ},
    {"GetOrient",            T,           "RRR",  kNoPut,       N, kNone,         getOrient},
    {"SetOrient",            T,           "rrr",  kNoPut,       V, kNone,         setOrient},

    {"GetRGB",               G,           "RRR",  kNoPut,       N, kNone,         getRGB},
    {"SetRGB",               G,           "rrr",  kNoPut,       V, kNone,         setRGB},
    {"GetIntensity",         G,           "RR",   kNoPut,       N, kNone,         getIntensity},
    {"SetIntensity",         G,           "rr",   kNoPut,       V, kNone,         setIntensity},
    {"Range",                G,           "",     kProperty,    V, kNone,         range},
};
// clang-format on

constexpr std::size_t kMemberCount = std::size(kMembers);

// Evaluated by the compiler through the static_assert below, so a bad row stops the build. A
// repeated name is allowed when the kinds do not overlap: GetVertex has one row for S and another
// for F. The comparison is exact, so names that differ only in case are not caught.
constexpr bool rowsAreWhole() {
  for (const MemberInfo& m : kMembers) {
    if (m.name.empty() || m.kinds == 0) return false;
    // A property's call is its read, which takes nothing.
    if (m.put && !m.call.empty()) return false;
  }
  // One name, one row per kind: lookup must find exactly one.
  for (std::size_t i = 0; i < kMemberCount; ++i)
    for (std::size_t j = i + 1; j < kMemberCount; ++j)
      if (kMembers[i].name == kMembers[j].name && (kMembers[i].kinds & kMembers[j].kinds))
        return false;
  return true;
}
static_assert(rowsAreWhole(), "a member row without a name or kind, or twice");

// Folds ASCII letters only. Unlike the library's tolower it does not depend on the locale and can
// run at compile time, where the table is built with it.
constexpr char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Five looks at the name (its length and four case-folded letters) spread
// the member names over the table with hardly any collisions, and cost far
// less than hashing every letter.
constexpr std::uint32_t foldHash(std::string_view s) {
  // An empty name has no letters to look at, and s.size() - 1 would wrap round.
  if (s.empty()) return 0;
  const auto at = [&s](std::size_t i) {
    // Going through unsigned char keeps a byte above 127 from becoming a huge number where char is
    // signed.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(fold(s[i])));
  };
  // For "Level": 5 * 7 + 108 * 3 + 108 * 5 + 118 * 11 + 101 * 13 = 3510, and masking with 255
  // gives slot 182. A name of three letters or fewer has no fourth letter, so its first is used
  // again.
  return static_cast<std::uint32_t>(s.size()) * 7u + at(0) * 3u + at(s.size() - 1) * 5u +
         at(s.size() / 2) * 11u + at(s.size() > 3 ? 3 : 0) * 13u;
}

constexpr bool equalsFold(std::string_view a, std::string_view b) {
  // Besides being a quick way out, equal lengths are what keep b[i] within bounds in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Open addressing over all member names, built at compile time; a lookup
// hashes the name once and usually compares one string.
constexpr std::size_t kSlots = 256;
// At least half the slots stay empty, which keeps probe runs short and guarantees that a search
// for an unknown name meets an empty slot and ends. The slot count must also stay a power of two,
// because kSlots - 1 is used as a mask.
static_assert(kSlots >= 2 * kMemberCount);

constexpr std::array<std::int16_t, kSlots> kTable = [] {
  std::array<std::int16_t, kSlots> t{};
  // 0 is a valid row number, so empty slots need a mark of their own; left at zero they would all
  // seem to hold the first row.
  for (auto& s : t) s = -1;
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    // A taken slot sends the row to the next one, wrapping from 255 to 0. Rows that share a name
    // share a hash, so the later row lands further along the same run, where findMember() reaches
    // it by going on.
    std::size_t h = foldHash(kMembers[i].name) & (kSlots - 1);
    while (t[h] != -1) h = (h + 1) & (kSlots - 1);
    t[h] = static_cast<std::int16_t>(i);
  }
  return t;
}();

}  // namespace

// These names start the message when an object's item no longer exists, as in "JedSector: sector 4
// no longer exists".
const char* kindName(Kind k) {
  switch (k) {
    case Kind::App:
      return "JedApp";
    case Kind::Level:
      return "JedLevel";
    case Kind::Sector:
      return "JedSector";
    case Kind::Surface:
      return "JedSurface";
    case Kind::Thing:
      return "JedThing";
    case Kind::Light:
      return "JedLight";
  }
  // Reached only by a value that is none of the enumerators.
  return "JedObject";
}

std::size_t memberCount() {
  return kMemberCount;
}

// A Member is simply a row's position in kMembers, so reordering the rows renumbers the members.
// The position is not checked here; it must come from findMember() or have passed hasMember().
const MemberInfo& memberInfo(Member m) {
  return kMembers[static_cast<std::size_t>(m)];
}

bool hasMember(Kind kind, Member m) {
  const auto i = static_cast<std::int16_t>(m);
  // The range is tested first because memberInfo() indexes without a check. Only then is the row's
  // mask asked whether the kind has this member.
  return i >= 0 && static_cast<std::size_t>(i) < kMemberCount &&
         (memberInfo(m).kinds & bit(kind)) != 0;
}

std::optional<Member> findMember(Kind kind, std::string_view name) {
  // Must use the same hash, mask and step as the building of kTable, or names would be searched
  // for where they were never put.
  std::size_t h = foldHash(name) & (kSlots - 1);
  // An empty slot ends the run and means the name is unknown for this kind. Looking up "getvertex"
  // for a surface passes over the sector's row, whose mask lacks the surface bit, and stops at the
  // surface's own.
  for (std::int16_t i; (i = kTable[h]) != -1; h = (h + 1) & (kSlots - 1)) {
    const MemberInfo& info = kMembers[static_cast<std::size_t>(i)];
    // The tool spells names as the table does; other spellings take the
    // slower case-folding comparison. A name of other kinds is looked for
    // further: two kinds may have members of one name called differently.
    if ((info.kinds & bit(kind)) && (info.name == name || equalsFold(info.name, name)))
      return static_cast<Member>(i);
  }
  return std::nullopt;
}

}  // namespace jedsim
