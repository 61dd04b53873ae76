#include "host/ExtendedDecimal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace host {
namespace {

// A non-negative integer of any size, 32 bits a limb, least significant
// first, no high zero limbs.
class Natural {
 public:
  static Natural fromDigits(std::string_view digits) {
    Natural n;
    for (const char c : digits) n.mulAdd(10, static_cast<std::uint32_t>(c - '0'));
    return n;
  }
  static Natural powerOfTen(std::int64_t e) {
    Natural n;
    n.limbs_.push_back(1);
    for (; e >= 9; e -= 9) n.mulAdd(1000000000u, 0);
    std::uint32_t rest = 1;
    for (; e > 0; --e) rest *= 10;
    n.mulAdd(rest, 0);
    return n;
  }

  bool isZero() const { return limbs_.empty(); }
  std::int64_t bitLength() const {
    if (limbs_.empty()) return 0;
    return static_cast<std::int64_t>(limbs_.size() - 1) * 32 +
           (32 - std::countl_zero(limbs_.back()));
  }
  bool bit(std::int64_t i) const {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1u) != 0;
  }
  // Any bit set below bit i.
  bool anyBelow(std::int64_t i) const {
    for (std::int64_t b = 0; b < i && b < bitLength(); ++b)
      if (bit(b)) return true;
    return false;
  }
  // Bits [from, from + 64) as an integer.
  std::uint64_t bits64(std::int64_t from) const {
    std::uint64_t v = 0;
    for (int k = 63; k >= 0; --k) v = (v << 1) | (bit(from + k) ? 1u : 0u);
    return v;
  }

  void mulAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  Natural shiftedLeft(std::int64_t bits) const {
    Natural n;
    if (limbs_.empty()) return n;
    const auto whole = static_cast<std::size_t>(bits / 32);
    const int part = static_cast<int>(bits % 32);
    n.limbs_.assign(whole, 0);
    std::uint32_t carry = 0;
    for (const std::uint32_t limb : limbs_) {
      n.limbs_.push_back(part == 0 ? limb : (limb << part) | carry);
      carry = part == 0 ? 0 : limb >> (32 - part);
    }
    if (carry != 0) n.limbs_.push_back(carry);
    return n;
  }
  friend bool operator<(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
    return std::lexicographical_compare(a.limbs_.rbegin(), a.limbs_.rend(), b.limbs_.rbegin(),
                                        b.limbs_.rend());
  }
  // *this -= b, with b <= *this.
  void subtract(const Natural& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t t = static_cast<std::int64_t>(limbs_[i]) - borrow -
                       (i < b.limbs_.size() ? static_cast<std::int64_t>(b.limbs_[i]) : 0);
      borrow = t < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(t + (borrow << 32));
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

// Beyond this many significant digits only whether any of them is non-zero
// matters: no rounding boundary of the extended format needs more.
constexpr std::size_t kDigitsKept = 12000;

// Lowest exponent of a normal extended value's leading bit, and of its last
// significand bit when subnormal.
constexpr std::int64_t kMinNormalExponent = -16382;
constexpr std::int64_t kMinBitExponent = kMinNormalExponent - 63;

}  // namespace

long double extendedFromDecimal(std::string_view digits, std::int64_t scale) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0.0L;
  digits.remove_prefix(first);
  // value < 10^magnitude and >= 10^(magnitude - 1)
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + scale;
  if (magnitude > 4933) return std::numeric_limits<long double>::infinity();
  if (magnitude < -4952) return 0.0L;

  std::string kept(digits.substr(0, std::min(digits.size(), kDigitsKept)));
  if (digits.size() > kDigitsKept) {
    // A non-zero digit past the ones kept stands in for all of them.
    scale += static_cast<std::int64_t>(digits.size() - kDigitsKept);
    if (digits.find_first_not_of('0', kDigitsKept) != std::string_view::npos) {
      kept.push_back('1');
      --scale;
    }
  }

  // value = numerator / denominator × 2^binaryShift, both integers.
  Natural numerator = Natural::fromDigits(kept);
  Natural denominator = Natural::powerOfTen(scale < 0 ? -scale : 0);
  for (std::int64_t e = scale; e > 0; e -= 9) {
    std::uint32_t factor = 1;
    for (std::int64_t k = 0; k < std::min<std::int64_t>(e, 9); ++k) factor *= 10;
    numerator.mulAdd(factor, 0);
  }

  // Scale so that the integer quotient has 66 to 67 bits: 64 to keep, a
  // rounding bit and one spare; the remainder says whether anything is left.
  std::int64_t binaryShift =
      66 - (numerator.bitLength() - denominator.bitLength());  // quotient × 2^-binaryShift
  if (binaryShift > 0)
    numerator = numerator.shiftedLeft(binaryShift);
  else
    denominator = denominator.shiftedLeft(-binaryShift);
  Natural quotient;
  {
    Natural rest = numerator;
    std::vector<bool> qbits(68, false);
    for (int i = 67; i >= 0; --i) {
      const Natural d = denominator.shiftedLeft(i);
      if (!(rest < d)) {
        rest.subtract(d);
        qbits[static_cast<std::size_t>(i)] = true;
      }
    }
    for (int i = 67; i >= 0; --i) quotient.mulAdd(2, qbits[static_cast<std::size_t>(i)] ? 1 : 0);
    if (!rest.isZero()) {
      // A sticky bit below everything the quotient holds.
      quotient = quotient.shiftedLeft(1);
      quotient.mulAdd(1, 1);
      ++binaryShift;
    }
  }

  // The quotient's leading bit sits at 2^(lead) of the value.
  const std::int64_t length = quotient.bitLength();
  const std::int64_t lead = length - 1 - binaryShift;
  // How many significand bits the result can hold: 64, fewer when subnormal.
  const std::int64_t keep = std::min<std::int64_t>(64, lead - kMinBitExponent + 1);
  if (keep <= 0) {
    // Below half the smallest subnormal rounds to zero; above it, up to it.
    const bool aboveHalf = keep == 0 && quotient.anyBelow(length - 1);
    return aboveHalf ? std::ldexp(1.0L, static_cast<int>(kMinBitExponent)) : 0.0L;
  }
  const std::int64_t dropped = length - keep;
  std::uint64_t significand = quotient.bits64(dropped);
  if (keep < 64) significand &= (std::uint64_t{1} << keep) - 1;
  const bool half = quotient.bit(dropped - 1);
  const bool sticky = quotient.anyBelow(dropped - 1);
  long double value = static_cast<long double>(significand);
  if (half && (sticky || (significand & 1u) != 0)) value += 1.0L;  // exact: at most 2^64
  return std::ldexp(value, static_cast<int>(dropped - binaryShift));
}

}  // namespace host
