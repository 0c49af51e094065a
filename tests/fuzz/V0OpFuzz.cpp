// SPDX-License-Identifier: GPL-3.0-or-later
// The legacy records of V0 session bodies, read record by record to the
// end. What is read must encode and read back as the same operations and
// bytes, print, and convert to current operations.

#include "Check.hpp"

#include "GVM/Op/Op.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Op/V0/Encoding.hpp"
#include "GVM/Op/V0/Show.hpp"

#include <vector>

namespace {

using namespace gvm;
using gvm::fuzz::require;

const gvm::fuzz::FatalPatterns kFatal = {"Wrong tag: (code *", "Wrong requirement code: (code *",
                                         "*Non-exhaustive patterns in case"};

std::optional<std::vector<v0::Op>> readAll(std::string_view in) {
  return gvm::fuzz::decodeOrFail(in.size(), kFatal, [&] {
    std::vector<v0::Op> ops;
    BeReader r(in);
    while (!r.atEnd())
      ops.push_back(v0::getV0Op(r));
    return ops;
  });
}

std::string encodeAll(const std::vector<v0::Op> &ops) {
  return beEncode([&](BeWriter &w) {
    for (const v0::Op &op : ops)
      v0::putV0Op(w, op);
  });
}

std::string showAll(const std::vector<v0::Op> &ops) {
  std::string out;
  for (const v0::Op &op : ops) {
    out += v0::showV0Op(op);
    out += ' ';
    out += showOp(v0OpToOp(op));
    out += '\n';
  }
  return out;
}

} // namespace

GVM_FUZZ_TARGET(input) {
  auto ops = readAll(input);
  if (!ops)
    return;
  std::string shown = showAll(*ops);
  std::string once =
      gvm::fuzz::mustSucceed("encoding decoded legacy operations", [&] { return encodeAll(*ops); });
  auto back = gvm::fuzz::mustSucceed("decoding the encoding of legacy operations", [&] {
    std::vector<v0::Op> out;
    BeReader r(once);
    while (!r.atEnd())
      out.push_back(v0::getV0Op(r));
    return out;
  });
  require(back == *ops, "decoded legacy operations come back different", shown);
  require(encodeAll(back) == once, "legacy operations encode to other bytes the second time");
  require(showAll(back) == shown, "legacy operations print differently after a round trip", shown);
}
