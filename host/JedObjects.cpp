/*
 * Turns typed C++ calls into late-bound calls on the editor's objects, one call on obj_ per
 * method. JedApp is the entry: Level() yields a JedLevel, which hands out sectors, things and
 * lights, and a sector hands out its surfaces. Counts and indices pass through toInt32(), a
 * corner's light through toReal(), other single answers stay a Variant as received, and groups of
 * values come back through variables bound with V::ref. No answer is kept, so reading twice asks
 * the host twice. Members are found by their text at run time, so the compiler cannot catch a
 * misspelt name.
 */
#include "host/JedObjects.h"

#include "host/Conversions.h"

namespace host {

using V = Variant;

// clang-format off
Variant JedApp::Version() const { return obj_.get("Version"); }
// The mode travels by value, unlike the thing index in setCurTH().
void JedApp::setMapMode(std::int32_t mode) const { obj_.put("MapMode", V(mode)); }
// The answer may come as a real or as text; toInt32() settles that, so 2.5 gives 2 and 3.5 gives
// 4. The name is repeated so that a HostError can tell which member answered badly.
std::int32_t JedApp::NMultiSelected(std::int32_t mode) const { return toInt32(obj_.call("NMultiSelected", mode), "NMultiSelected"); }
std::int32_t JedApp::GetSelectedSC(std::int32_t position) const { return toInt32(obj_.call("GetSelectedSC", position), "GetSelectedSC"); }
std::int32_t JedApp::GetSelectedTH(std::int32_t position) const { return toInt32(obj_.call("GetSelectedTH", position), "GetSelectedTH"); }
std::int32_t JedApp::GetSelectedLT(std::int32_t position) const { return toInt32(obj_.call("GetSelectedLT", position), "GetSelectedLT"); }
// Two results: the returned integer, and whatever the host writes into `sector` before the call
// returns. The caller's variable may therefore differ afterwards.
std::int32_t JedApp::FindSelectedSC(std::int32_t& sector) const { return toInt32(obj_.call("FindSelectedSC", V::ref(sector)), "FindSelectedSC"); }
// Any answer is dropped unconverted, so no conversion error can arise here.
void JedApp::ClearMultiselection(std::int32_t mode) const { obj_.call("ClearMultiselection", mode); }
JedLevel JedApp::Level() const { return JedLevel(Object::fromResult(obj_.get("Level"), "Level")); }
// Left unconverted for isTrue(), which needs the answer's type: a boolean counts when non-zero, an
// integer 1 does not. Passing it through toInt32() would lose that difference.
Variant JedApp::IsMots() const { return obj_.get("IsMots"); }
// A property write whose value is a reference to the caller's variable, so `thing` must be a real
// variable, not a temporary.
void JedApp::setCurTH(std::int32_t& thing) const { obj_.put("CurTH", V::ref(thing)); }
void JedApp::SetCurSF(std::int32_t& sector, std::int32_t& surface) const { obj_.call("SetCurSF", V::ref(sector), V::ref(surface)); }
// The effect depends on the map mode, so setMapMode() has to come first: 0 and 65 in mode 1 adjoin
// the current surface, 2 and 65 in mode 3 finish the current thing.
void JedApp::SendKey(std::int32_t shift, std::int32_t key) const { obj_.call("SendKey", shift, key); }

// Asked anew on every call; a loop that tests it each round pays one host call per round.
std::int32_t JedLevel::NSectors() const { return toInt32(obj_.get("NSectors"), "NSectors"); }
// The index goes by reference, so a loop counter passed here is open to change by the host; pass a
// copy where that matters.
JedSector JedLevel::GetSector(std::int32_t& index) const { return JedSector(Object::fromResult(obj_.call("GetSector", V::ref(index)), "GetSector")); }
// Sent as a read because it has no arguments and wants a result, yet it is an action: repeat it
// and the host is asked to add again. Conversion follows the host's work, so a HostError from
// toInt32() does not prove that nothing was added.
std::int32_t JedLevel::AddSector() const { return toInt32(obj_.get("AddSector"), "AddSector"); }
JedThing JedLevel::GetThing(std::int32_t& index) const { return JedThing(Object::fromResult(obj_.call("GetThing", V::ref(index)), "GetThing")); }
std::int32_t JedLevel::AddThing() const { return toInt32(obj_.get("AddThing"), "AddThing"); }
JedLight JedLevel::GetLight(std::int32_t& index) const { return JedLight(Object::fromResult(obj_.call("GetLight", V::ref(index)), "GetLight")); }
std::int32_t JedLevel::AddLight() const { return toInt32(obj_.get("AddLight"), "AddLight"); }

Variant JedSector::Flags() const { return obj_.get("Flags"); }
// Takes a Variant so that a value read from one sector can be handed to another without a
// conversion on this side.
void JedSector::setFlags(const Variant& v) const { obj_.put("Flags", v); }
Variant JedSector::Ambient() const { return obj_.get("Ambient"); }
void JedSector::setAmbient(const Variant& v) const { obj_.put("Ambient", v); }
Variant JedSector::ExtraLight() const { return obj_.get("ExtraLight"); }
void JedSector::setExtraLight(const Variant& v) const { obj_.put("ExtraLight", v); }
Variant JedSector::ColorMap() const { return obj_.get("ColorMap"); }
void JedSector::setColorMap(const Variant& v) const { obj_.put("ColorMap", v); }
Variant JedSector::Sound() const { return obj_.get("Sound"); }
void JedSector::setSound(const Variant& v) const { obj_.put("Sound", v); }
Variant JedSector::Volume() const { return obj_.get("Volume"); }
void JedSector::setVolume(const Variant& v) const { obj_.put("Volume", v); }
Variant JedSector::Layer() const { return obj_.get("Layer"); }
void JedSector::setLayer(const Variant& v) const { obj_.put("Layer", v); }
void JedSector::GetTint(double& r, double& g, double& b) const { obj_.call("GetTint", V::ref(r), V::ref(g), V::ref(b)); }
// The colours are passed by reference even though this is a write; the host can alter the caller's
// variables.
void JedSector::SetTint(double& r, double& g, double& b) const { obj_.call("SetTint", V::ref(r), V::ref(g), V::ref(b)); }
std::int32_t JedSector::NVertices() const { return toInt32(obj_.get("NVertices"), "NVertices"); }
std::int32_t JedSector::NSurfaces() const { return toInt32(obj_.get("NSurfaces"), "NSurfaces"); }
// The index goes by value and the three coordinates by reference, so the host fills x, y and z but
// cannot touch the caller's index.
void JedSector::GetVertex(std::int32_t index, double& x, double& y, double& z) const { obj_.call("GetVertex", index, V::ref(x), V::ref(y), V::ref(z)); }
void JedSector::AddVertex(double x, double y, double z) const { obj_.call("AddVertex", x, y, z); }
// Same host member as AddVertex(), but with references instead of values. The host sees a
// different argument type, so the two are not interchangeable by default.
void JedSector::AddVertexRef(double& x, double& y, double& z) const { obj_.call("AddVertex", V::ref(x), V::ref(y), V::ref(z)); }
JedSurface JedSector::GetSurface(std::int32_t index) const { return JedSurface(Object::fromResult(obj_.call("GetSurface", index), "GetSurface")); }
std::int32_t JedSector::AddSurface() const { return toInt32(obj_.get("AddSurface"), "AddSurface"); }
// No result is wanted, so this goes out as a method call rather than a property read.
void JedSector::Update() const { obj_.call("Update"); }

std::int32_t JedSurface::GetAdjoinSC() const { return toInt32(obj_.get("GetAdjoinSC"), "GetAdjoinSC"); }
// The variables are already 32-bit integers, so toInt32() plays no part: the values arrive through
// the references.
void JedSurface::GetFlags(std::int32_t& a, std::int32_t& b, std::int32_t& c) const { obj_.call("GetFlags", V::ref(a), V::ref(b), V::ref(c)); }
void JedSurface::SetFlags(std::int32_t& a, std::int32_t& b, std::int32_t& c) const { obj_.call("SetFlags", V::ref(a), V::ref(b), V::ref(c)); }
void JedSurface::GetGeoLightTex(std::int32_t& geo, std::int32_t& light, std::int32_t& tex) const { obj_.call("GetGeoLightTex", V::ref(geo), V::ref(light), V::ref(tex)); }
void JedSurface::SetGeoLightTex(std::int32_t& geo, std::int32_t& light, std::int32_t& tex) const { obj_.call("SetGeoLightTex", V::ref(geo), V::ref(light), V::ref(tex)); }
Variant JedSurface::Material() const { return obj_.get("Material"); }
void JedSurface::setMaterial(const Variant& v) const { obj_.put("Material", v); }
Variant JedSurface::ExtraLight() const { return obj_.get("ExtraLight"); }
void JedSurface::setExtraLight(const Variant& v) const { obj_.put("ExtraLight", v); }
Variant JedSurface::TXScale() const { return obj_.get("TXScale"); }
void JedSurface::setTXScale(const Variant& v) const { obj_.put("TXScale", v); }
std::int32_t JedSurface::NVertices() const { return toInt32(obj_.get("NVertices"), "NVertices"); }
// Shares its member name with the sector's GetVertex but not its shape: one corner in, one integer
// out, no coordinates.
std::int32_t JedSurface::GetVertex(std::int32_t corner) const { return toInt32(obj_.call("GetVertex", corner), "GetVertex"); }
// Mixed passing: the position is a plain value, the vertex a reference the host can write to.
void JedSurface::InsertVertex(std::int32_t position, std::int32_t& vertex) const { obj_.call("InsertVertex", position, V::ref(vertex)); }
void JedSurface::GetVertexUV(std::int32_t corner, double& u, double& v) const { obj_.call("GetVertexUV", corner, V::ref(u), V::ref(v)); }
void JedSurface::SetVertexUV(std::int32_t corner, double& u, double& v) const { obj_.call("SetVertexUV", corner, V::ref(u), V::ref(v)); }
// Uses toReal() because a light level has a fraction that toInt32() would round away: 0.5 would
// become 0.
double JedSurface::GetVertexLight(std::int32_t corner) const { return toReal(obj_.call("GetVertexLight", corner), "GetVertexLight"); }
void JedSurface::SetVertexLight(std::int32_t corner, double& light) const { obj_.call("SetVertexLight", corner, V::ref(light)); }
void JedSurface::GetVertexRGB(std::int32_t corner, double& r, double& g, double& b) const { obj_.call("GetVertexRGB", corner, V::ref(r), V::ref(g), V::ref(b)); }
// The corner is a value and the three colours are references, the same argument layout as
// GetVertexRGB(), so variables filled there can be passed straight on.
void JedSurface::SetVertexRGB(std::int32_t corner, double& r, double& g, double& b) const { obj_.call("SetVertexRGB", corner, V::ref(r), V::ref(g), V::ref(b)); }
void JedSurface::Update() const { obj_.call("Update"); }

Variant JedThing::Template() const { return obj_.get("Template"); }
void JedThing::setTemplate(const Variant& v) const { obj_.put("Template", v); }
Variant JedThing::Layer() const { return obj_.get("Layer"); }
void JedThing::setLayer(const Variant& v) const { obj_.put("Layer", v); }
void JedThing::GetXYZ(double& x, double& y, double& z) const { obj_.call("GetXYZ", V::ref(x), V::ref(y), V::ref(z)); }
// Takes values, so constants and expressions are fine; SetXYZRef() calls the same member with the
// caller's own variables.
void JedThing::SetXYZ(double x, double y, double z) const { obj_.call("SetXYZ", x, y, z); }
void JedThing::SetXYZRef(double& x, double& y, double& z) const { obj_.call("SetXYZ", V::ref(x), V::ref(y), V::ref(z)); }
void JedThing::GetOrient(double& pitch, double& yaw, double& roll) const { obj_.call("GetOrient", V::ref(pitch), V::ref(yaw), V::ref(roll)); }
// Yaw alone goes by value, while pitch and roll are references. Keep this mix when editing, since
// it decides the argument types the host receives.
void JedThing::SetOrient(double& pitch, double yaw, double& roll) const { obj_.call("SetOrient", V::ref(pitch), yaw, V::ref(roll)); }
void JedThing::Update() const { obj_.call("Update"); }

void JedLight::GetXYZ(double& x, double& y, double& z) const { obj_.call("GetXYZ", V::ref(x), V::ref(y), V::ref(z)); }
void JedLight::SetXYZ(double x, double y, double z) const { obj_.call("SetXYZ", x, y, z); }
void JedLight::SetXYZRef(double& x, double& y, double& z) const { obj_.call("SetXYZ", V::ref(x), V::ref(y), V::ref(z)); }
void JedLight::GetRGB(double& r, double& g, double& b) const { obj_.call("GetRGB", V::ref(r), V::ref(g), V::ref(b)); }
void JedLight::SetRGB(double& r, double& g, double& b) const { obj_.call("SetRGB", V::ref(r), V::ref(g), V::ref(b)); }
// Both results come through the references; the call's own answer is ignored.
void JedLight::GetIntensity(double& a, double& b) const { obj_.call("GetIntensity", V::ref(a), V::ref(b)); }
void JedLight::SetIntensity(double& a, double& b) const { obj_.call("SetIntensity", V::ref(a), V::ref(b)); }
Variant JedLight::Range() const { return obj_.get("Range"); }
// The Variant is passed on as given, so its type is the caller's choice.
void JedLight::setRange(const Variant& v) const { obj_.put("Range", v); }
Variant JedLight::Flags() const { return obj_.get("Flags"); }
void JedLight::setFlags(const Variant& v) const { obj_.put("Flags", v); }
Variant JedLight::Layer() const { return obj_.get("Layer"); }
void JedLight::setLayer(const Variant& v) const { obj_.put("Layer", v); }
void JedLight::Update() const { obj_.call("Update"); }
// clang-format on

}  // namespace host
