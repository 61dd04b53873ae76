#include <cstdint>

#include "engine/Placement.h"
#include "engine/Replicate.h"
#include "host/EditorCodes.h"

namespace engine {

namespace {

// The corners of one surface: vertex numbers carry over unchanged because
// the copy's vertices were appended in the source's order.
void copyCorners(const host::JedSurface& from, const host::JedSurface& to) {
  const std::int32_t corners = from.NVertices();
  for (std::int32_t i = 0; i < corners; ++i) {
    std::int32_t w = from.GetVertex(i);
    to.InsertVertex(i, w);
    double u = 0.0, v = 0.0;
    from.GetVertexUV(i, u, v);
    to.SetVertexUV(i, u, v);
    double light = from.GetVertexLight(i);
    to.SetVertexLight(i, light);
    double r = 0.0, g = 0.0, b = 0.0;
    from.GetVertexRGB(i, r, g, b);
    to.SetVertexRGB(i, r, g, b);
  }
}

}  // namespace

void AddSectors(SharedState& state, WindowPort& window) {
  const host::JedApp& app = state.HostApp;
  app.setMapMode(host::kSectorMode);
  // Sectors are appended, so the copy made at position k is base + k.
  const std::int32_t base = app.Level().NSectors();

  // Handles live for the whole pass and are released as each is reassigned.
  host::JedSector source;
  host::JedSector copy;
  host::JedSurface sourceSurface;
  host::JedSurface copySurface;

  for (std::int32_t k = 0; k < state.NumSC; ++k) {
    window.keepResponsive();
    std::int32_t n = app.GetSelectedSC(k);
    source = app.Level().GetSector(n);
    std::int32_t m = app.Level().AddSector();
    copy = app.Level().GetSector(m);

    copy.setFlags(source.Flags());
    copy.setAmbient(source.Ambient());
    copy.setExtraLight(source.ExtraLight());
    copy.setColorMap(source.ColorMap());
    double tr = 0.0, tg = 0.0, tb = 0.0;
    source.GetTint(tr, tg, tb);
    copy.SetTint(tr, tg, tb);
    copy.setSound(source.Sound());
    copy.setVolume(source.Volume());
    copy.setLayer(source.Layer());

    const std::int32_t vertices = source.NVertices();
    for (std::int32_t v = 0; v < vertices; ++v) {
      double x = 0.0, y = 0.0, z = 0.0;
      source.GetVertex(v, x, y, z);
      if (state.ArrayType == kCircularArray) {
        rotateIntoShift(state, x, y, z);
        copy.AddVertexRef(state.Shift.X, state.Shift.Y, state.Shift.Z);
      } else {
        const Point3 p = translate(state, x, y, z);
        copy.AddVertex(p.X, p.Y, p.Z);
      }
    }
    copy.Update();

    // Surfaces go to a sector that has none yet, in the source's order, so
    // the copy's surface s is the copy of the source's surface s.
    const std::int32_t surfaces = source.NSurfaces();
    for (std::int32_t s = 0; s < surfaces; ++s) {
      sourceSurface = source.GetSurface(s);
      const std::int32_t j = copy.AddSurface();
      copySurface = copy.GetSurface(j);

      std::int32_t fa = 0, fb = 0, fc = 0;
      sourceSurface.GetFlags(fa, fb, fc);
      copySurface.SetFlags(fa, fb, fc);
      std::int32_t geo = 0, light = 0, tex = 0;
      sourceSurface.GetGeoLightTex(geo, light, tex);
      copySurface.SetGeoLightTex(geo, light, tex);
      copySurface.setMaterial(sourceSurface.Material());
      copySurface.setExtraLight(sourceSurface.ExtraLight());
      copySurface.setTXScale(sourceSurface.TXScale());

      copyCorners(sourceSurface, copySurface);
      copySurface.Update();
    }
    copy.Update();
  }

  // The editor's adjoin command works on the current surface in surface
  // mode and finds the partner wall itself: the copies of two adjoined
  // sectors were placed by the same move, so their shared walls coincide.
  window.keepResponsive();
  app.setMapMode(host::kSurfaceMode);
  const std::int32_t pairs = window.adjoinPairCount();
  for (std::int32_t row = 0; row < pairs; ++row) {
    window.keepResponsive();
    const AdjoinPair pair = window.adjoinPair(row);
    std::int32_t sector = base + pair.position;
    std::int32_t surface = pair.surface;
    app.SetCurSF(sector, surface);
    app.SendKey(host::kNoShift, host::kKeyA);
  }
}

}  // namespace engine
