/*
 * Stands in for the host application in tests: it logs the calls made on it and answers them with
 * preset values. Objects handed out by one FakeHost share its logs, so the order of calls is kept
 * across objects. A call is logged first, may then throw on request, and otherwise gets its result
 * from FakeHost::answer, which returns a further object or a value. Separately, sectorPassCalls
 * builds a flat list of call names for given counts.
 */
#include "engine/tests/Recording.h"

#include <initializer_list>

namespace enginetest {

namespace {

// Holds no state of the object it imitates, only its kind, so fetching the same sector twice gives
// two separate objects with the same answers. The shared pointer keeps the host alive as long as
// the object.
class FakeObject : public host::Dispatch {
 public:
  FakeObject(std::shared_ptr<FakeHost> h, std::string kind)
      : host_(std::move(h)), kind_(std::move(kind)) {}

  host::DispId lookup(std::string_view member) override {
    // The new id is computed before the insertion, so ids start at 1; a repeated name gets its
    // first id back.
    auto [it, added] =
        ids_.try_emplace(std::string(member), static_cast<host::DispId>(ids_.size() + 1));
    (void)added;
    return it->second;
  }

  host::Variant invoke(host::DispId, std::string_view member, host::CallKind kind,
                       std::span<host::Variant> args) override {
    // Arguments are captured before answer runs, since that may overwrite the ones passed by
    // reference.
    FakeCall call{kind_, std::string(member), kind, {}, {}};
    for (const host::Variant& a : args) {
      call.args.push_back(a.deref());
      call.types.push_back(a.type());
    }
    host_->calls.push_back(call);
    host_->events->push_back(kind_ + "." + call.member);
    // With failAt at 3, the third call on the host, through whichever object, is logged and then
    // throws; later calls succeed again. Zero or less turns this off.
    if (host_->failAt > 0 && static_cast<long>(host_->calls.size()) == host_->failAt)
      throw host::HostError("injected failure in " + call.member);
    return host_->answer(kind_, call.member, args);
  }

 private:
  std::shared_ptr<FakeHost> host_;
  std::string kind_;
  std::map<std::string, host::DispId> ids_;
};

}  // namespace

// The host must already be owned by a shared_ptr, or shared_from_this throws.
host::ObjectRef FakeHost::application() {
  return std::make_shared<FakeObject>(shared_from_this(), "JedApp");
}

host::Variant FakeHost::answer(const std::string& object, const std::string& member,
                               std::span<host::Variant> args) {
  auto child = [&](const char* kind) -> host::Variant {
    return host::Variant(host::ObjectRef(std::make_shared<FakeObject>(shared_from_this(), kind)));
  };
  auto writeReals = [&](std::size_t from, const double* values, std::size_t n) {
    for (std::size_t k = 0; k < n && from + k < args.size(); ++k)
      if (args[from + k].type() == host::VarType::RefReal64) args[from + k].refReal() = values[k];
  };

  if (member == "Level") return child("JedLevel");
  if (member == "GetSector") return child("JedSector");
  if (member == "GetThing") return child("JedThing");
  if (member == "GetLight") return child("JedLight");
  if (member == "GetSurface") return child("JedSurface");
  if (member == "IsMots") return mots;
  if (member == "GetXYZ") {
    writeReals(0, point, 3);
    return {};
  }
  // Writing starts at argument 1, leaving argument 0 untouched. On other kinds, GetVertex falls
  // through to the counts lookup.
  if (member == "GetVertex" && object == "JedSector") {
    writeReals(1, point, 3);
    return {};
  }
  if (member == "GetOrient") {
    writeReals(0, orient, 3);
    return {};
  }
  // Keys look like "JedLevel.NSectors". Members handled above never get here, and anything without
  // an entry yields 0.
  if (auto it = counts.find(object + "." + member); it != counts.end()) return it->second;
  return std::int32_t{0};
}

// One sector with 4 vertices and one surface of 4 corners, plus one pair, gives 88 names: 4 fixed,
// 35 for the sector, 47 for the surface and 2 for the pair.
std::vector<std::string> sectorPassCalls(int sectors, int vertices, int surfaces, int corners,
                                         int pairs) {
  std::vector<std::string> out;
  auto add = [&out](std::initializer_list<const char*> block, int times = 1) {
    for (int k = 0; k < times; ++k) out.insert(out.end(), block.begin(), block.end());
  };
  add({"JedApp.MapMode:=", "JedApp.Level", "JedLevel.NSectors"});
  for (int sc = 0; sc < sectors; ++sc) {
    add({"JedApp.GetSelectedSC",   "JedApp.Level",        "JedLevel.GetSector",
         "JedApp.Level",           "JedLevel.AddSector",  "JedApp.Level",
         "JedLevel.GetSector",     "JedSector.Flags",     "JedSector.Flags:=",
         "JedSector.Ambient",      "JedSector.Ambient:=", "JedSector.ExtraLight",
         "JedSector.ExtraLight:=", "JedSector.ColorMap",  "JedSector.ColorMap:=",
         "JedSector.GetTint",      "JedSector.SetTint",   "JedSector.Sound",
         "JedSector.Sound:=",      "JedSector.Volume",    "JedSector.Volume:=",
         "JedSector.Layer",        "JedSector.Layer:=",   "JedSector.NVertices"});
    add({"JedSector.GetVertex", "JedSector.AddVertex"}, vertices);
    add({"JedSector.Update", "JedSector.NSurfaces"});
    for (int sf = 0; sf < surfaces; ++sf) {
      add({"JedSector.GetSurface", "JedSector.AddSurface", "JedSector.GetSurface",
           "JedSurface.GetFlags", "JedSurface.SetFlags", "JedSurface.GetGeoLightTex",
           "JedSurface.SetGeoLightTex", "JedSurface.Material", "JedSurface.Material:=",
           "JedSurface.ExtraLight", "JedSurface.ExtraLight:=", "JedSurface.TXScale",
           "JedSurface.TXScale:=", "JedSurface.NVertices"});
      add({"JedSurface.GetVertex", "JedSurface.InsertVertex", "JedSurface.GetVertexUV",
           "JedSurface.SetVertexUV", "JedSurface.GetVertexLight", "JedSurface.SetVertexLight",
           "JedSurface.GetVertexRGB", "JedSurface.SetVertexRGB"},
          corners);
      add({"JedSurface.Update"});
    }
    add({"JedSector.Update"});
  }
  add({"JedApp.MapMode:="});
  add({"JedApp.SetCurSF", "JedApp.SendKey"}, pairs);
  return out;
}

}  // namespace enginetest
