// SPDX-License-Identifier: GPL-3.0-or-later
// Where a backup storage keeps a content: "aa/f4/aaf4c6...434d_5", two
// directory levels named by digest digits 1-2 and 3-4, then the whole
// lower-case hexadecimal digest, "_" and the decimal size.
#include "GVM.hpp"
#include "GVM/Utils.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <charconv>
#include <vector>

namespace gvm {

namespace {

// Two pieces with one "/" between them; an empty piece leaves the other.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty())
    return std::string(b);
  if (b.empty())
    return std::string(a);
  std::string out(a);
  out += '/';
  out += b;
  return out;
}

} // namespace

std::pair<Text, Text> fileIdNames(const FileId &f) {
  std::string h = hexOfBytes(f.digest);
  std::string_view hv(h);
  Text dir = joinPath(hv.substr(0, 2), hv.substr(std::min<size_t>(2, hv.size()), 2));
  return {std::move(dir), h + "_" + std::to_string(f.size)};
}

std::optional<FileId> parseFileIdName(std::string_view path) {
  // A leading "/" is a name of its own; repeated and trailing separators
  // add none.
  auto parts = splitPath(path, {.rootAsSlash = true});
  if (parts.size() != 3)
    return std::nullopt;
  std::string_view name = parts[2];
  size_t us = name.find('_');
  if (us == std::string_view::npos)
    return std::nullopt;
  std::string_view digestText = name.substr(0, us), sizeText = name.substr(us + 1);
  int64_t size = 0;
  auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  if (ec != std::errc() || end != sizeText.data() + sizeText.size())
    return std::nullopt;
  auto digest = hexToShortBS(digestText);
  if (!digest)
    return std::nullopt;
  FileId f{size, std::move(*digest)};
  // Only the exact form fileIdNames writes is accepted (no leading zeros,
  // no "./", no doubled "/", directories matching the digest).
  auto [dir, file] = fileIdNames(f);
  if (joinPath(dir, file) != path)
    return std::nullopt;
  return f;
}

} // namespace gvm
