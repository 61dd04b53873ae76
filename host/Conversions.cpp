#include "host/Conversions.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "host/ExtendedDecimal.h"
#include "host/HostError.h"

namespace host {
namespace {

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Splits a decimal text into its significant digits and a power of ten:
// value = sign * digits * 10^exponent. Grammar: [sign] digits [. digits]
// [(e|E) [sign] digits], at least one mantissa digit.
struct DecimalText {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

std::optional<DecimalText> splitDecimal(std::string_view s) {
  s = trimSpaces(s);
  DecimalText d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  bool anyDigit = false;
  bool seenPoint = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros carry no significance, but after the point they still
      // shift the exponent.
      if (!(d.digits.empty() && c == '0')) d.digits.push_back(c);
      if (seenPoint) --d.exponent;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    long long e = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    d.exponent += expNegative ? -e : e;
  }
  return d;
}

}  // namespace

std::optional<long double> parseHostNumber(std::string_view text) {
  const auto d = splitDecimal(text);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return d->negative ? -0.0L : 0.0L;
  const long double value = extendedFromDecimal(d->digits, d->exponent);
  if (std::isinf(value)) return std::nullopt;
  return d->negative ? -value : value;
}

std::optional<std::int64_t> textToCurrency(std::string_view text) {
  const auto d = splitDecimal(text);
  if (!d) return std::nullopt;
  if (d->digits.empty()) return 0;
  // value * 10^4 = digits * 10^(exponent + 4)
  const long long shift = d->exponent + 4;
  std::string whole = d->digits;
  bool roundUp = false;
  if (shift >= 0) {
    if (shift > 19) return std::nullopt;
    whole.append(static_cast<size_t>(shift), '0');
  } else {
    const long long drop = -shift;
    if (drop > static_cast<long long>(whole.size())) {
      whole = "0";  // below half of the last place
    } else {
      const std::string rest = whole.substr(whole.size() - static_cast<size_t>(drop));
      whole.resize(whole.size() - static_cast<size_t>(drop));
      if (whole.empty()) whole = "0";
      const bool aboveHalf =
          rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
      const bool exactlyHalf =
          rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
      const bool odd = (whole.back() - '0') % 2 == 1;
      roundUp = aboveHalf || (exactlyHalf && odd);
    }
  }
  if (whole.size() > 19) return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
  if (ec != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
  if (roundUp) ++magnitude;
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) +
      (d->negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  if (d->negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

namespace {

__extension__ typedef __int128 Int128;

// A numeric answer of any kind, without loss: an integer, a binary real, or
// an integer count of 10^-scale (currency and decimal).
struct Number {
  enum class Form { Integer, Real, Scaled } form = Form::Integer;
  Int128 integer = 0;  // Integer, and the count for Scaled
  long double real = 0;
  int scale = 0;
};

std::optional<Number> numberOf(const Variant& v) {
  auto integer = [](Int128 i) { return Number{Number::Form::Integer, i, 0, 0}; };
  auto real = [](long double r) { return Number{Number::Form::Real, 0, r, 0}; };
  switch (v.type()) {
    case VarType::Int32:
      return integer(v.asInt());
    case VarType::Int16:
      return integer(v.as<std::int16_t>());
    case VarType::Int8:
      return integer(v.as<std::int8_t>());
    case VarType::UInt8:
      return integer(v.as<std::uint8_t>());
    case VarType::UInt16:
      return integer(v.as<std::uint16_t>());
    case VarType::UInt32:
      return integer(v.as<std::uint32_t>());
    case VarType::Int64:
      return integer(v.as<std::int64_t>());
    case VarType::UInt64:
      return integer(v.as<std::uint64_t>());
    case VarType::Real64:
      return real(v.asReal());
    case VarType::Real32:
      return real(v.as<float>());
    case VarType::Date:
      return real(v.as<Date>().days);
    case VarType::Currency:
      return Number{Number::Form::Scaled, v.as<Currency>().scaled, 0, 4};
    case VarType::Decimal: {
      const Decimal& d = v.as<Decimal>();
      const Int128 magnitude = (static_cast<Int128>(d.high) << 64) | d.low;
      return Number{Number::Form::Scaled, d.negative ? -magnitude : magnitude, 0, d.scale};
    }
    default:
      return std::nullopt;
  }
}

Int128 powerOfTen(int e) {
  Int128 p = 1;
  for (int i = 0; i < e; ++i) p *= 10;
  return p;
}

// count / 10^scale to the nearest integer, ties to even.
Int128 roundScaled(Int128 count, int scale) {
  const Int128 unit = powerOfTen(scale);
  Int128 whole = count / unit;  // towards zero
  const Int128 rest = count % unit;
  const Int128 twice = (rest < 0 ? -rest : rest) * 2;
  if (twice > unit || (twice == unit && whole % 2 != 0)) whole += count < 0 ? -1 : 1;
  return whole;
}

std::string digitsOf(Int128 magnitude) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

}  // namespace

std::int32_t toInt32(const Variant& answer, std::string_view member) {
  const Variant v = answer.deref();
  auto fail = [&]() -> std::int32_t {
    throw HostError("could not convert the " + std::string(varTypeName(v.type())) + " answer of " +
                    std::string(member) + " into an integer");
  };
  auto fromLongDouble = [&](long double x) -> std::int32_t {
    if (!std::isfinite(x)) return fail();
    const long double r = std::nearbyintl(x);  // the default mode: nearest, ties to even
    if (r < -2147483648.0L || r > 2147483647.0L) return fail();
    return static_cast<std::int32_t>(r);
  };
  auto fromInteger = [&](Int128 i) -> std::int32_t {
    if (i < INT32_MIN || i > INT32_MAX) return fail();
    return static_cast<std::int32_t>(i);
  };
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return fromInteger(n->integer);
      case Number::Form::Real:
        return fromLongDouble(n->real);
      case Number::Form::Scaled:
        return fromInteger(roundScaled(n->integer, n->scale));
    }
  }
  switch (v.type()) {
    case VarType::Bool:
      return v.asBool() ? -1 : 0;
    case VarType::Empty:
      return 0;
    case VarType::Text:
      if (const auto x = parseHostNumber(v.asText())) return fromLongDouble(*x);
      return fail();
    default:
      return fail();
  }
}

double toReal(const Variant& answer, std::string_view member) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return static_cast<double>(static_cast<long double>(n->integer));
      case Number::Form::Real:
        return static_cast<double>(n->real);
      case Number::Form::Scaled: {
        const long double x =
            extendedFromDecimal(digitsOf(n->integer < 0 ? -n->integer : n->integer), -n->scale);
        return static_cast<double>(n->integer < 0 ? -x : x);
      }
    }
  }
  switch (v.type()) {
    case VarType::Bool:
      return v.asBool() ? -1.0 : 0.0;
    case VarType::Empty:
      return 0.0;
    case VarType::Text:
      if (const auto x = parseHostNumber(v.asText()); x && std::isfinite(static_cast<double>(*x)))
        return static_cast<double>(*x);
      break;
    default:
      break;
  }
  throw HostError("could not convert the " + std::string(varTypeName(v.type())) + " answer of " +
                  std::string(member) + " into a real");
}

bool versionAtLeast(const Variant& answer, long double minimumScaled) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return static_cast<long double>(n->integer) * 10000.0L >= minimumScaled;
      case Number::Form::Real:
        return n->real * 10000.0L >= minimumScaled;
      case Number::Form::Scaled:
        // Exactly, as count * 10^4 >= minimum * 10^scale, when the minimum
        // is a whole number small enough; a currency at four decimals is the
        // count itself.
        if (minimumScaled == std::floor(minimumScaled) && std::fabs(minimumScaled) < 1e9L)
          return n->integer * 10000 >=
                 static_cast<Int128>(static_cast<std::int64_t>(minimumScaled)) *
                     powerOfTen(n->scale);
        return static_cast<long double>(roundScaled(n->integer * 10000, n->scale)) >= minimumScaled;
    }
  }
  switch (v.type()) {
    case VarType::Text:
      if (const auto c = textToCurrency(v.asText()))
        return static_cast<long double>(*c) >= minimumScaled;
      return false;
    default:
      return false;
  }
}

bool isTrue(const Variant& answer) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return n->integer == -1;
      case Number::Form::Real:
        return n->real == -1.0L;
      case Number::Form::Scaled:
        return n->integer == -powerOfTen(n->scale);
    }
  }
  switch (v.type()) {
    case VarType::Bool:
      return v.asBool();
    case VarType::Empty:
    case VarType::Null:
      return false;
    case VarType::Text: {
      const std::string_view t = trimSpaces(v.asText());
      if (equalsNoCase(t, "true")) return true;
      if (equalsNoCase(t, "false")) return false;
      if (const auto x = parseHostNumber(t)) return *x == -1.0L;
      throw HostError("could not convert the text \"" + v.asText() + "\" into a boolean");
    }
    default:
      throw HostError("could not convert an object into a boolean");
  }
}

}  // namespace host
