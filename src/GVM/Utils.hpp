// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers every subsystem uses. The groups live in GVM/Utils/ and are
// all included here.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/Cached.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"
#include "GVM/Utils/Random.hpp"
#include "GVM/Utils/Seq.hpp"
#include "GVM/Utils/Time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace gvm {

// The value of v; a broken invariant ("Nothing: <note>") when it is absent.
template <class T> T fromJustNote(std::string_view note, std::optional<T> v) {
  if (!v)
    fatalError("Nothing: " + std::string(note));
  return std::move(*v);
}

// The UTF-8 key of a Text is the Text itself (see GVM/Text.hpp).
inline Bytes stringToShort(std::string_view text) { return Bytes(text); }
inline Bytes encodeUtf8(std::string_view text) { return Bytes(text); }

// Floor division (b != 0).
constexpr int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace gvm
