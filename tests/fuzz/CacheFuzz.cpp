// SPDX-License-Identifier: GPL-3.0-or-later
// A knowledge cache file of one kind (GVM_FUZZ_CACHE: BinaryCache or
// StoreCache) read for the application knowledge, as opening the database
// reads it. An input that begins as gzip data does (1f 8b) is the file's
// content as it stands; any other input is the payload, which the target
// compresses first (in small members), so the fuzzer reaches the payload's
// decoders.
// Checks: only the documented stops (the decompressor's, and the kind's
// decoding stop with a place inside the payload); a pair read encodes
// again, reads back equal and encodes to the same bytes; the payload read
// split over threads (as large ones are) gives the same pair or stop.

#include "Check.hpp"

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/Parallel.hpp"

#include <charconv>

namespace {

using namespace gvm;
using gvm::fuzz::require;

constexpr CacheSerialization kKind = CacheSerialization::GVM_FUZZ_CACHE;

const Text kGzipStop = "Error while decompressing cache: ";
const Text kBinaryStop = "Error while decoding binary cache at byte ";
const Text kStoreStop = "Error while decoding serialized cache Exception while peeking, ";

// The number that begins `s` and the rest after `sep`, if s is so made.
std::optional<std::pair<uint64_t, std::string_view>> numberThen(std::string_view s,
                                                                std::string_view sep) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end == s.data())
    return std::nullopt;
  std::string_view rest(end, static_cast<size_t>(s.data() + s.size() - end));
  if (!rest.starts_with(sep))
    return std::nullopt;
  return std::pair{n, rest.substr(sep.size())};
}

// A stop of the reader: the decompressor's (only for content given as it
// stands), or the kind's own message placed inside the payload. The
// payload's size is known only when the target compressed it.
void checkStop(const std::string &m, bool raw, std::optional<size_t> payloadSize) {
  if (m.starts_with(kGzipStop)) {
    require(raw && m.size() > kGzipStop.size(),
            "a decompression stop on data the target compressed", m);
    return;
  }
  // Stops inside the component readers, as their own targets allow.
  if (gvm::fuzz::matchesFatal(m, {"*Non-exhaustive patterns in case", "Nothing: Deduplicate sid"}))
    return;
  std::string_view head = kKind == CacheSerialization::BinaryCache ? kBinaryStop : kStoreStop;
  std::string_view sep = kKind == CacheSerialization::BinaryCache ? ": " : " bytes from end: ";
  auto parsed =
      m.starts_with(head) ? numberThen(std::string_view(m).substr(head.size()), sep) : std::nullopt;
  require(parsed && !parsed->second.empty(), "a stop that reading a cache does not name", m);
  if (payloadSize)
    require(parsed->first <= *payloadSize, "a cache decoding stop placed outside the payload", m);
}

} // namespace

GVM_FUZZ_TARGET(input) {
  static const KnowledgePtr proto = appKnowledge();
  bool raw = input.starts_with("\x1f\x8b");
  // In small members, so that the split read decodes them while they are
  // still being decompressed.
  Bytes compressed = raw ? Bytes() : gzipCompress(input, 16 + input.size() % 113);
  std::string_view content = raw ? input : std::string_view(compressed);
  std::optional<size_t> payloadSize;
  if (!raw)
    payloadSize = input.size();

  // Read in order, then split whatever the size; the two must agree.
  auto decode = [&](size_t splitFrom, std::string &stop) -> std::optional<DecodedCache> {
    setSplitReadingFrom(splitFrom);
    try {
      return decodeKnowledgeCache(kKind, *proto, content);
    } catch (const FatalError &e) {
      stop = e.message();
      return std::nullopt;
    }
  };
  std::string stop, splitStop;
  std::optional<DecodedCache> c = decode(SIZE_MAX, stop);
  std::optional<DecodedCache> split = decode(0, splitStop);
  setSplitReadingFrom(SIZE_MAX);
  require(stop == splitStop, "a split read stops otherwise", stop + " / " + splitStop);
  if (!c) {
    checkStop(stop, raw, payloadSize);
    return;
  }
  require(split && split->env == c->env && split->knowledge->equals(*c->knowledge),
          "a split read gives another cache");
  require(c->knowledge->knowledgeName() == proto->knowledgeName(),
          "a cache read as another composition");
  require(c->knowledge->clone()->equals(*c->knowledge), "a clone of a read knowledge differs");

  Bytes once = gvm::fuzz::mustSucceed(
      "encoding a cache read", [&] { return encodeKnowledgeCache(kKind, c->env, *c->knowledge); });
  DecodedCache back = gvm::fuzz::mustSucceed("reading the encoding of a cache read", [&] {
    return decodeKnowledgeCache(kKind, *proto, once);
  });
  require(back.env == c->env, "a cache's environment comes back different", showOpEnv(c->env));
  require(back.knowledge->equals(*c->knowledge), "a cache's knowledge comes back different");
  require(encodeKnowledgeCache(kKind, back.env, *back.knowledge) == once,
          "a cache encodes to other bytes the second time");
}
