// SPDX-License-Identifier: GPL-3.0-or-later
// The operation log's current records: a session body read record by
// record to its end, by each of the three readers (one record at a time,
// into one operation, and the decoder that keeps one operation per kind).
// All three must read the same operations and stop the same way; what they
// read must encode and read back as the same operations and bytes.

#include "Check.hpp"

#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Show.hpp"

#include <vector>

namespace {

using namespace gvm;
using gvm::fuzz::require;

const gvm::fuzz::FatalPatterns kFatal = {"Wrong tag: (code *", "*Non-exhaustive patterns in case"};

struct Outcome {
  std::vector<Op> ops;
  bool failed = false;
  std::string stop; // the message and place of the failure
};

template <class ReadOne> Outcome readAll(std::string_view in, ReadOne &&readOne) {
  Outcome o;
  BeReader r(in);
  o.failed = !gvm::fuzz::decodeOrFail(
      in.size(), kFatal,
      [&] {
        while (!r.atEnd())
          o.ops.push_back(readOne(r));
        return true;
      },
      &o.stop);
  return o;
}

std::string encodeAll(const std::vector<Op> &ops) {
  return beEncode([&](BeWriter &w) {
    for (const Op &op : ops)
      putOp(w, op);
  });
}

} // namespace

GVM_FUZZ_TARGET(input) {
  Outcome plain = readAll(input, [](BeReader &r) { return getOp(r); });
  Op scratch;
  Outcome into = readAll(input, [&](BeReader &r) {
    getOpInto(r, scratch);
    return scratch;
  });
  OpDecoder decoder;
  Outcome kept = readAll(input, [&](BeReader &r) { return decoder.next(r); });
  require(into.ops == plain.ops && into.stop == plain.stop, "getOpInto reads otherwise than getOp",
          into.stop + " / " + plain.stop);
  require(kept.ops == plain.ops && kept.stop == plain.stop, "OpDecoder reads otherwise than getOp",
          kept.stop + " / " + plain.stop);

  std::string shown;
  showListOp(shown, plain.ops);
  std::string once =
      gvm::fuzz::mustSucceed("encoding decoded operations", [&] { return encodeAll(plain.ops); });
  Outcome back = readAll(once, [](BeReader &r) { return getOp(r); });
  require(!back.failed, "the encoding of decoded operations does not read back", back.stop);
  require(back.ops == plain.ops, "decoded operations come back different", shown);
  require(encodeAll(back.ops) == once, "decoded operations encode to other bytes the second time");
  std::string shownBack;
  showListOp(shownBack, back.ops);
  require(shownBack == shown, "decoded operations print differently after a round trip", shown);
}
