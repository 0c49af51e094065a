// SPDX-License-Identifier: GPL-3.0-or-later
// Replays saved inputs through a fuzz target once, without fuzzing, so the
// seeds and crash reproducers run as ordinary tests where no libFuzzer is
// at hand. Arguments are files or directories (every regular file in them,
// in name order); a directory that does not exist holds no input. At least
// one input must be found, so a misnamed seed directory cannot pass.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A buffer of exactly the input's size, so the sanitizers see any read
  // past its end (a string would have its terminator and spare room there).
  std::unique_ptr<uint8_t[]> buf(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
  std::copy(bytes.begin(), bytes.end(), buf.get());
  std::printf("replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(buf.get(), bytes.size());
  return true;
}

} // namespace

int main(int argc, char **argv) {
  size_t count = 0;
  for (int a = 1; a < argc; ++a) {
    fs::path p(argv[a]);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> files;
      for (const auto &e : fs::directory_iterator(p))
        if (e.is_regular_file())
          files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto &f : files) {
        if (!replay(f))
          return 1;
        ++count;
      }
    } else if (fs::exists(p, ec)) {
      if (!replay(p))
        return 1;
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "replay: no input found\n");
    return 1;
  }
  std::printf("replay: %zu inputs, no fault\n", count);
  return 0;
}
