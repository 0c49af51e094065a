// SPDX-License-Identifier: GPL-3.0-or-later
// gzip data as the cache files hold it, read whole. Checks: the reader
// agrees with reading member after member (the same payload or the same
// reason), and so does the decompression in the background, whose ready
// prefix is always a prefix of the payload read; the reasons are the
// documented ones, and a payload read comes back from its compression, in
// one member and in many.

#include "Check.hpp"

#include "GVM/Utils/Gzip.hpp"

#include <memory>

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  Result<Bytes> got = gzipDecompress(input);
  Result<Bytes> inOrder = gzipDecompressInOrder(input);
  require(got.has_value() == inOrder.has_value(),
          "the reader and the reading in order disagree on success");
  if (std::unique_ptr<GzipInBackground> bg = gzipDecompressInBackground(input, 0, 3)) {
    size_t ready = bg->ready().waitFor(bg->payload().size() / 2);
    Bytes seen(bg->payload().substr(0, ready));
    Result<Bytes> late = bg->finish();
    require(late.has_value() == inOrder.has_value() &&
                (late ? *late == *inOrder : late.error().text() == inOrder.error().text()),
            "the decompression in the background gives another result");
    require(!inOrder || inOrder->starts_with(seen), "a ready prefix that is not the payload's");
  }
  if (!got) {
    require(got.error().text() == inOrder.error().text(), "the reader gives another reason",
            got.error().text());
    require(got.error().text() == "premature end of compressed data stream" ||
                (got.error().text().starts_with("gzip format error: ") &&
                 got.error().text().size() > std::string_view("gzip format error: ").size()),
            "a reason the reader does not name", got.error().text());
    return;
  }
  require(*got == *inOrder, "the reader gives another payload");
  for (size_t memberBytes : {size_t{64}, kGzipMemberBytes}) {
    Result<Bytes> back = gzipDecompress(gzipCompress(*got, memberBytes));
    require(back && *back == *got, "a payload does not come back from its compression");
  }
}
