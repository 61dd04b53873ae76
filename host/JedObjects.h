/*
 * Gives typed handles to an editor's application, level, sectors, surfaces, things and lights,
 * each holding a single Object. Control starts at JedApp, whose Level yields a JedLevel; that
 * hands out sectors, things and lights by index, and a sector hands out its surfaces. The wrappers
 * keep no other state, so copies share one host object, and a const method may still change what
 * the host holds. A default-constructed wrapper has no object, and a call through it ends in
 * HostError.
 */
#pragma once

#include <cstdint>

#include "host/Object.h"

// Typed wrappers over the editor's late-bound objects. Each member is exactly
// one late-bound call; a member with a by-reference argument takes the
// caller's variable, which the host may write into. Counts and indices the
// host answers are taken as 32-bit integers (see Conversions.h).
namespace host {

// Return types may be incomplete in a declaration, so these names suffice for GetSector and the
// like; a caller needs the full class.
class JedLevel;
class JedSector;
class JedSurface;
class JedThing;
class JedLight;

// The root of the chain, and the one wrapper that can be tested and emptied in place.
class JedApp {
 public:
  JedApp() = default;
  // Explicit, so an Object never turns into a particular wrapper unasked; the handle is moved in
  // rather than counted again.
  explicit JedApp(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }
  // Tells only that a handle is held, not that the host still answers.
  bool valid() const { return obj_.valid(); }
  // Gives up this handle alone; the object lives on while another copy holds it.
  void reset() { obj_.reset(); }

  // The answer keeps whatever kind the host chose, so check type() before using a raw accessor,
  // which throws on a mismatch.
  Variant Version() const;
  void setMapMode(std::int32_t mode) const;
  std::int32_t NMultiSelected(std::int32_t mode) const;
  std::int32_t GetSelectedSC(std::int32_t position) const;
  std::int32_t GetSelectedTH(std::int32_t position) const;
  std::int32_t GetSelectedLT(std::int32_t position) const;
  std::int32_t FindSelectedSC(std::int32_t& sector) const;
  void ClearMultiselection(std::int32_t mode) const;
  JedLevel Level() const;
  Variant IsMots() const;
  // The non-const reference rules out literals and temporaries; pass a variable and don't rely on
  // its value afterwards.
  void setCurTH(std::int32_t& thing) const;
  void SetCurSF(std::int32_t& sector, std::int32_t& surface) const;
  void SendKey(std::int32_t shift, std::int32_t key) const;

 private:
  Object obj_;
};

class JedLevel {
 public:
  JedLevel() = default;
  explicit JedLevel(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }

  std::int32_t NSectors() const;
  // Pass a copy of a loop counter here, since the host may write into the index and upset the
  // loop.
  JedSector GetSector(std::int32_t& index) const;
  JedThing GetThing(std::int32_t& index) const;
  JedLight GetLight(std::int32_t& index) const;
  // Answers an integer, not a wrapper; a JedSector still has to come from GetSector.
  std::int32_t AddSector() const;
  std::int32_t AddThing() const;
  std::int32_t AddLight() const;

 private:
  Object obj_;
};

class JedSector {
 public:
  JedSector() = default;
  explicit JedSector(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }

  Variant Flags() const;
  void setFlags(const Variant& v) const;
  Variant Ambient() const;
  void setAmbient(const Variant& v) const;
  Variant ExtraLight() const;
  void setExtraLight(const Variant& v) const;
  Variant ColorMap() const;
  void setColorMap(const Variant& v) const;
  Variant Sound() const;
  void setSound(const Variant& v) const;
  Variant Volume() const;
  void setVolume(const Variant& v) const;
  Variant Layer() const;
  void setLayer(const Variant& v) const;
  // Results arrive through the arguments, so set them first: a variable the host leaves alone
  // keeps its old value.
  void GetTint(double& r, double& g, double& b) const;
  void SetTint(double& r, double& g, double& b) const;
  std::int32_t NVertices() const;
  std::int32_t NSurfaces() const;
  void GetVertex(std::int32_t index, double& x, double& y, double& z) const;
  // Sends three Real64 values, so literals and expressions are fine, whereas AddVertexRef sends
  // RefReal64 pointers to the caller's variables.
  void AddVertex(double x, double y, double z) const;        // by value
  void AddVertexRef(double& x, double& y, double& z) const;  // by reference
  JedSurface GetSurface(std::int32_t index) const;
  std::int32_t AddSurface() const;
  void Update() const;

 private:
  Object obj_;
};

class JedSurface {
 public:
  JedSurface() = default;
  explicit JedSurface(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }

  std::int32_t GetAdjoinSC() const;
  void GetFlags(std::int32_t& a, std::int32_t& b, std::int32_t& c) const;
  void SetFlags(std::int32_t& a, std::int32_t& b, std::int32_t& c) const;
  void GetGeoLightTex(std::int32_t& geo, std::int32_t& light, std::int32_t& tex) const;
  void SetGeoLightTex(std::int32_t& geo, std::int32_t& light, std::int32_t& tex) const;
  Variant Material() const;
  void setMaterial(const Variant& v) const;
  Variant ExtraLight() const;
  void setExtraLight(const Variant& v) const;
  Variant TXScale() const;
  void setTXScale(const Variant& v) const;
  std::int32_t NVertices() const;
  // Answers one integer per corner, unlike JedSector::GetVertex, which fills in three coordinates.
  std::int32_t GetVertex(std::int32_t corner) const;
  void InsertVertex(std::int32_t position, std::int32_t& vertex) const;
  void GetVertexUV(std::int32_t corner, double& u, double& v) const;
  void SetVertexUV(std::int32_t corner, double& u, double& v) const;
  // The light is the return value, while GetVertexRGB and GetVertexUV write into their arguments.
  double GetVertexLight(std::int32_t corner) const;
  void SetVertexLight(std::int32_t corner, double& light) const;
  void GetVertexRGB(std::int32_t corner, double& r, double& g, double& b) const;
  void SetVertexRGB(std::int32_t corner, double& r, double& g, double& b) const;
  void Update() const;

 private:
  Object obj_;
};

class JedThing {
 public:
  JedThing() = default;
  explicit JedThing(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }

  Variant Template() const;
  void setTemplate(const Variant& v) const;
  Variant Layer() const;
  void setLayer(const Variant& v) const;
  void GetXYZ(double& x, double& y, double& z) const;
  void SetXYZ(double x, double y, double z) const;        // by value
  void SetXYZRef(double& x, double& y, double& z) const;  // by reference
  // All three angles are by reference here, so they need variables even though SetOrient takes yaw
  // by value.
  void GetOrient(double& pitch, double& yaw, double& roll) const;
  // Pitch and roll by reference, yaw by value.
  void SetOrient(double& pitch, double yaw, double& roll) const;
  void Update() const;

 private:
  Object obj_;
};

class JedLight {
 public:
  JedLight() = default;
  explicit JedLight(Object o) : obj_(std::move(o)) {}
  const Object& object() const { return obj_; }

  void GetXYZ(double& x, double& y, double& z) const;
  void SetXYZ(double x, double y, double z) const;
  void SetXYZRef(double& x, double& y, double& z) const;
  void GetRGB(double& r, double& g, double& b) const;
  void SetRGB(double& r, double& g, double& b) const;
  void GetIntensity(double& a, double& b) const;
  void SetIntensity(double& a, double& b) const;
  Variant Range() const;
  void setRange(const Variant& v) const;
  Variant Flags() const;
  void setFlags(const Variant& v) const;
  Variant Layer() const;
  void setLayer(const Variant& v) const;
  void Update() const;

 private:
  Object obj_;
};

}  // namespace host
