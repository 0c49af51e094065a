// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: the mount table, as the kernel gives it to this
// process (/proc/self/mountinfo).
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace gvm {

namespace {

constexpr const char *kMountTable = "/proc/self/mountinfo";

// The kernel's own file systems: no run can write a file there, and some
// trees are large (procfs), or mount what a walk enters (autofs).
bool holdsFiles(std::string_view type) {
  static constexpr std::array<std::string_view, 21> kNone = {
      "autofs", "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs", "debugfs",
      "devpts", "efivarfs",    "fusectl",    "hugetlbfs",  "mqueue",    "nfsd",     "nsfs",
      "proc",   "pstore",      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",    "tracefs"};
  return std::find(kNone.begin(), kNone.end(), type) == kNone.end();
}

// A field with its octal escapes ("\040" for a space, "\011", "\012",
// "\134" for a backslash) decoded.
std::string unescaped(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

} // namespace

std::vector<MountedFileSystem> parseMountInfo(std::string_view table) {
  std::vector<MountedFileSystem> out;
  while (!table.empty()) {
    size_t end = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    // ID, parent ID, major:minor, root, mount point, options, optional
    // fields, "-", type, source, super options.
    std::vector<std::string_view> fields;
    for (size_t at = 0; at <= line.size();) {
      size_t space = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    auto dash = std::find(fields.begin() + std::min<size_t>(fields.size(), 6), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || dash + 1 == fields.end() ||
        !fields[4].starts_with('/'))
      continue;
    out.push_back({fromOsBytes(unescaped(fields[4])), holdsFiles(*(dash + 1))});
  }
  return out;
}

Result<std::vector<MountedFileSystem>> RealFS::mountedFileSystems() {
  return ioExceptionToLeft([&] {
    OsFile file = OsFile::openForReading(kMountTable, "openFile");
    // Its size says nothing (procfs): read to the end.
    std::string table;
    std::array<char, 16384> chunk{};
    while (size_t n = readSome(file.fd(), chunk.data(), chunk.size(), kMountTable, "hGetContents"))
      table.append(chunk.data(), n);
    file.close(kMountTable);
    return parseMountInfo(table);
  });
}

} // namespace gvm
