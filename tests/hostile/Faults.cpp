/*
 * Turns command-line switches into a Faults record and then tells, for one call at a time, which
 * fault or delay applies. takeFaults comes first and parses values through callsAndValue, callsOf
 * and number; decide and delayOf afterwards only read the record. They keep no count themselves:
 * the caller passes in the running numbers, so equal arguments give equal results. Within one list
 * the first matching entry wins, in command-line order.
 */
#include "Faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace hostile {
namespace {

// The size check must come first, since std::equal reads as many characters of b as a has. The
// casts keep bytes above 127 from reaching std::tolower as negative values, which is undefined.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Accepts s only if it is a number from end to end: "3x" stops before the x and is refused, as are
// an empty string, a value too large for T, and a minus sign when T is unsigned.
template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// "NAME" or "NAME#K", K from 1.
std::optional<Calls> callsOf(const std::string& s) {
  const std::size_t hash = s.find('#');
  // Without a '#', hash is npos and the whole string becomes the name; nth then stays 0, which
  // meets() takes as every call.
  Calls c{s.substr(0, hash)};
  if (c.member.empty()) return std::nullopt;
  if (hash == std::string::npos) return c;
  const auto k = number<std::uint64_t>(std::string_view(s).substr(hash + 1));
  // "NAME#0" is refused because a stored 0 would widen the fault to all calls of the member.
  if (!k || *k == 0) return std::nullopt;
  c.nth = *k;
  return c;
}

// "CALLS=VALUE" split at its first '='.
std::optional<std::pair<Calls, std::string>> callsAndValue(const std::string& s) {
  const std::size_t eq = s.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const auto calls = callsOf(s.substr(0, eq));
  if (!calls) return std::nullopt;
  // The value may be empty or hold further '=' signs; callers that need a number reject an empty
  // one through number().
  return std::pair{*calls, s.substr(eq + 1)};
}

bool meets(const Calls& c, std::string_view member, std::uint64_t memberCall) {
  return sameName(c.member, member) && (c.nth == 0 || c.nth == memberCall);
}

}  // namespace

Verdict decide(const Faults& faults, std::string_view member, std::uint64_t call,
               std::uint64_t memberCall) {
  if (faults.dieAt != 0 && call == faults.dieAt) return {Act::Die};
  if (faults.hangAt != 0 && call == faults.hangAt) return {Act::Hang};
  for (const Calls& c : faults.hangIn)
    if (meets(c, member, memberCall)) return {Act::Hang};
  // The loop variable has to be a reference: the verdict points at the description inside
  // `faults`, so it is valid only while that record lives and its failures are unchanged.
  for (const MemberFailure& f : faults.failures)
    if (meets(f.calls, member, memberCall)) return {Act::Fail, 0, &f.description};
  for (const MemberAnswer& a : faults.answers)
    if (meets(a.calls, member, memberCall)) return {Act::Answer, a.value};
  return {};
}

// Independent of decide(), so a call can be both delayed and hung. The first match ends the search
// even with 0 ms: "Version#1=0" ahead of "Version=50" leaves the first call undelayed.
std::uint32_t delayOf(const Faults& faults, std::string_view member, std::uint64_t memberCall) {
  for (const MemberDelay& d : faults.delays)
    if (meets(d.calls, member, memberCall)) return d.ms;
  return 0;
}

std::string longDescription(std::size_t bytes, std::size_t lineLength) {
  std::string text;
  text.reserve(bytes + 64);
  for (std::size_t line = 1; text.size() < bytes; ++line) {
    if (lineLength == 0) {
      text += "word" + std::to_string(line) + " ";
      continue;
    }
    char head[32];
    std::snprintf(head, sizeof head, "line %zu: ", line);
    std::string l = head;
    while (l.size() + 1 < lineLength) l += static_cast<char>('a' + l.size() % 26);
    // The filler stops one short of lineLength to leave room for the break: for 64, 63 characters
    // and "\n". The substr cuts a head that is already too long.
    text += l.substr(0, lineLength - 1) + "\n";
  }
  // The loop ends at or past `bytes`, so this only trims. For 130 bytes in lines of 64, three
  // lines make 192, cut back to 130.
  text.resize(bytes);
  return text;
}

// Both results are all or nothing: `args` changes only on success, and `error` is written only on
// failure. A repeated list switch adds an entry, while a repeated single-valued one replaces the
// earlier value.
std::optional<Faults> takeFaults(std::vector<std::string>& args, std::string& error) {
  Faults f;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--never-serve") {
      f.neverServe = true;
      continue;
    }
    const bool ours = a == "--hang-at" || a == "--hang-in" || a == "--answer" || a == "--fail" ||
                      a == "--fail-long" || a == "--fail-long-line" || a == "--die-at" ||
                      a == "--die-when" || a == "--notes" || a == "--slow";
    if (!ours) {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    // The next argument is taken as the value even if it looks like a switch itself.
    const std::string& v = args[++i];
    const auto bad = [&] {
      error = a + ": not a valid value: \"" + v + "\"";
      return std::nullopt;
    };
    if (a == "--hang-at" || a == "--die-at") {
      const auto n = number<std::uint64_t>(v);
      if (!n || *n == 0) return bad();
      (a == "--hang-at" ? f.hangAt : f.dieAt) = *n;
    } else if (a == "--hang-in") {
      const auto calls = callsOf(v);
      if (!calls) return bad();
      f.hangIn.push_back(*calls);
    } else if (a == "--die-when" || a == "--notes") {
      if (v.empty()) return bad();
      (a == "--die-when" ? f.dieWhen : f.notes) = v;
    } else {
      const auto mv = callsAndValue(v);
      if (!mv) return bad();
      if (a == "--answer") {
        const auto n = number<std::int32_t>(mv->second);
        if (!n) return bad();
        f.answers.push_back({mv->first, *n});
      } else if (a == "--slow") {
        const auto n = number<std::uint32_t>(mv->second);
        if (!n) return bad();
        f.delays.push_back({mv->first, *n});
      } else if (a == "--fail") {
        f.failures.push_back({mv->first, mv->second});
      } else {
        const auto n = number<std::size_t>(mv->second);
        if (!n) return bad();
        // Stored in the same list as --fail, so whichever of these switches comes first for a call
        // decides its text.
        f.failures.push_back({mv->first, longDescription(*n, a == "--fail-long" ? 64 : 0)});
      }
    }
  }
  args = rest;
  return f;
}

}  // namespace hostile
