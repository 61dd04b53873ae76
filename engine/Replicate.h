#pragma once

#include "engine/SharedState.h"
#include "engine/WindowPort.h"

namespace engine {

// Makes the whole array from the validated parameters in `state`: the copy
// schedule, then for each position the sector, thing and light copiers.
// Host failures propagate as host::HostError and stop the run where it is.
void Replicate(SharedState& state, WindowPort& window);

// One copy of every multiselected sector / thing / light at the current copy
// position held in `state`.
void AddSectors(SharedState& state, WindowPort& window);
void AddThings(SharedState& state, WindowPort& window);
void AddLights(SharedState& state, WindowPort& window);

}  // namespace engine
