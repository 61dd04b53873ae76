#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text is UTF-8 everywhere in this program; the platform's wide calls and
// COM automation take UTF-16. Every crossing between the two goes through
// here, under one of two rules for text that is not well-formed Unicode:
//
// Lossless, for text that comes back to whoever sent it (an editor's texts
//   handed back to it, the window's texts, a command line, a member's name,
//   an error's description): nothing is lost either way. UTF-16 text may
//   hold a surrogate without its partner, which UTF-8 cannot; it travels as
//   the three bytes its code point would take (the "WTF-8" extension) and
//   comes back from them as it went. Embedded NULs are kept. From UTF-8 only
//   bytes that are no UTF-16 text's form are refused: a broken, cut or
//   overlong sequence, a value past U+10FFFF, and a high and a low
//   surrogate written apart (their pair has a four-byte form, so taking both
//   would give one UTF-16 text two UTF-8 forms). From UTF-16 nothing is.
//
// WellFormed, for text that names a file or is kept in one (the stand-in's
//   level): anything that is not well-formed Unicode, a lone surrogate
//   included, is refused, since a name changed on the way names another
//   file, and a level file holds UTF-8 only. The caller reports the refusal
//   as its own error, naming what was refused.
//
// A refusal is nothing returned; no text is ever repaired or cut.
namespace text {

enum class Mode { Lossless, WellFormed };

std::optional<std::u16string> toUtf16(std::string_view utf8, Mode mode);
std::optional<std::string> toUtf8(std::u16string_view utf16, Mode mode);

#ifdef _WIN32
// The same in the platform's own type (wchar_t is 16 bits there), for the
// wide calls, without a copy on the way.
std::optional<std::wstring> toWide(std::string_view utf8, Mode mode);
std::optional<std::string> toUtf8(std::wstring_view wide, Mode mode);
#endif

}  // namespace text
