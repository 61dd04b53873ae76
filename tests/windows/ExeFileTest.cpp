// What zimbrel.exe carries for the shell: the application icon and its
// version.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Pixels.h"
#include "ui/win32/IconFile.h"
#include "ui/win32/Wide.h"

namespace {

TEST(ZimbrelExeFile, CarriesTheApplicationIcon) {
  // Mapped as data, so the program's resources can be read without running its code.
  HMODULE exe = LoadLibraryExW(ui::win32::widen(ZIMBREL_EXE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  auto* icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  // GetIconInfo makes new bitmaps for the caller, which is why both are deleted below, apart from
  // the icon itself.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  ASSERT_NE(info.hbmColor, nullptr);
  // The colour bits, top row first, straight alpha as the file holds them.
  const ui::PixelImage picture = ui::applicationIcon();
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = picture.width;
  // A negative height asks for rows from the top down, so that index i means the same pixel in
  // both buffers.
  format.bmiHeader.biHeight = -picture.height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> bits(picture.pixels.size());
  HDC screen = GetDC(nullptr);
  // The result is the number of rows copied, so a partial read fails here as well.
  EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(picture.height), bits.data(),
                      &format, DIB_RGB_COLORS),
            picture.height);
  ReleaseDC(nullptr, screen);
  // The drawn picture has its colours multiplied by alpha, so each pixel is converted back before
  // it is compared.
  for (std::size_t i = 0; i < bits.size(); ++i)
    ASSERT_EQ(bits[i], ui::win32::unpremultiplied(picture.pixels[i])) << "pixel " << i;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  FreeLibrary(exe);
}

TEST(ZimbrelExeFile, CarriesItsVersion) {
  const std::wstring path = ui::win32::widen(ZIMBREL_EXE);
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  // A size of 0 means that no version resource could be read.
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block is the fixed part of the resource. The pointer returned leads into data, which
  // must stay alive and unchanged while fixed is used.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 2u);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // Strings are filed under a language and code page in hex; one kept under another pair is not
    // found and reads as empty, which fails the comparison below.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars) ||
        chars == 0)
      return std::string();
    // The count includes the closing null: "2.0" comes back as 4, and 3 characters are kept. The
    // check for 0 above keeps the subtraction from wrapping round.
    return ui::win32::narrow(std::wstring_view(value, chars - 1));
  };
  EXPECT_EQ(text(L"ProductName"), "Zimbrel");
  EXPECT_EQ(text(L"OriginalFilename"), "zimbrel.exe");
  EXPECT_EQ(text(L"ProductVersion"), "2.0");
}

}  // namespace
