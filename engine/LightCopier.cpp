/*
 * Gives each selected light one copy at the current array position. The source is read through the
 * editor's level, a new light is added and the source's values are written to it one by one. For
 * circular arrays the position is computed from CopyIndex and the angles, otherwise from Shift, so
 * the caller must set these first.
 */
#include <cstdint>

#include "engine/Placement.h"
#include "engine/Replicate.h"
#include "host/Conversions.h"
#include "host/EditorCodes.h"

namespace engine {

void AddLights(SharedState& state, WindowPort& window) {
  const host::JedApp& app = state.HostApp;
  app.setMapMode(host::kLightMode);

  host::JedLight source;
  host::JedLight copy;

  for (std::int32_t i = 0; i < state.NumLT; ++i) {
    window.keepResponsive();
    // The i-th entry of the selection names a light by its number in the level, which need not be
    // i.
    std::int32_t n = app.GetSelectedLT(i);
    source = app.Level().GetLight(n);
    std::int32_t m = app.Level().AddLight();
    copy = app.Level().GetLight(m);

    double x = 0.0, y = 0.0, z = 0.0;
    source.GetXYZ(x, y, z);
    if (state.ArrayType == kCircularArray) {
      rotateIntoShift(state, x, y, z);
      copy.SetXYZRef(state.Shift.X, state.Shift.Y, state.Shift.Z);
    } else {
      const Point3 p = translate(state, x, y, z);
      copy.SetXYZ(p.X, p.Y, p.Z);
    }

    // Only MOTS levels carry a light's colour and intensity; the editor is
    // asked for every light, as the level may change under us.
    if (host::isTrue(app.IsMots())) {
      double r = 0.0, g = 0.0, b = 0.0;
      source.GetRGB(r, g, b);
      copy.SetRGB(r, g, b);
      double a = 0.0, c = 0.0;
      source.GetIntensity(a, c);
      copy.SetIntensity(a, c);
    }

    copy.setRange(source.Range());
    copy.setFlags(source.Flags());
    copy.setLayer(source.Layer());
    copy.Update();
  }
}

}  // namespace engine
