// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/PathKey.hpp"

#include "GVM/Error.hpp"

namespace gvm {

void PathKey::assign(std::string_view bytes) {
  if (bytes.empty())
    return;
  if (bytes.size() > UINT32_MAX)
    fatalError("path component longer than 4 GiB");
  auto n = static_cast<uint32_t>(bytes.size());
  block_ = new char[sizeof n + n];
  std::memcpy(block_, &n, sizeof n);
  std::memcpy(block_ + sizeof n, bytes.data(), n);
}

} // namespace gvm
