/*
 * Turns a member name into a Member number, and tells which object kinds have that member and how
 * it may be used. The answers come from kMembers, a constant table indexed by the Member value
 * itself. At compile time a second table, kTable, is filled with row numbers placed by a
 * case-blind hash of the names. findMember goes from a name through kTable to a row, while
 * hasMember and memberInfo go straight from the number to the row. Both tables are constant, so
 * lookups need no set-up call and no lock.
 */
#include "jedsim/Members.h"

namespace jedsim {
namespace {

// One bit per kind, so a row can name several kinds: Sector (2) gives 4 and Surface (3) gives 8,
// and S | F is 12.
constexpr std::uint8_t bit(Kind k) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k));
}
constexpr std::uint8_t A = bit(Kind::App), L = bit(Kind::Level), S = bit(Kind::Sector),
                       F = bit(Kind::Surface), T = bit(Kind::Thing), G = bit(Kind::Light);

using M = Member;
// clang-format off
constexpr std::array<MemberInfo, static_cast<std::size_t>(M::Count)> kMembers{{
    {M::Version, "Version", A, false, false},
    {M::MapMode, "MapMode", A, true, false},
    {M::NMultiSelected, "NMultiSelected", A, false, false},
    {M::GetSelectedSC, "GetSelectedSC", A, false, false},
    {M::GetSelectedTH, "GetSelectedTH", A, false, false},
    {M::GetSelectedLT, "GetSelectedLT", A, false, false},
    {M::FindSelectedSC, "FindSelectedSC", A, false, false},
    {M::ClearMultiselection, "ClearMultiselection", A, false, true},
    {M::Level, "Level", A, false, false},
    {M::IsMots, "IsMots", A, false, false},
    {M::CurTH, "CurTH", A, true, false},
    {M::SetCurSF, "SetCurSF", A, false, true},
    {M::SendKey, "SendKey", A, false, true},
    {M::NSectors, "NSectors", L, false, false},
    {M::NThings, "NThings", L, false, false},
    {M::NLights, "NLights", L, false, false},
    {M::GetSector, "GetSector", L, false, false},
    {M::GetThing, "GetThing", L, false, false},
    {M::GetLight, "GetLight", L, false, false},
    {M::AddSector, "AddSector", L, false, true},
    {M::AddThing, "AddThing", L, false, true},
    {M::AddLight, "AddLight", L, false, true},
    {M::Flags, "Flags", S | G, true, false},
    {M::Ambient, "Ambient", S, true, false},
    {M::ExtraLight, "ExtraLight", S | F, true, false},
    {M::ColorMap, "ColorMap", S, true, false},
    {M::Sound, "Sound", S, true, false},
    {M::Volume, "Volume", S, true, false},
    {M::Layer, "Layer", S | T | G, true, false},
    {M::GetTint, "GetTint", S, false, false},
    {M::SetTint, "SetTint", S, false, true},
    {M::NVertices, "NVertices", S | F, false, false},
    {M::NSurfaces, "NSurfaces", S, false, false},
    {M::GetVertex, "GetVertex", S | F, false, false},
    {M::AddVertex, "AddVertex", S, false, true},
    {M::GetSurface, "GetSurface", S, false, false},
    {M::AddSurface, "AddSurface", S, false, true},
    {M::Update, "Update", S | F | T | G, false, true},
    {M::GetAdjoinSC, "GetAdjoinSC", F, false, false},
    {M::GetFlags, "GetFlags", F, false, false},
    {M::SetFlags, "SetFlags", F, false, true},
    {M::GetGeoLightTex, "GetGeoLightTex", F, false, false},
    {M::SetGeoLightTex, "SetGeoLightTex", F, false, true},
    {M::Material, "Material", F, true, false},
    {M::TXScale, "TXScale", F, true, false},
    {M::InsertVertex, "InsertVertex", F, false, true},
    {M::GetVertexUV, "GetVertexUV", F, false, false},
    {M::SetVertexUV, "SetVertexUV", F, false, true},
    {M::GetVertexLight, "GetVertexLight", F, false, false},
    {M::SetVertexLight, "SetVertexLight", F, false, true},
    {M::GetVertexRGB, "GetVertexRGB", F, false, false},
    {M::SetVertexRGB, "SetVertexRGB", F, false, true},
    {M::Template, "Template", T, true, false},
    {M::GetXYZ, "GetXYZ", T | G, false, false},
    {M::SetXYZ, "SetXYZ", T | G, false, true},
    {M::GetOrient, "GetOrient", T, false, false},
    {M::SetOrient, "SetOrient", T, false, true},
    {M::GetRGB, "GetRGB", G, false, false},
    {M::SetRGB, "SetRGB", G, false, true},
    {M::GetIntensity, "GetIntensity", G, false, false},
    {M::SetIntensity, "SetIntensity", G, false, true},
    {M::Range, "Range", G, true, false},
}};
// clang-format on

constexpr bool tableInOrder() {
  // memberInfo indexes by the enumeration value, so row i must hold member i. The test for an
  // empty name catches a row left out at the end, which would be filled with zeros.
  for (std::size_t i = 0; i < kMembers.size(); ++i)
    if (static_cast<std::size_t>(kMembers[i].id) != i || kMembers[i].name.empty()) return false;
  return true;
}
static_assert(tableInOrder(), "member table out of step with the Member enumeration");

// Folds ASCII letters alone and does not depend on the locale, which also lets it run at compile
// time.
constexpr char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Five looks at the name (its length and four case-folded letters) spread
// the member names over the table with hardly any collisions, and cost far
// less than hashing every letter.
constexpr std::uint32_t foldHash(std::string_view s) {
  // An empty name has no first or last letter to read. It starts at slot 0 and matches no row,
  // since tableInOrder() rules out empty names.
  if (s.empty()) return 0;
  const auto at = [&s](std::size_t i) {
    // The step through unsigned char keeps a byte above 127 from turning into a huge number by
    // sign extension.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(fold(s[i])));
  };
  // "Level" gives 5*7 + 108*3 + 108*5 + 118*11 + 101*13 = 3510, and 3510 & 255 starts the search
  // at slot 182. Names of three letters or fewer use their first letter in place of the fourth.
  return static_cast<std::uint32_t>(s.size()) * 7u + at(0) * 3u + at(s.size() - 1) * 5u +
         at(s.size() / 2) * 11u + at(s.size() > 3 ? 3 : 0) * 13u;
}

constexpr bool equalsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Open addressing over all member names, built at compile time; a lookup
// hashes the name once and usually compares one string.
constexpr std::size_t kSlots = 256;
// At least half of the slots stay empty, so a probe for an unknown name always meets a -1 and
// ends.
static_assert(kSlots >= 2 * kMembers.size());

constexpr std::array<std::int16_t, kSlots> kTable = [] {
  std::array<std::int16_t, kSlots> t{};
  // Zero is a valid row number, so empty slots need a mark of their own.
  for (auto& s : t) s = -1;
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    // The start slot and the step must match those in findMember, or rows stored here would not be
    // found. The mask works as a remainder because kSlots is a power of two.
    std::size_t h = foldHash(kMembers[i].name) & (kSlots - 1);
    while (t[h] != -1) h = (h + 1) & (kSlots - 1);
    t[h] = static_cast<std::int16_t>(i);
  }
  return t;
}();

}  // namespace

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
  return "JedObject";
}

// Does no range check: m must be a real member, not Member::Count. hasMember tests the range
// before it calls this.
const MemberInfo& memberInfo(Member m) {
  return kMembers[static_cast<std::size_t>(m)];
}

// Accepts any number, even one that is no member: the range tests come first and stop the table
// from being read out of bounds.
bool hasMember(Kind kind, Member m) {
  return m >= Member{} && m < Member::Count && (memberInfo(m).kinds & bit(kind)) != 0;
}

// Each name has one row, so the search ends at the first match. A name that exists but belongs to
// other kinds gives Member::Count, just like an unknown one.
Member findMember(Kind kind, std::string_view name) {
  std::size_t h = foldHash(name) & (kSlots - 1);
  for (std::int16_t i; (i = kTable[h]) != -1; h = (h + 1) & (kSlots - 1)) {
    const MemberInfo& info = kMembers[static_cast<std::size_t>(i)];
    // The tool spells names as the table does; other spellings take the
    // slower case-folding comparison.
    if (info.name == name || equalsFold(info.name, name))
      return (info.kinds & bit(kind)) ? info.id : Member::Count;
  }
  return Member::Count;
}

}  // namespace jedsim
