#include "ui/win32/WindowFont.h"

#include <cstdlib>
#include <string_view>

#include "ui/Controls.h"
#include "ui/win32/DisplayScale.h"
#include "ui/win32/Wide.h"

namespace ui::win32 {

const std::vector<PlatformFace>& platformFaces() {
  // The 96 and the 120 dots-per-inch sets of the bitmap face.
  static const std::vector<PlatformFace> faces = {
      {L"MS Sans Serif", {L"sserife.fon", L"sseriff.fon"}},
      {L"Marlett", {L"marlett.ttf"}},
  };
  return faces;
}

bool hasFace(const wchar_t* name) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // Cut to 31 characters, so the zeroed structure keeps its terminating null.
  std::wstring_view(name).substr(0, LF_FACESIZE - 1).copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
        *reinterpret_cast<bool*>(flag) = true;
        // Zero ends the enumeration: one match is enough.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

std::wstring wineFontFolder() {
  wchar_t data[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"WINEDATADIR", data, MAX_PATH);
  // When the buffer is too small, the call returns the size needed, so such a length means no
  // usable path.
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring folder(data, length);
  // Wine names it in the native form, "\??\Z:\usr\share\wine".
  constexpr std::wstring_view kNative = L"\\??\\";
  if (folder.starts_with(kNative)) folder.erase(0, kNative.size());
  return folder + L"\\fonts";
}

int addMissingFaces(const std::vector<PlatformFace>& faces, const std::wstring& folder) {
  if (folder.empty()) return 0;
  int added = 0;
  for (const PlatformFace& face : faces) {
    if (hasFace(face.name)) continue;
    bool any = false;
    for (const wchar_t* file : face.files) {
      const std::wstring path = folder + L"\\" + file;
      if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0) any = true;
    }
    // Counts faces, not files: two files loaded for one face add one.
    if (any) ++added;
  }
  return added;
}

std::optional<int> ownCharacterHeight(const wchar_t* name, long exact96ths) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  std::wstring_view(name).substr(0, LF_FACESIZE - 1).copy(wanted.lfFaceName, LF_FACESIZE - 1);
  struct Search {
    long exact;  // in 1/96 pixel
    std::optional<int> best;
    long bestOff;
  } search{exact96ths, std::nullopt, 0};
  HDC screen = GetDC(nullptr);
  // A bitmap face is listed once for each of its sizes, a scalable one once.
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW* metrics, DWORD type, LPARAM data) -> int {
        auto* s = reinterpret_cast<Search*>(data);
        if ((type & RASTER_FONTTYPE) == 0) {
          s->best = static_cast<int>((s->exact + kBaseDpi / 2) / kBaseDpi);
          return 0;
        }
        const long characters = metrics->tmHeight - metrics->tmInternalLeading;
        const long off = std::labs(characters * kBaseDpi - s->exact);
        if (off < kBaseDpi && (!s->best || off < s->bestOff)) {
          s->best = static_cast<int>(characters);
          s->bestOff = off;
        }
        return 1;
      },
      reinterpret_cast<LPARAM>(&search), 0);
  ReleaseDC(nullptr, screen);
  return search.best;
}

WindowFontChoice windowFontAt(int dpi) {
  addMissingFaces(platformFaces(), wineFontFolder());
  const std::wstring own = widen(kWindow.fontFace);
  if (const std::optional<int> characters =
          ownCharacterHeight(own.c_str(), static_cast<long>(kWindow.fontPixels) * dpi))
    return {own, -*characters};
  // Added only where it is taken: at 96 the prefix's faces stay as they are.
  // The regular alone: Wine's own bold file is a light cut whose strokes are
  // those of its regular, and the bold the platform makes of the regular
  // widens every one of them.
  addMissingFaces({{kOutlineFace, {L"tahoma.ttf"}}}, wineFontFolder());
  return {kOutlineFace, scaled(kBitmapCellPixels, dpi)};
}

HFONT createWindowFont(int dpi) {
  const WindowFontChoice choice = windowFontAt(dpi);
  LOGFONTW face{};
  face.lfHeight = choice.height;
  face.lfWeight = kWindow.fontBold ? FW_BOLD : FW_NORMAL;
  face.lfCharSet = DEFAULT_CHARSET;
  choice.face.copy(face.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&face);
}

}  // namespace ui::win32
