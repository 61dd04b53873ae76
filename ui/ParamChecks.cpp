/*
 * Turns the edits' texts into the numbers of the shared state and stops at the first one that
 * fails, naming the edit to return to. The selection is checked first, then the counts, the
 * vectors and, for a circular array, the angles. Values are written along the way, so a failure
 * leaves the earlier ones changed.
 */
#include "ui/ParamChecks.h"

#include "ui/NumberFormat.h"

namespace ui {
namespace {

CheckFailure fail(const char* message, Field focus) {
  return CheckFailure{message, focus};
}

// A coordinate that is not a number leaves its shared field as it was.
bool readDecimal(const std::string& text, std::string_view separator, double& target) {
  const std::optional<double> value = parseDecimalNumber(text, separator);
  if (!value) return false;
  target = *value;
  return true;
}

}  // namespace

std::optional<CheckFailure> checkParameters(const FieldTexts& texts,
                                            std::string_view decimalSeparator,
                                            engine::SharedState& state) {
  // One non-zero count is enough to go on. No edit is at fault here, so the focus stays put.
  if (state.NumSC == 0 && state.NumTH == 0 && state.NumLT == 0) {
    return fail("NOTHING HAS BEEN MULTISELECTED", Field::None);
  }

  // A count is stored before its range is checked.
  const std::optional<std::int32_t> numU = parseWholeNumber(texts.N1Box);
  if (!numU) return fail("INVALID COPY NUMBER FOR U", Field::N1Box);
  // With "0" the state holds 0 when the next line fails; "$FFFFFFFF" parses as -1 and fails there
  // too.
  state.NumU = *numU;
  if (state.NumU < 1) return fail("MINIMUM U COPIES IS ONE", Field::N1Box);

  if (state.ArrayType == engine::kRectangularArray) {
    const std::optional<std::int32_t> numV = parseWholeNumber(texts.N2Box);
    if (!numV) return fail("INVALID COPY NUMBER FOR V", Field::N2Box);
    state.NumV = *numV;
    if (state.NumV < 1) return fail("MINIMUM V COPIES IS ONE", Field::N2Box);
  } else {
    // N2Box is not read for the other array types, so bad text in it cannot stop them.
    state.NumV = 1;
  }

  // Vec1 serves as the centre of a circular array and as the U offset otherwise; only the messages
  // differ.
  const bool circular = state.ArrayType == engine::kCircularArray;
  if (!readDecimal(texts.XC1, decimalSeparator, state.Vec1.X)) {
    return fail(circular ? "INVALID CENTER X COORDINATE" : "INVALID U-OFFSET X COORDINATE",
                Field::XC1);
  }
  if (!readDecimal(texts.YC1, decimalSeparator, state.Vec1.Y)) {
    return fail(circular ? "INVALID CENTER Y COORDINATE" : "INVALID U-OFFSET Y COORDINATE",
                Field::YC1);
  }
  if (!readDecimal(texts.ZC1, decimalSeparator, state.Vec1.Z)) {
    return fail(circular ? "INVALID CENTER Z COORDINATE" : "INVALID U-OFFSET Z COORDINATE",
                Field::ZC1);
  }

  // Other array types leave Vec2 with its previous values.
  if (state.ArrayType == engine::kRectangularArray) {
    if (!readDecimal(texts.XC2, decimalSeparator, state.Vec2.X)) {
      return fail("INVALID V-OFFSET X COORDINATE", Field::XC2);
    }
    if (!readDecimal(texts.YC2, decimalSeparator, state.Vec2.Y)) {
      return fail("INVALID V-OFFSET Y COORDINATE", Field::YC2);
    }
    if (!readDecimal(texts.ZC2, decimalSeparator, state.Vec2.Z)) {
      return fail("INVALID V-OFFSET Z COORDINATE", Field::ZC2);
    }
  }

  // The limit is tested only after a successful read, so it sees the new value: 360 passes, 360.5
  // fails.
  if (circular) {
    // Angles have no lower bound; both are stored before they are compared.
    if (!readDecimal(texts.SABox, decimalSeparator, state.StartAngle) || state.StartAngle > 360.0) {
      return fail("INVALID START ANGLE", Field::SABox);
    }
    if (!readDecimal(texts.EABox, decimalSeparator, state.EndAngle) || state.EndAngle > 360.0) {
      return fail("INVALID END ANGLE", Field::EABox);
    }
    // Equal angles pass, and so do -90 and 270.
    if (state.StartAngle > state.EndAngle) {
      return fail("START ANGLE IS GREATER THAN END ANGLE", Field::SABox);
    }
  }

  return std::nullopt;
}

}  // namespace ui
