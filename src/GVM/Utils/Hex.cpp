// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

namespace gvm {

std::string hexOfBytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

} // namespace gvm
