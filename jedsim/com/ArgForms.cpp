/*
 * Two lookups by member that AutomationObject's invoke relies on. The letters from argForms set
 * how many arguments a call must have, how each is coerced beforehand and which are written back
 * afterwards; resultKind gives the kind under which an answered object is wrapped.
 */
#include "jedsim/com/ArgForms.h"

namespace jedsim::com {

std::optional<std::string_view> argForms(Kind kind, Member m, bool put) {
  if (put) {
    if (!memberInfo(m).settable) return std::nullopt;
    // These two are coerced to a 32-bit integer before the model sees them; other writes keep
    // their own type, so text stays text.
    return (m == Member::MapMode || m == Member::CurTH) ? "i" : "v";
  }
  switch (m) {
    case Member::NMultiSelected:
    case Member::GetSelectedSC:
    case Member::GetSelectedTH:
    case Member::GetSelectedLT:
    case Member::FindSelectedSC:
    case Member::ClearMultiselection:
    case Member::GetSector:
    case Member::GetThing:
    case Member::GetLight:
    case Member::GetSurface:
    case Member::GetVertexLight:
      return "i";
    case Member::SetCurSF:
    case Member::SendKey:
    case Member::InsertVertex:
      return "ii";
    case Member::GetVertex:
      // A sector answers the vertex's position, a surface the vertex index
      // of one of its corners.
      return kind == Kind::Sector ? "iRRR" : "i";
    case Member::GetTint:
    case Member::GetXYZ:
    case Member::GetOrient:
    case Member::GetRGB:
      return "RRR";
    case Member::SetTint:
    case Member::AddVertex:
    case Member::SetXYZ:
    case Member::SetOrient:
    case Member::SetRGB:
      return "rrr";
    case Member::GetIntensity:
      return "RR";
    case Member::SetIntensity:
      return "rr";
    case Member::GetFlags:
    case Member::GetGeoLightTex:
      return "III";
    case Member::SetFlags:
    case Member::SetGeoLightTex:
      return "iii";
    case Member::GetVertexUV:
      return "iRR";
    case Member::SetVertexUV:
      return "irr";
    case Member::SetVertexLight:
      return "ir";
    case Member::GetVertexRGB:
      return "iRRR";
    case Member::SetVertexRGB:
      return "irrr";
    default:
      // Empty differs from nothing: invoke accepts the call with zero arguments and answers
      // DISP_E_BADPARAMCOUNT when some come, so a new member that takes arguments needs a case
      // above.
      return "";  // reads, counts and commands without arguments
  }
}

std::optional<Kind> resultKind(Member m) {
  switch (m) {
    case Member::Level:
      return Kind::Level;
    case Member::GetSector:
      return Kind::Sector;
    case Member::GetSurface:
      return Kind::Surface;
    case Member::GetThing:
      return Kind::Thing;
    case Member::GetLight:
      return Kind::Light;
    default:
      // If such a member does answer an object, invoke raises an error instead of wrapping it.
      return std::nullopt;
  }
}

}  // namespace jedsim::com
