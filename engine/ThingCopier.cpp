#include <cstdint>

#include "engine/Placement.h"
#include "engine/Replicate.h"
#include "host/EditorCodes.h"

namespace engine {

void AddThings(SharedState& state, WindowPort& window) {
  const host::JedApp& app = state.HostApp;
  app.setMapMode(host::kThingMode);

  host::JedThing source;
  host::JedThing copy;

  for (std::int32_t i = 0; i < state.NumTH; ++i) {
    window.keepResponsive();
    std::int32_t n = app.GetSelectedTH(i);
    source = app.Level().GetThing(n);
    std::int32_t m = app.Level().AddThing();
    copy = app.Level().GetThing(m);

    copy.setTemplate(source.Template());
    double x = 0.0, y = 0.0, z = 0.0;
    source.GetXYZ(x, y, z);
    double pitch = 0.0, yaw = 0.0, roll = 0.0;
    source.GetOrient(pitch, yaw, roll);

    if (state.ArrayType == kCircularArray) {
      rotateIntoShift(state, x, y, z);
      copy.SetXYZRef(state.Shift.X, state.Shift.Y, state.Shift.Z);
      if (window.rotateThingsChecked()) {
        // The editor gives headings in degrees, so the yaw turns by the
        // array's own angle; it is not wrapped into 0..360.
        const long double turned =
            (static_cast<long double>(yaw) + static_cast<long double>(state.StartAngle)) +
            static_cast<long double>(state.CopyIndex) * static_cast<long double>(state.AngleStep);
        copy.SetOrient(pitch, static_cast<double>(turned), roll);
      } else {
        copy.SetOrient(pitch, yaw, roll);
      }
    } else {
      const Point3 p = translate(state, x, y, z);
      copy.SetXYZ(p.X, p.Y, p.Z);
      copy.SetOrient(pitch, yaw, roll);
    }

    copy.setLayer(source.Layer());
    copy.Update();
    // The editor finishes a new thing once it is current and gets shift+A.
    app.setCurTH(m);
    app.SendKey(host::kShift, host::kKeyA);
  }
}

}  // namespace engine
