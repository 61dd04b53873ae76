#include "engine/Replicate.h"

#include <cstdint>
#include <limits>

#include "engine/Placement.h"
#include "engine/Schedule.h"

namespace engine {

namespace {

// Sectors, then things, then lights, each only when some were selected. A
// close request stops the run before a pass starts as well as before an item.
void copyAll(SharedState& state, WindowPort& window) {
  if (state.NumSC > 0) {
    window.keepResponsive();
    AddSectors(state, window);
  }
  if (state.NumTH > 0) {
    window.keepResponsive();
    AddThings(state, window);
  }
  if (state.NumLT > 0) {
    window.keepResponsive();
    AddLights(state, window);
  }
}

// A full turn stops one step short of 360 degrees; a partial arc ends on its
// end angle. With a single item on a partial arc there is nothing to turn.
void setAngleStep(SharedState& state) {
  const std::int32_t d = state.EndAngle < 360.0 ? state.NumU - 1 : state.NumU;
  if (d == 0) {
    state.AngleStep = 0.0;
    return;
  }
  const long double span =
      static_cast<long double>(state.EndAngle) - static_cast<long double>(state.StartAngle);
  state.AngleStep = static_cast<double>(span / static_cast<long double>(d));
}

}  // namespace

std::int32_t progressMaximum(std::int32_t numU, std::int32_t numV) {
  const std::int64_t positions = std::int64_t{numU} * std::int64_t{numV};
  constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t bottom = std::numeric_limits<std::int32_t>::min();
  if (positions > top) return static_cast<std::int32_t>(top);
  if (positions < bottom) return static_cast<std::int32_t>(bottom);
  return static_cast<std::int32_t>(positions);
}

void Replicate(SharedState& state, WindowPort& window) {
  window.showProgress(progressMaximum(state.NumU, state.NumV));

  const bool circular = state.ArrayType == kCircularArray;
  const bool rectangular = state.ArrayType == kRectangularArray;
  if (circular) setAngleStep(state);

  // The column above the selected items comes first in a grid.
  if (rectangular) {
    for (std::int32_t c = 1; c <= state.NumV - 1; ++c) {
      state.Shift = scaledOffset(c, state.Vec2);
      copyAll(state, window);
      window.stepProgress();
    }
  }

  for (std::int32_t i = 1; i <= state.NumU - 1; ++i) {
    if (circular) {
      // An arc that does not start at 0 also gets a copy at its start angle;
      // it is not counted on the progress bar.
      if (i == 1 && state.StartAngle > 0.0) {
        state.CopyIndex = 0;
        copyAll(state, window);
      }
      state.CopyIndex = i;
      copyAll(state, window);
    } else {
      state.Shift = scaledOffset(i, state.Vec1);
      copyAll(state, window);
      if (rectangular) {
        for (std::int32_t j = 1; j <= state.NumV - 1; ++j) {
          state.Shift = combinedOffset(i, state.Vec1, j, state.Vec2);
          copyAll(state, window);
          window.stepProgress();
        }
      }
    }
    window.stepProgress();
  }

  // Reached only when every copy was made: a host failure leaves the bar
  // shown and the caption at "WAIT".
  window.hideProgress();
  window.setRepCaption("DONE");
}

}  // namespace engine
