#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The automation members of the stand-in editor's objects: one number per
// member name (the DispId handed out by lookup), which object kinds have it,
// and how it may be called. Names are matched without regard to case, as
// the platform's late binding does.
namespace jedsim {

enum class Kind : std::uint8_t { App, Level, Sector, Surface, Thing, Light };
inline constexpr std::size_t kKindCount = 6;

const char* kindName(Kind k);

// clang-format off
enum class Member : std::int16_t {
  Version, MapMode, NMultiSelected, GetSelectedSC, GetSelectedTH, GetSelectedLT, FindSelectedSC,
  ClearMultiselection, Level, IsMots, CurTH, SetCurSF, SendKey,
  NSectors, NThings, NLights, GetSector, GetThing, GetLight, AddSector, AddThing, AddLight,
  Flags, Ambient, ExtraLight, ColorMap, Sound, Volume, Layer, GetTint, SetTint, NVertices,
  NSurfaces, GetVertex, AddVertex, GetSurface, AddSurface, Update,
  GetAdjoinSC, GetFlags, SetFlags, GetGeoLightTex, SetGeoLightTex, Material, TXScale,
  InsertVertex, GetVertexUV, SetVertexUV, GetVertexLight, SetVertexLight, GetVertexRGB,
  SetVertexRGB,
  Template, GetXYZ, SetXYZ, GetOrient, SetOrient, GetRGB, SetRGB, GetIntensity, SetIntensity,
  Range,
  Count
};
// clang-format on

struct MemberInfo {
  Member id;
  std::string_view name;
  std::uint8_t kinds;  // bit per Kind
  bool settable;       // accepts a property write (:=)
  bool mutates;        // a method call may change the level or the editor's state
};

const MemberInfo& memberInfo(Member m);

// The member of that kind with that name, or Member::Count when it has none.
// Case-insensitive, no allocation.
Member findMember(Kind kind, std::string_view name);

bool hasMember(Kind kind, Member m);

}  // namespace jedsim
