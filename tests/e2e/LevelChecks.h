#pragma once

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

// Equal values of the same kind all the way down: an integer is not a real,
// reals compare bit for bit, text is text.
::testing::AssertionResult sameJson(const nlohmann::json& got, const nlohmann::json& want);

// Where one copy position puts a source point.
struct Placement {
  enum class Kind { Shift, Turn };
  Kind kind = Kind::Shift;
  std::array<double, 3> shift{};   // Shift: the translation
  std::array<double, 3> centre{};  // Turn: about the vertical axis through this point
  double degrees = 0.0;            // Turn: the copy's total angle
};

Placement shiftBy(double x, double y, double z);
Placement turnBy(double degrees, std::array<double, 3> centre = {0.0, 0.0, 0.0});

struct ArrayExpectation {
  std::vector<Placement> positions;  // in the order the copies are made
  bool turnYaw = false;              // circular copies turn the things' yaw
  bool mots = false;                 // lights keep their colour and intensity
};

// The saved level is the input level plus one copy of every selected sector,
// thing and light per position, appended in position order; nothing else
// changed.
void expectArray(const nlohmann::json& input, const nlohmann::json& saved,
                 const ArrayExpectation& expected);

}  // namespace e2e
