/*
 * Turns a host's answers and texts into integers, reals, currency counts and booleans. Texts pass
 * through one reader that yields a sign, significant digits and a power of ten, and numeric
 * answers through one classifier that yields an integer, a real or a scaled count, so that
 * rounding starts from the exact value. An answer that cannot be converted raises HostError, while
 * the text parsers answer nothing and the version check answers false. A null NumberChars pointer
 * selects the user's own characters, so the paired overloads share one implementation.
 */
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

// The platform's number grammar for texts, as its automation conversions
// read them in a locale: white space around, one sign before or after the
// number or parentheses around it for a negative, the locale's currency
// symbol before or after, its thousands separators in the whole part, its
// decimal separator before the fraction, an exponent; or "&H" / "&O" and
// hexadecimal or octal digits for a 32-bit pattern.
struct NumberText {
  bool negative = false;
  // Stays empty for a zero, which readers test before using digits or exponent: "0.05" is digits
  // "5" with exponent -2, while "000" leaves no digits at all.
  std::string digits;      // significant digits, no leading zeros
  long long exponent = 0;  // value = digits * 10^exponent
  bool radix = false;      // an &H or &O pattern: radixValue
  std::uint32_t radixValue = 0;
};

// Sets *length only when it answers true: 1 for an ASCII blank, 2 for the two UTF-8 bytes of a
// no-break space. i must be inside s.
bool isWhite(std::string_view s, std::size_t i, std::size_t* length) {
  const char c = s[i];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
    *length = 1;
    return true;
  }
  if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {  // no-break space
    *length = 2;
    return true;
  }
  return false;
}

std::string_view trimWhite(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty() && isWhite(s, 0, &n)) s.remove_prefix(n);
  // From the end the two-byte space has to be recognised by its last byte first; isWhite looks
  // forward and would see only a lone trailing byte.
  while (!s.empty()) {
    if (s.back() == '\xA0' && s.size() >= 2 && s[s.size() - 2] == '\xC2') {
      s.remove_suffix(2);
    } else if (isWhite(s, s.size() - 1, &n) && n == 1) {
      s.remove_suffix(1);
    } else {
      break;
    }
  }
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

// Reads digits up to the very end of s; any other character refuses the text. No sign may precede
// the pattern, since readNumberText comes here only when "&" stands first.
std::optional<NumberText> readRadix(std::string_view s) {
  // s starts with "&"
  if (s.size() < 3) return std::nullopt;
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
  if (kind != 'H' && kind != 'O') return std::nullopt;
  const unsigned base = kind == 'H' ? 16 : 8;
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    value = value * base + d;
    // Checked after each digit, so the 64-bit accumulator never exceeds 0xFFFFFFFF * 16 + 15
    // however many digits follow.
    if (value > 0xFFFFFFFFu) return std::nullopt;  // out of range
  }
  NumberText t;
  t.radix = true;
  t.radixValue = static_cast<std::uint32_t>(value);
  return t;
}

// An empty symbol matches nothing; otherwise it would match everywhere, and a loop that advances
// by its length would never end.
bool startsAt(std::string_view s, std::size_t i, const std::string& symbol) {
  return !symbol.empty() && s.substr(i, symbol.size()) == symbol;
}

// Works in three stages: what stands before the number, the number with its exponent, and what
// stands after; leftovers refuse the text. The sign and currency flags carry over from the first
// stage to the last, so "-5" and "5-" are read but "-5-" is not.
std::optional<NumberText> readNumberText(std::string_view text, const NumberChars& chars) {
  std::string_view s = trimWhite(text);
  if (!s.empty() && s.front() == '&') return readRadix(s);
  NumberText t;
  bool sign = false, currency = false, parens = false;
  std::size_t i = 0, white = 0;
  auto skipWhite = [&] {
    while (i < s.size() && isWhite(s, i, &white)) i += white;
  };
  // What may stand before the number, in any order.
  for (;;) {
    skipWhite();
    if (i >= s.size()) return std::nullopt;
    const char c = s[i];
    if ((c == '+' || c == '-') && !sign) {
      sign = true;
      t.negative = t.negative || c == '-';
    } else if (startsAt(s, i, chars.currency) && !currency) {
      currency = true;
      i += chars.currency.size();
      continue;
    } else if (c == '(' && !parens) {
      parens = true;
    } else {
      break;
    }
    ++i;
  }
  bool anyDigit = false, seenPoint = false;
  while (i < s.size()) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros carry no significance, but after the point they still
      // shift the exponent.
      if (!(t.digits.empty() && c == '0')) t.digits.push_back(c);
      // With "," for thousands and "." for the decimal, "1,234.50" becomes digits "123450" and
      // exponent -2.
      if (seenPoint) --t.exponent;
      ++i;
    } else if (startsAt(s, i, chars.thousands) && anyDigit && !seenPoint) {
      // a thousands separator: anywhere in the whole part after a digit
      i += chars.thousands.size();
    } else if (startsAt(s, i, chars.decimal) && !seenPoint) {
      seenPoint = true;
      i += chars.decimal.size();
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i == s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    long long e = 0;
    // The digits are consumed to the end, but e stops growing once it reaches 100000 and so stays
    // below a million; a long exponent cannot overflow.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (e < 100000) e = e * 10 + (s[i] - '0');
    t.exponent += expNegative ? -e : e;
  }
  // What may stand after it.
  bool closed = false;
  for (;;) {
    skipWhite();
    if (i >= s.size()) break;
    const char c = s[i];
    if ((c == '+' || c == '-') && !sign) {
      sign = true;
      t.negative = t.negative || c == '-';
    } else if (startsAt(s, i, chars.currency) && !currency) {
      currency = true;
      i += chars.currency.size();
      continue;
    } else if (c == ')' && parens && !closed) {
      closed = true;
    } else {
      return std::nullopt;
    }
    ++i;
  }
  // An opened parenthesis must be closed. "(5)" and "(-5)" both come out as -5, the parentheses
  // setting the sign and not flipping it.
  if (parens != closed) return std::nullopt;
  if (parens) t.negative = true;
  return t;
}

}  // namespace

std::optional<long double> parseHostNumber(std::string_view text) {
  return parseHostNumber(text, userNumberChars());
}

std::optional<long double> parseHostNumber(std::string_view text, const NumberChars& chars) {
  const auto d = readNumberText(text, chars);
  if (!d) return std::nullopt;
  // The 32 bits are taken as a signed integer: "&HFFFFFFFF" is -1.
  if (d->radix) return static_cast<long double>(static_cast<std::int32_t>(d->radixValue));
  // Zero has no digits to convert, and its sign is kept, so "-0" gives -0.0.
  if (d->digits.empty()) return d->negative ? -0.0L : 0.0L;
  const long double value = extendedFromDecimal(d->digits, d->exponent);
  if (std::isinf(value)) return std::nullopt;
  return d->negative ? -value : value;
}

std::optional<std::int64_t> textToCurrency(std::string_view text) {
  return textToCurrency(text, userNumberChars());
}

// Answers value * 10000 as an integer, rounded to nearest with ties to even, working on the
// decimal digits so that no binary rounding comes in. Radix patterns, unreadable texts and values
// outside 64 bits give nothing.
std::optional<std::int64_t> textToCurrency(std::string_view text, const NumberChars& chars) {
  const auto d = readNumberText(text, chars);
  if (!d || d->radix) return std::nullopt;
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
      // rest holds the cut places. "1.00015" has digits "100015" and shift -1: whole is "10001",
      // rest "5", a tie, and the odd 10001 rounds up to 10002; "1.00005" stays at 10000.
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
  // Nineteen digits fit an unsigned 64-bit integer with room to spare, so neither the parse nor
  // the increment can overflow before the signed limit is checked.
  if (whole.size() > 19) return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
  if (ec != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
  if (roundUp) ++magnitude;
  // A negative value may be one larger in magnitude, down to -2^63; negating below in unsigned
  // arithmetic makes that value possible without signed overflow.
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

// Sorts the numeric kinds into one of three forms. Booleans, empties, nulls, texts and the rest
// give nothing, and each caller decides about them in its own switch.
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
  // With scale 4, 25000 is 2.5: whole 2, rest 5000, a tie, and the even 2 stays; 35000 goes to 4.
  const Int128 unit = powerOfTen(scale);
  Int128 whole = count / unit;  // towards zero
  const Int128 rest = count % unit;
  const Int128 twice = (rest < 0 ? -rest : rest) * 2;
  // The remainder of a negative odd whole is -1, so oddness is tested against 0, and the step goes
  // away from zero: -35000 gives -4.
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

// The characters to read a text with: the given ones, or the user's.
NumberChars charsFor(const NumberChars* given) {
  return given ? *given : userNumberChars();
}

// Rounds to the nearest integer with ties to even for reals, scaled counts and texts alike, and
// throws HostError when the result leaves 32 bits or the kind has no integer reading, as with
// null.
std::int32_t toInt32Reading(const Variant& answer, std::string_view member,
                            const NumberChars* chars) {
  const Variant v = answer.deref();
  auto fail = [&]() -> std::int32_t {
    throw HostError("could not convert the " + std::string(varTypeName(v.type())) + " answer of " +
                    std::string(member) + " into an integer");
  };
  auto fromLongDouble = [&](long double x) -> std::int32_t {
    if (!std::isfinite(x)) return fail();
    const long double r = std::nearbyintl(x);  // the default mode: nearest, ties to even
    // The range is checked after rounding: 2147483647.4 is accepted as 2147483647, while
    // 2147483647.5 rounds to 2147483648 and fails.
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
    case VarType::Text: {
      // The text's own decimal value is rounded, not a binary reading of it.
      const auto t = readNumberText(v.asText(), charsFor(chars));
      if (!t) return fail();
      if (t->radix) return static_cast<std::int32_t>(t->radixValue);
      if (t->digits.empty()) return 0;
      if (t->exponent > 0) {
        // More than 12 digits is far outside 32 bits; the bound also keeps the power of ten and
        // the product within 128 bits.
        if (static_cast<long long>(t->digits.size()) + t->exponent > 12) return fail();
        Int128 whole = 0;
        for (const char c : t->digits) whole = whole * 10 + (c - '0');
        whole *= powerOfTen(static_cast<int>(t->exponent));
        return fromInteger(t->negative ? -whole : whole);
      }
      // digits * 10^exponent, exponent <= 0: the whole part and what is cut.
      const long long cut = -t->exponent;
      // May be zero or negative: for "0.05", digits "5" and cut 2 give -1, so no whole digit is
      // read and versusHalf stays below half.
      const long long wholeDigits = static_cast<long long>(t->digits.size()) - cut;
      if (wholeDigits > 12) return fail();
      Int128 whole = 0;
      for (long long k = 0; k < wholeDigits; ++k) whole = whole * 10 + (t->digits[k] - '0');
      // Compare the cut digits with one half: "5" then zeros is a tie.
      int versusHalf = -1;
      if (wholeDigits >= 0 && cut > 0) {
        const std::string_view rest = std::string_view(t->digits).substr(wholeDigits);
        if (rest.size() == static_cast<std::size_t>(cut)) {
          // "2.5" cuts "5", a tie, and stays at 2; "3.5" goes to 4; "2.51" has a digit other than
          // 0 after the 5, so it is above half and gives 3.
          versusHalf = rest[0] > '5' ? 1 : rest[0] < '5' ? -1 : 0;
          if (versusHalf == 0 && rest.find_first_not_of('0', 1) != std::string_view::npos)
            versusHalf = 1;
        }
      }
      if (versusHalf > 0 || (versusHalf == 0 && whole % 2 != 0)) ++whole;
      return fromInteger(t->negative ? -whole : whole);
    }
    default:
      return fail();
  }
}

double toRealReading(const Variant& answer, std::string_view member, const NumberChars* chars) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return static_cast<double>(static_cast<long double>(n->integer));
      case Number::Form::Real:
        return static_cast<double>(n->real);
      case Number::Form::Scaled: {
        // Goes through the decimal digits instead of dividing by a power of ten: a currency count
        // of 11000 becomes "11000" with exponent -4, converted as one decimal number.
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
      if (const auto x = parseHostNumber(v.asText(), charsFor(chars));
          x && std::isfinite(static_cast<double>(*x)))
        return static_cast<double>(*x);
      break;
    default:
      break;
  }
  // Reached by kinds without a real reading and by texts that are unreadable or too large for a
  // double.
  throw HostError("could not convert the " + std::string(varTypeName(v.type())) + " answer of " +
                  std::string(member) + " into a real");
}

// minimumScaled is the minimum times 10000, so 4.5 is passed as 45000. Kinds without a number,
// booleans and empties among them, count as not reaching it; nothing is thrown for them.
bool versionAtLeastReading(const Variant& answer, long double minimumScaled,
                           const NumberChars* chars) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return static_cast<long double>(n->integer) * 10000.0L >= minimumScaled;
      case Number::Form::Real:
        // An infinite answer has no scaled value, as a text beyond the
        // currency's range has none: refused, not taken as a high version.
        return std::isfinite(n->real) && n->real * 10000.0L >= minimumScaled;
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
      // The text is rounded to four decimals before comparing: "4.49995" is cut to 44999 with a
      // tie, becomes 45000 and reaches a minimum of 45000.
      if (const auto c = textToCurrency(v.asText(), charsFor(chars)))
        return static_cast<long double>(*c) >= minimumScaled;
      return false;
    default:
      return false;
  }
}

// Numeric answers are true only at -1, the value toInt32 gives for a true boolean; texts follow
// their own rule below, so the text "1" is true while the integer 1 is not.
bool isTrueReading(const Variant& answer, const NumberChars* chars) {
  const Variant v = answer.deref();
  if (const auto n = numberOf(v)) {
    switch (n->form) {
      case Number::Form::Integer:
        return n->integer == -1;
      case Number::Form::Real:
        return n->real == -1.0L;
      case Number::Form::Scaled:
        // This is -1 at the count's own scale, for a currency -10000.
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
      // As the platform converts a text to a boolean: its words for true and
      // false in any case, as they stand, or a number that is not zero.
      const std::string& t = v.asText();
      // No white space is trimmed for the words, so " true " falls through to the number reader
      // and ends in the exception.
      if (equalsNoCase(t, "true") || equalsNoCase(t, "#true#")) return true;
      if (equalsNoCase(t, "false") || equalsNoCase(t, "#false#")) return false;
      if (const auto n = readNumberText(t, charsFor(chars))) {
        if (n->radix) return n->radixValue != 0;
        if (n->digits.empty()) return false;
        // read as a 64-bit real: what underflows it is zero, what overflows
        // it no boolean
        const double x = static_cast<double>(extendedFromDecimal(n->digits, n->exponent));
        if (std::isfinite(x)) return x != 0.0;
      }
      throw HostError("could not convert the text \"" + t + "\" into a boolean");
    }
    default:
      throw HostError("could not convert an object into a boolean");
  }
}

}  // namespace

// With null, the user's characters are looked up only once the answer turns out to be a text;
// numeric answers never need them.
std::int32_t toInt32(const Variant& v, std::string_view member) {
  return toInt32Reading(v, member, nullptr);
}
std::int32_t toInt32(const Variant& v, std::string_view member, const NumberChars& chars) {
  return toInt32Reading(v, member, &chars);
}
double toReal(const Variant& v, std::string_view member) {
  return toRealReading(v, member, nullptr);
}
double toReal(const Variant& v, std::string_view member, const NumberChars& chars) {
  return toRealReading(v, member, &chars);
}
bool versionAtLeast(const Variant& v, long double minimumScaled) {
  return versionAtLeastReading(v, minimumScaled, nullptr);
}
bool versionAtLeast(const Variant& v, long double minimumScaled, const NumberChars& chars) {
  return versionAtLeastReading(v, minimumScaled, &chars);
}
bool isTrue(const Variant& v) {
  return isTrueReading(v, nullptr);
}
bool isTrue(const Variant& v, const NumberChars& chars) {
  return isTrueReading(v, &chars);
}

}  // namespace host
