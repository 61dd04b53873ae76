// The by-reference rule every backend keeps through one type: what comes
// back is stored only when every value can be taken and fits its argument,
// in call order; otherwise each caller's variable keeps what it held.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/CallArguments.h"

namespace host {
namespace {

using Why = CallerArguments::Refused::Why;

// The caller's variables of one call: an integer, a real and two variants
// by reference, with a plain argument between them.
struct Caller {
  std::int32_t i = 1;
  double r = 1.5;
  Variant v1 = Variant("first");
  Variant v2 = Variant(2);
  std::vector<Variant> args{Variant::ref(i), Variant(7), Variant::ref(r), Variant::ref(v1),
                            Variant::ref(v2)};

  bool untouched() const {
    return i == 1 && r == 1.5 && v1 == Variant("first") && v2 == Variant(2);
  }
};

// A value the other side wrote, or one its decoder cannot take.
struct Written {
  Variant value;
  bool takeable = true;
};
Written bad() {
  return {Variant(), false};
}

TEST(CallerArguments, WrittenValuesAreStoredAllOrNone) {
  struct Case {
    const char* name;
    std::vector<Written> written;
    Why why;
    std::size_t arg;  // the refused argument's place, for a wrong kind
  };
  const Variant text("new");
  Variant elsewhere;
  // clang-format off
  const Case cases[] = {
      {"all fit", {{Variant(42)}, {Variant(0.25)}, {text}, {Variant::null()}}, Why::None, 0},
      {"the last cannot be taken", {{Variant(42)}, {Variant(0.25)}, {text}, bad()}, Why::None, 0},
      {"the first cannot be taken", {bad(), {Variant(0.25)}, {text}, {Variant(3)}}, Why::None, 0},
      {"a real for the integer", {{Variant(42.0)}, {Variant(0.25)}, {text}, {Variant(3)}}, Why::Kind, 0},
      {"an integer for the real", {{Variant(42)}, {Variant(1)}, {text}, {Variant(3)}}, Why::Kind, 2},
      {"a reference for the last variant", {{Variant(42)}, {Variant(0.25)}, {text}, {Variant::ref(elsewhere)}},
       Why::Kind, 4},
      {"one too few", {{Variant(42)}, {Variant(0.25)}, {text}}, Why::Count, 0},
      {"one too many", {{Variant(42)}, {Variant(0.25)}, {text}, {Variant(3)}, {Variant(4)}}, Why::Count, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Caller caller;
    const CallerArguments args(caller.args);
    std::vector<std::size_t> places;
    bool threw = false;
    CallerArguments::Refused refused;
    try {
      refused = args.writeBack(c.written.size(), [&](std::size_t i, std::size_t k, Variant& out) {
        places.push_back(i);
        if (!c.written[k].takeable) throw std::runtime_error("cannot be taken");
        out = c.written[k].value;
      });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    bool takeable = true;
    for (const Written& w : c.written) takeable = takeable && w.takeable;
    const bool stored = !threw && !refused;
    EXPECT_EQ(refused.why, c.why);
    if (c.why == Why::Kind) {
      EXPECT_EQ(refused.arg, c.arg);
    }
    EXPECT_EQ(threw, !takeable && c.why != Why::Count);
    if (!stored) {
      EXPECT_TRUE(caller.untouched());
      continue;
    }
    // Taken in call order, each by-reference argument once.
    EXPECT_EQ(places, (std::vector<std::size_t>{0, 2, 3, 4}));
    EXPECT_EQ(caller.i, 42);
    EXPECT_EQ(caller.r, 0.25);
    EXPECT_EQ(caller.v1, text);
    EXPECT_EQ(caller.v2, Variant::null());
    EXPECT_EQ(caller.args[1], Variant(7));  // a plain argument is left alone
  }
}

TEST(CallerArguments, EachArgumentIsEncodedInItsOwnForm) {
  Caller caller;
  struct Seen {
    std::string log;
    void value(std::size_t i, const Variant& v) {
      log += std::to_string(i) + ":" + v.describe() + " ";
    }
    void refInt(std::size_t i, std::int32_t v) {
      log += std::to_string(i) + ":&" + std::to_string(v) + " ";
    }
    void refReal(std::size_t i, double v) {
      log += std::to_string(i) + ":&" + std::to_string(v) + " ";
    }
    void refVariant(std::size_t i, const Variant& v) {
      log += std::to_string(i) + ":&" + v.describe() + " ";
    }
  } seen;
  EXPECT_EQ(CallerArguments(caller.args).encode(seen), 4u);
  EXPECT_EQ(seen.log, "0:&1 1:" + Variant(7).describe() + " 2:&1.500000 3:&" +
                          Variant("first").describe() + " 4:&" + Variant(2).describe() + " ");
}

// The served end: what the callee left in each slot goes on only when every
// one can be encoded, and a read-only value is passed as it came.
TEST(ServedArguments, SlotsGoBackAllOrNone) {
  struct Case {
    const char* name;
    Variant lastWritten;
    bool encodable;
  };
  const Case cases[] = {
      {"all encodable", Variant(5), true},
      {"the last cannot be encoded", Variant::int16(5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedArguments served;
    served.resize(4);
    served.refInt(0, 1);
    served.value(1) = Variant(7);
    served.refReal(2, 1.5);
    served.refVariant(3) = Variant("in");
    const std::span<Variant> args = served.values();
    ASSERT_EQ(args[0].type(), VarType::RefInt32);
    ASSERT_EQ(args[3].type(), VarType::RefVariant);
    EXPECT_EQ(args[3].refVariant(), Variant("in"));
    // The callee writes.
    args[0].refInt() = 10;
    args[2].refReal() = -2.0;
    args[3].refVariant() = c.lastWritten;

    std::vector<std::string> sent;
    const bool all = served.writeBack<std::string>(
        [&](std::size_t i, std::size_t k, const Variant& v, std::string& out) {
          if (v.type() == VarType::Int16) return false;
          out = std::to_string(i) + "/" + std::to_string(k) + " " + v.describe();
          return true;
        },
        [&](std::size_t, std::string& out) { sent.push_back(out); });
    EXPECT_EQ(all, c.encodable);
    // An end whose answer goes out in one piece reads the same slots in
    // the same order.
    struct InOnePiece {
      std::string log;
      void refInt(std::size_t k, std::int32_t v) {
        log += std::to_string(k) + ":" + std::to_string(v) + " ";
      }
      void refReal(std::size_t k, double v) {
        log += std::to_string(k) + ":" + std::to_string(v) + " ";
      }
      void refVariant(std::size_t k, const Variant& v) {
        log += std::to_string(k) + ":" + v.describe() + " ";
      }
    } onePiece;
    EXPECT_EQ(served.encodeWritten(onePiece), 3u);
    EXPECT_EQ(onePiece.log, "0:10 1:-2.000000 2:" + c.lastWritten.describe() + " ");
    if (!c.encodable) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"0/0 " + Variant(10).describe(),
                                              "2/1 " + Variant(-2.0).describe(),
                                              "3/2 " + Variant(5).describe()}));
  }
}

// Slots kept between calls: a call of another shape points each argument
// at its own slot again, never at the last call's.
TEST(ServedArguments, ACallOfAnotherShapeGetsSlotsOfItsOwn) {
  ServedArguments served;
  served.resize(2);
  served.refReal(0, 1.0);
  served.refInt(1, 2);
  served.resize(3);
  served.refInt(0, 3);
  served.refVariant(1) = Variant(4);
  served.refReal(2, 5.0);
  const std::span<Variant> args = served.values();
  ASSERT_EQ(args[0].type(), VarType::RefInt32);
  ASSERT_EQ(args[1].type(), VarType::RefVariant);
  ASSERT_EQ(args[2].type(), VarType::RefReal64);
  EXPECT_EQ(args[0].refInt(), 3);
  EXPECT_EQ(args[1].refVariant(), Variant(4));
  EXPECT_EQ(args[2].refReal(), 5.0);
  EXPECT_EQ(served.written(0), Variant(3));
}

// The slots kept between calls: a second, longer call moves them, and each
// of its by-reference arguments points at its own slot again. With more
// than eight of them the staging goes beyond its fixed room.
TEST(ServedArguments, ASecondLongerCallIsServedFromItsOwnSlots) {
  ServedArguments served;
  served.resize(1);
  served.refInt(0, 1);
  served.values()[0].refInt() = 2;
  EXPECT_EQ(served.written(0), Variant(2));

  constexpr std::size_t kRefs = 12;
  served.resize(kRefs + 1);
  for (std::size_t i = 0; i < kRefs; ++i) {
    const auto n = static_cast<std::int32_t>(i);
    if (i % 3 == 0) served.refInt(i, 9 + n);
    if (i % 3 == 1) served.refReal(i, 0.5 + n);
    if (i % 3 == 2) served.refVariant(i) = Variant(100 + n);
  }
  served.value(kRefs) = Variant(7);
  // The callee reads what was passed and writes through each reference.
  const std::span<Variant> args = served.values();
  std::vector<std::string> readIn;
  for (std::size_t i = 0; i < kRefs; ++i) {
    const auto n = static_cast<std::int32_t>(i);
    switch (args[i].type()) {
      case VarType::RefInt32:
        readIn.push_back(std::to_string(args[i].refInt()));
        args[i].refInt() = -n;
        break;
      case VarType::RefReal64:
        readIn.push_back(std::to_string(args[i].refReal()));
        args[i].refReal() = -0.25 - n;
        break;
      case VarType::RefVariant:
        readIn.push_back(args[i].refVariant().describe());
        args[i].refVariant() = Variant("w" + std::to_string(n));
        break;
      default:
        ADD_FAILURE() << "argument " << i << " is passed by value";
    }
  }
  std::vector<std::string> passed;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kRefs; ++i) {
    const auto n = static_cast<std::int32_t>(i);
    if (i % 3 == 0) passed.push_back(std::to_string(9 + n));
    if (i % 3 == 1) passed.push_back(std::to_string(0.5 + n));
    if (i % 3 == 2) passed.push_back(Variant(100 + n).describe());
    const Variant w = i % 3 == 0   ? Variant(-n)
                      : i % 3 == 1 ? Variant(-0.25 - n)
                                   : Variant("w" + std::to_string(n));
    expected.push_back(std::to_string(i) + "/" + std::to_string(i) + " " + w.describe());
    EXPECT_EQ(served.written(i), w) << "argument " << i;
  }
  EXPECT_EQ(readIn, passed);
  std::vector<std::string> sent;
  EXPECT_TRUE(served.writeBack<std::string>(
      [&](std::size_t i, std::size_t k, const Variant& v, std::string& out) {
        out = std::to_string(i) + "/" + std::to_string(k) + " " + v.describe();
        return true;
      },
      [&](std::size_t, std::string& out) { sent.push_back(out); }));
  EXPECT_EQ(sent, expected);
}

// The caller's end with more by-reference arguments than its fixed room:
// all stored in call order, or none when the last cannot be taken.
TEST(CallerArguments, ManyByReferenceArgumentsAreStoredAllOrNone) {
  constexpr std::size_t kRefs = 11;
  for (const bool lastTakeable : {true, false}) {
    SCOPED_TRACE(lastTakeable ? "all taken" : "the last cannot be taken");
    std::vector<std::int32_t> ints(kRefs, 1);
    std::vector<Variant> args;
    args.push_back(Variant(5));
    for (std::int32_t& i : ints) args.push_back(Variant::ref(i));
    const CallerArguments caller(args);
    std::vector<std::size_t> places;
    bool threw = false;
    try {
      const auto refused = caller.writeBack(kRefs, [&](std::size_t i, std::size_t k, Variant& out) {
        places.push_back(i);
        if (k + 1 == kRefs && !lastTakeable) throw std::runtime_error("cannot be taken");
        out = Variant(static_cast<std::int32_t>(10 + k));
      });
      EXPECT_FALSE(refused);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, !lastTakeable);
    std::vector<std::size_t> expectedPlaces;
    std::vector<std::int32_t> expectedInts;
    for (std::size_t k = 0; k < kRefs; ++k) {
      expectedPlaces.push_back(k + 1);
      expectedInts.push_back(lastTakeable ? static_cast<std::int32_t>(10 + k) : 1);
    }
    EXPECT_EQ(places, expectedPlaces);
    EXPECT_EQ(ints, expectedInts);
  }
}

}  // namespace
}  // namespace host
