/*
 * Runs engine::Replicate against a fake late-bound host and a recording window, then checks where
 * the copies of one selected thing land and how progress is reported. Apart from the clamp check,
 * a test fills in a fresh Rig's SharedState, makes a run, and reads the result back from the
 * host's recorded calls and the window's counters. Host and window write to one shared event list,
 * so the order of placements and progress changes can be checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Replicate.h"
#include "engine/Schedule.h"
#include "engine/tests/Recording.h"

namespace {

using engine::Point3;
using engine::SharedState;
using enginetest::FakeCall;
using enginetest::FakeHost;
using enginetest::RecordingWindow;

// One selected thing at the origin with yaw 0: the copies' positions show
// the translations, and with the rotate option on their yaws show the total
// angle of each circular copy.
struct Rig {
  // Declared before host and window because members are initialised in declaration order and both
  // are built from this pointer.
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(events);
  RecordingWindow window{events};
  SharedState state;

  // The source stands at the origin, so a recorded position is the translation itself. Replicate's
  // calls reach the fake through HostApp, which is why it is set before any run.
  Rig() {
    host->point[0] = host->point[1] = host->point[2] = 0.0;
    state.HostApp = host::JedApp(host::Object(host->application()));
  }

  std::vector<FakeCall> callsTo(const std::string& member) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : host->calls)
      if (c.member == member) out.push_back(c);
    return out;
  }
  std::vector<Point3> positions() const {
    std::vector<Point3> out;
    for (const FakeCall& c : callsTo("SetXYZ"))
      out.push_back({c.args.at(0).asReal(), c.args.at(1).asReal(), c.args.at(2).asReal()});
    return out;
  }
  // Argument 1 of SetOrient is the yaw; the source's is 0, so a value here is the angle added to
  // it.
  std::vector<double> yaws() const {
    std::vector<double> out;
    for (const FakeCall& c : callsTo("SetOrient")) out.push_back(c.args.at(1).asReal());
    return out;
  }
  // Window changes and the things' placements, in the order they happened.
  std::vector<std::string> timeline() const {
    // Host entries have the form "Object.Member", so an entry without a dot comes from the window.
    // Of the host's calls only the placements are kept, one for each copy.
    std::vector<std::string> out;
    for (const std::string& e : *events)
      if (e.find('.') == std::string::npos || e == "JedThing.SetXYZ") out.push_back(e);
    return out;
  }
};

// One grid run: shifts lists the expected copies in creation order and leaves out the source's own
// place, so it has numU * numV - 1 entries.
struct GridCase {
  const char* name;
  std::int32_t type, numU, numV;
  Point3 vec1, vec2;
  std::vector<Point3> shifts;
};

// The expected order has V running fastest: in the 3x2 case the first copy is 0 * vec1 + 1 * vec2
// = (0, 0, 5), the next 1 * vec1 = (1, 2, 0), then (1, 2, 5).
TEST(Schedule, TranslationsAreMadeInOrder) {
  // clang-format off
  const GridCase cases[] = {
      {"linear", 1, 3, 1, {64, 0, 0}, {}, {{64, 0, 0}, {128, 0, 0}}},
      {"rectangular", 2, 2, 2, {10, 0, 0}, {0, 10, 0}, {{0, 10, 0}, {10, 0, 0}, {10, 10, 0}}},
      {"rectangular 3x2",
       2,
       3,
       2,
       {1, 2, 0},
       {0, 0, 5},
       {{0, 0, 5}, {1, 2, 0}, {1, 2, 5}, {2, 4, 0}, {2, 4, 5}}},
      {"tall grid", 2, 1, 3, {7, 7, 7}, {0, -1, 0}, {{0, -1, 0}, {0, -2, 0}}},
      {"single", 1, 1, 1, {64, 0, 0}, {}, {}},
  };
  // clang-format on
  for (const GridCase& gc : cases) {
    SCOPED_TRACE(gc.name);
    Rig rig;
    rig.state.ArrayType = gc.type;
    rig.state.NumTH = 1;
    rig.state.NumU = gc.numU;
    rig.state.NumV = gc.numV;
    rig.state.Vec1 = gc.vec1;
    rig.state.Vec2 = gc.vec2;
    engine::Replicate(rig.state, rig.window);

    const std::vector<Point3> got = rig.positions();
    // Fatal on a mismatch, because the loop below indexes shifts by the size of got.
    ASSERT_EQ(got.size(), gc.shifts.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].X, gc.shifts[k].X) << "copy " << k;
      EXPECT_EQ(got[k].Y, gc.shifts[k].Y) << "copy " << k;
      EXPECT_EQ(got[k].Z, gc.shifts[k].Z) << "copy " << k;
    }
    EXPECT_EQ(rig.window.progressMax, gc.numU * gc.numV);
    // The maximum counts the source's position but no step is made for it: 3 by 2 gives a maximum
    // of 6 and 5 steps.
    EXPECT_EQ(rig.window.steps, gc.numU * gc.numV - 1);
    EXPECT_EQ(rig.window.hides, 1);
    EXPECT_EQ(rig.window.caption, "DONE");
    // Translations never touch the heading, and the option is not consulted.
    for (double yaw : rig.yaws()) EXPECT_EQ(yaw, 0.0);
    EXPECT_EQ(rig.window.rotateReads, 0);
  }
}

TEST(Schedule, ProgressStepsOncePerPosition) {
  Rig rig;
  rig.state.ArrayType = 2;
  rig.state.NumTH = 1;
  rig.state.NumU = 2;
  rig.state.NumV = 2;
  engine::Replicate(rig.state, rig.window);
  // In the second U row both copies are placed before their two steps, so steps need not follow
  // their placements one by one; only the totals match.
  const std::vector<std::string> want = {
      "show 4", "JedThing.SetXYZ", "step", "JedThing.SetXYZ", "JedThing.SetXYZ", "step", "step",
      "hide",   "caption DONE"};
  EXPECT_EQ(rig.timeline(), want);
}

TEST(Schedule, ExtraStartCopyIsNotCounted) {
  Rig rig;
  rig.state.ArrayType = 3;
  rig.state.NumTH = 1;
  rig.state.NumU = 4;
  rig.state.NumV = 1;
  // A start above 0 adds a copy at the start angle itself: four placements, but still NumU - 1 = 3
  // steps, the first placement having none of its own.
  rig.state.StartAngle = 45;
  rig.state.EndAngle = 360;
  engine::Replicate(rig.state, rig.window);
  const std::vector<std::string> want = {"show 4",
                                         "JedThing.SetXYZ",
                                         "JedThing.SetXYZ",
                                         "step",
                                         "JedThing.SetXYZ",
                                         "step",
                                         "JedThing.SetXYZ",
                                         "step",
                                         "hide",
                                         "caption DONE"};
  EXPECT_EQ(rig.timeline(), want);
}

// One circular run. In this table a run ending at 360 divides its span by numU, (360 - 45) / 4 =
// 78.75, and the others with more than one place by numU - 1, 180 / 2 = 90. A positive start adds
// a copy at that angle, a negative one does not, and a numU of 1 makes no copy.
struct ArcCase {
  std::int32_t numU;
  double start, end;
  double step;  // expected AngleStep; NaN when no copy needs one
  std::vector<double> angles;
};

TEST(Schedule, CircularCopiesLandOnTheirAngles) {
  const double none = std::nan("");
  // clang-format off
  const ArcCase cases[] = {
      {4, 0, 360, 90, {90, 180, 270}},
      {3, 0, 180, 90, {90, 180}},
      {4, 45, 360, 78.75, {45, 123.75, 202.5, 281.25}},
      {3, -90, 90, 90, {0, 90}},
      {1, 0, 180, none, {}},
      {1, 45, 180, none, {}},
      {1, 30, 360, 330, {}},
      {2, 360, 360, 0, {360, 360}},
      {5, 10, 10, 0, {10, 10, 10, 10, 10}},
  };
  // clang-format on
  for (const ArcCase& ac : cases) {
    SCOPED_TRACE("NumU " + std::to_string(ac.numU) + ", " + std::to_string(ac.start) + " to " +
                 std::to_string(ac.end));
    Rig rig;
    rig.state.ArrayType = 3;
    rig.state.NumTH = 1;
    rig.state.NumU = ac.numU;
    rig.state.NumV = 1;
    rig.state.Vec1 = {0, 0, 0};
    rig.state.StartAngle = ac.start;
    rig.state.EndAngle = ac.end;
    engine::Replicate(rig.state, rig.window);

    if (!std::isnan(ac.step)) {
      EXPECT_EQ(rig.state.AngleStep, ac.step);
    }
    EXPECT_EQ(rig.yaws(), ac.angles);
    EXPECT_EQ(rig.window.steps, ac.numU - 1);
    EXPECT_EQ(rig.window.progressMax, ac.numU);
    EXPECT_EQ(rig.window.caption, "DONE");
    EXPECT_FALSE(rig.window.progressShown);
  }
}

// The span is taken and divided in extended precision and rounded once. For
// these spans a 64-bit subtraction and division lands on the neighbouring
// real (given after each case), so the two evaluations are told apart.
TEST(Schedule, AngleStepIsTheSpanDividedInExtendedPrecision) {
  struct Case {
    double start, end;
    std::int32_t numU;
    double step;
  };
  // clang-format off
  const Case cases[] = {
      {0.1, 360, 5, 0x1.1feb851eb851fp+6},    // 64-bit: 0x1.1feb851eb851ep+6
      {0.1, 359.9, 8, 0x1.9b33333333333p+5},  // 64-bit: 0x1.9b33333333332p+5
      {0.1, 180.3, 6, 0x1.2051eb851eb85p+5},  // 64-bit: 0x1.2051eb851eb86p+5
      {0.1, 90.1, 4, 0x1.dffffffffffffp+4},   // 64-bit: exactly 30
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
    Rig rig;
    rig.state.ArrayType = 3;
    rig.state.NumTH = 1;
    rig.state.NumU = c.numU;
    rig.state.NumV = 1;
    rig.state.StartAngle = c.start;
    rig.state.EndAngle = c.end;
    engine::Replicate(rig.state, rig.window);
    EXPECT_EQ(rig.state.AngleStep, c.step);
  }
}

// Each copy is turned from the source's own position by its own total
// angle, never stepped on from the copy before.
TEST(Schedule, EveryCircularPositionIsComputedAfresh) {
  Rig rig;
  rig.host->point[0] = 100.0;
  rig.state.ArrayType = 3;
  rig.state.NumTH = 1;
  rig.state.NumU = 7;
  rig.state.NumV = 1;
  rig.state.Vec1 = {0.5, 0.25, 0};
  rig.state.StartAngle = 0;
  rig.state.EndAngle = 360;
  engine::Replicate(rig.state, rig.window);
  // 360 / 7 has no exact binary value, so adding the step up copy by copy could drift in the last
  // bits from index * step.
  const double step = static_cast<double>(360.0L / 7.0L);
  EXPECT_EQ(rig.state.AngleStep, step);
  const std::vector<Point3> got = rig.positions();
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const long double index = static_cast<long double>(k + 1);
    // The angle is rounded to a double before the sine and cosine are taken; keeping it extended,
    // or regrouping the sums below, can change the last bit and fail the exact comparison.
    const long double theta = static_cast<double>((index * step) * 0.017453292L);
    const long double dx = 100.0L - 0.5L, dy = 0.0L - 0.25L;
    EXPECT_EQ(got[k].X, static_cast<double>((cosl(theta) * dx + 0.5L) - sinl(theta) * dy))
        << "copy " << k;
    EXPECT_EQ(got[k].Y, static_cast<double>((sinl(theta) * dx + 0.25L) + cosl(theta) * dy))
        << "copy " << k;
  }
}

// NumTH keeps its default here, so no host call is expected, yet the schedule still walks its
// positions: 3 by 2 steps five times.
TEST(Schedule, NothingSelectedCallsNoCopier) {
  for (std::int32_t type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    Rig rig;
    rig.state.ArrayType = type;
    rig.state.NumU = 3;
    rig.state.NumV = type == 2 ? 2 : 1;
    rig.state.StartAngle = 10;
    rig.state.EndAngle = 90;
    engine::Replicate(rig.state, rig.window);
    EXPECT_TRUE(rig.host->calls.empty());
    EXPECT_EQ(rig.window.steps, rig.state.NumU * rig.state.NumV - 1);
    EXPECT_EQ(rig.window.caption, "DONE");
  }
}

// A grid larger than the progress bar can count must not wrap its maximum.
TEST(Schedule, ProgressMaximumIsClampedNotWrapped) {
  EXPECT_EQ(engine::progressMaximum(3, 1), 3);
  // 46341 * 46341 is 2147488281, just past the 32-bit maximum; a wrapped product would be
  // negative.
  EXPECT_EQ(engine::progressMaximum(46341, 46341), 2147483647);
  EXPECT_EQ(engine::progressMaximum(2147483647, 2), 2147483647);
}

TEST(Schedule, HostFailureStopsTheRunWithProgressShown) {
  Rig rig;
  rig.state.ArrayType = 1;
  rig.state.NumTH = 1;
  rig.state.NumU = 5;
  rig.state.NumV = 1;
  rig.state.Vec1 = {1, 0, 0};
  // 19 calls per thing pass; call 13 of the second pass is its SetXYZ.
  rig.host->failAt = 19 + 13;
  try {
    engine::Replicate(rig.state, rig.window);
    FAIL() << "the host failure was swallowed";
  } catch (const host::HostError& e) {
    EXPECT_STREQ(e.what(), "injected failure in SetXYZ");
  }
  // The refused call is recorded too, 19 + 13 = 32, and the count shows that nothing is called
  // after the failure.
  EXPECT_EQ(rig.host->calls.size(), 32u);
  EXPECT_EQ(rig.positions().size(), 2u);  // the first copy's and the refused one
  // The exception leaves Replicate before the closing hide and caption, so the bar stays up with
  // the one step of the finished first copy.
  EXPECT_TRUE(rig.window.progressShown);
  EXPECT_EQ(rig.window.hides, 0);
  EXPECT_EQ(rig.window.steps, 1);
  EXPECT_EQ(rig.window.caption, "WAIT");
}

}  // namespace
