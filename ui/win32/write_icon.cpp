// Writes the application icon's pixels as the .ico file that the Windows
// resource script embeds; with --check, fails unless that file is current.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "ui/Pixels.h"
#include "ui/win32/IconFile.h"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: write_icon [--check] FILE.ico\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const std::vector<std::uint8_t> bytes = ui::win32::iconFile(ui::applicationIcon());
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> kept((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (kept != bytes) {
      std::fprintf(stderr, "%s is not the icon's pixels; run write_icon %s\n", path, path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
