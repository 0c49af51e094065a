// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the tests that use real files: a fresh temporary directory per test,
// removed with everything in it, and small file and stream fixtures.

#include "GVM/FS/ByteStream.hpp"
#include "GVM/FS/IOException.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace gvm::fstest {

class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gvm-fs-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

// The names in a directory, sorted.
inline std::vector<std::string> namesIn(const std::string &dir) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A content that gives its chunks and then fails with a read error.
class FailingStream : public ByteStream {
public:
  explicit FailingStream(std::vector<Bytes> chunks) : chunks_(std::move(chunks)) {}
  std::optional<std::string_view> next() override {
    if (pos_ < chunks_.size())
      return std::string_view(chunks_[pos_++]);
    throw IOException("src", "hGetBufSome", IOErrorKind::HardwareFault, "Input/output error");
  }

private:
  std::vector<Bytes> chunks_;
  size_t pos_ = 0;
};

} // namespace gvm::fstest
