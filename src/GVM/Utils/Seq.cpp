// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Seq.hpp"

#include "GVM/Error.hpp"

namespace gvm {

Text progressBar(int64_t w, int64_t n, int64_t d) {
  if (d == 0)
    fatalError("progressBar: zero denominator");
  if (w <= 0)
    return "[]";
  // |w * n| < 2^126 fits; the quotient is floored like the rest of the system.
  __int128 num = static_cast<__int128>(w) * n;
  __int128 q = num / d;
  if ((num % d != 0) && ((num < 0) != (d < 0)))
    --q;
  int64_t filled = static_cast<int64_t>(std::clamp<__int128>(q, 0, w));
  Text out = "[";
  out.append(static_cast<size_t>(filled), '=');
  out.append(static_cast<size_t>(w - filled), ' ');
  out += ']';
  return out;
}

} // namespace gvm
