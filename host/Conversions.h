#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/NumberChars.h"
#include "host/Variant.h"

namespace host {

// Texts are read with a locale's characters (decimal and thousands
// separators, currency symbol): the given ones, or without them the user's
// (userNumberChars), looked up only when the answer is a text.

// A count or index the host answers, as a 32-bit integer: a real is rounded
// to nearest with ties to even, a text is read as a number, a boolean is -1
// or 0. Out of range or not convertible: HostError naming the member.
std::int32_t toInt32(const Variant& v, std::string_view member);
std::int32_t toInt32(const Variant& v, std::string_view member, const NumberChars& chars);

// A real the host answers (a corner light, say): numbers and numeric text.
double toReal(const Variant& v, std::string_view member);
double toReal(const Variant& v, std::string_view member, const NumberChars& chars);

// The version gate: the answer scaled by 10 000 (without rounding, in
// extended precision) must reach minimumScaled. A text answer goes through a
// currency conversion to four decimals first. Null, boolean, empty, objects
// and unreadable text are refused.
bool versionAtLeast(const Variant& v, long double minimumScaled);
bool versionAtLeast(const Variant& v, long double minimumScaled, const NumberChars& chars);

// The host's "is this a MOTS level" answer compared with true: a boolean
// counts when non-zero, a number only when it is -1 (an integer 1 does not),
// a text as converted ("True"/"False" in any case, or a number).
bool isTrue(const Variant& v);
bool isTrue(const Variant& v, const NumberChars& chars);

// Reads a decimal number from text with the locale's separators, optional
// surrounding spaces, optional exponent. Independent of the C locale.
std::optional<long double> parseHostNumber(std::string_view text);
std::optional<long double> parseHostNumber(std::string_view text, const NumberChars& chars);

// The currency conversion: text to a count of ten-thousandths, rounded half
// to even at the fifth decimal. Empty optional when the text is no number or
// out of the 64-bit range.
std::optional<std::int64_t> textToCurrency(std::string_view text);
std::optional<std::int64_t> textToCurrency(std::string_view text, const NumberChars& chars);

}  // namespace host
