// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fact counter: how many facts were folded since the empty value.
//
// Byte forms: `fc_c` as one 8-byte integer, little-endian in the "s" caches
// (258 is 02 01 00 00 00 00 00 00), big-endian in the "b" caches and the
// plain encoding (00 00 00 00 00 00 01 02). Readers fail only on short input.

#include "GVM/Fields.hpp"

#include <cstdint>
#include <string>

namespace gvm {

struct FactCounter {
  int64_t fc_c = 0;
  bool operator==(const FactCounter &) const = default;
};

// Printed "FactCounter {fc_c = 42}", in parentheses at precedence 11 or more.
template <class V, RecordOf<FactCounter> R> void fields(V &v, R &c) { v("fc_c", c.fc_c); }
constexpr std::string_view recordName(const FactCounter &) { return "FactCounter"; }

} // namespace gvm
