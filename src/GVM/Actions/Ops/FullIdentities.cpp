// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/FullIdentities.hpp"

#include "GVM/Error.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"

namespace gvm {

namespace {

// The identity a key named when the registry held `size` identities. A
// registry read from a damaged cache may break the rule of the header; the
// key is then taken as the registry answers now, as the interpreter would.
FileId namedIdentity(const FidStore &registry, std::string_view key, int64_t size) {
  if (auto then = lookupDigestAsOf(registry, key, size))
    return std::move(then->first);
  if (auto now = lookupDigest(registry, key))
    return std::move(now->first);
  noKnownFidError(key);
}

} // namespace

Bytes withFullIdentities(std::string_view body, const FidStore &registry, int64_t sizeBefore) {
  Bytes out;
  out.reserve(body.size());
  BeWriter w(out);
  BeReader r(body);
  OpDecoder decoder;
  int64_t size = sizeBefore;
  while (!r.atEnd()) {
    size_t start = r.offset();
    const Op *op = nullptr;
    try {
      op = &decoder.next(r);
    } catch (const DecodeError &e) {
      fatalError("a recorded session body does not decode at byte " + std::to_string(start) + ": " +
                 e.message);
    }
    if (auto *known = std::get_if<op::WithKnownFid>(op)) {
      putOp(w, op::WithFid{namedIdentity(registry, known->key, size)});
      continue;
    }
    if (auto *full = std::get_if<op::WithFid>(op))
      if (auto index = lookupIndexByDigest(registry, full->fid.digest); index && *index > size)
        size = *index; // registered here, under the next index
    out.append(body.substr(start, r.offset() - start));
  }
  return out;
}

} // namespace gvm
