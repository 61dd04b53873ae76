// Writes the seed corpus: zimbrel_fuzz_corpus <dir> makes <dir>/<target>/<name>.bin
// for every seed. Files it did not make (inputs kept from fuzzing) are left alone.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ipc/fuzz/Seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  int written = 0;
  for (const ipc::fuzz::Seed& s : ipc::fuzz::seeds()) {
    const std::filesystem::path dir = root / s.target;
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / (s.name + ".bin"), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(s.bytes.data()),
            static_cast<std::streamsize>(s.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", (dir / (s.name + ".bin")).c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds written under %s\n", written, root.c_str());
  return 0;
}
