#pragma once

#include <cstdint>

// The editor's numbers for its map modes and for the keys the tool sends it,
// named once for the tool and the stand-in editor alike.
namespace host {

// `MapMode`, the argument of `NMultiSelected` and `ClearMultiselection`.
// Modes 2, 4 and 6 exist but the tool only ever clears them.
inline constexpr std::int32_t kSectorMode = 0;
inline constexpr std::int32_t kSurfaceMode = 1;
inline constexpr std::int32_t kThingMode = 3;
inline constexpr std::int32_t kLightMode = 5;
inline constexpr std::int32_t kFirstMode = 0;
inline constexpr std::int32_t kLastMode = 6;

// `SendKey(shift, key)`: the editor's key A, plain or with shift. A in
// surface mode adjoins the current surface; shift+A in thing mode finishes
// the current thing.
inline constexpr std::int32_t kNoShift = 0;
inline constexpr std::int32_t kShift = 2;
inline constexpr std::int32_t kKeyA = 65;

}  // namespace host
