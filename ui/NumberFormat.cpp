#include "ui/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "host/ExtendedDecimal.h"

namespace ui {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t skipSpaces(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// Exponent digits beyond this cannot change the outcome (anything past it has
// overflowed or underflowed a 64-bit real many times over), so a long run of
// exponent digits is clamped instead of overflowing the counter.
constexpr std::int64_t kExponentClamp = 1'000'000;

// Decimal magnitudes beyond these bounds lie far outside the extended range,
// let alone the 64-bit one; they are settled without converting.
constexpr std::int64_t kMagnitudeLimit = 5000;

}  // namespace

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
  std::size_t i = skipSpaces(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return std::nullopt;
    std::uint32_t bits = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
      const int digit = hexValue(text[i]);
      if (digit < 0) return std::nullopt;
      if (significant == 0 && digit == 0) continue;  // leading zeros are free
      if (++significant > 8) return std::nullopt;
      bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    // The sign applies to the 32-bit pattern as the integer parser of the
    // original platform does: negation wraps, so "-$80000000" stays the
    // lowest value and "-$FFFFFFFF" is 1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }

  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Symmetric range: the lowest 32-bit value has no decimal spelling here.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<double> parseDecimalNumber(std::string_view text, std::string_view decimalSeparator) {
  const std::string_view separator =
      decimalSeparator.empty() ? std::string_view(".") : decimalSeparator;

  std::size_t i = skipSpaces(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::string digits;  // every mantissa digit, separator dropped
  std::int64_t fractionDigits = 0;
  bool mantissaSeen = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    digits.push_back(text[i]);
    mantissaSeen = true;
  }
  if (text.substr(i).starts_with(separator)) {
    i += separator.size();
    mantissaSeen = true;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      digits.push_back(text[i]);
      ++fractionDigits;
    }
  }
  if (!mantissaSeen) return std::nullopt;

  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      ++i;
    }
    for (; i < text.size() && isDigit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentClamp);
    }
    if (exponentNegative) exponent = -exponent;
  }

  i = skipSpaces(text, i);
  if (i != text.size()) return std::nullopt;

  const double zero = negative ? -0.0 : 0.0;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return zero;
  const std::size_t last = digits.find_last_not_of('0');

  // value = significand × 10^scale, the significand without leading or
  // trailing zeros; its leading digit sits at 10^(magnitude - 1).
  const std::string significand = digits.substr(first, last - first + 1);
  const auto trailingZeros = static_cast<std::int64_t>(digits.size() - last - 1);
  const std::int64_t scale = exponent - fractionDigits + trailingZeros;
  const std::int64_t magnitude = static_cast<std::int64_t>(significand.size()) + scale;
  if (magnitude > kMagnitudeLimit) return std::nullopt;
  if (magnitude < -kMagnitudeLimit) return zero;

  // The one correctly rounded extended-precision conversion.
  const long double extended = host::extendedFromDecimal(significand, scale);
  if (std::isinf(extended)) return std::nullopt;

  // The second rounding, to the stored 64-bit real.
  const double stored = static_cast<double>(extended);
  if (!std::isfinite(stored)) return std::nullopt;
  return negative ? -stored : stored;
}

}  // namespace ui
