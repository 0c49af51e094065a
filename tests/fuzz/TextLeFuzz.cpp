// SPDX-License-Identifier: GPL-3.0-or-later
// Texts in the little-endian form (character count, then 4 bytes per code
// point), read back to back to the end of the input, by both text readers.

#include "TextChecks.hpp"

#include <vector>

using namespace gvm;
using gvm::fuzz::require;

namespace {
std::optional<std::vector<Text>> readAll(std::string_view in, bool into, std::string *stop) {
  Text scratch;
  std::vector<Text> texts;
  auto ok = gvm::fuzz::decodeOrFail(
      in.size(), {},
      [&] {
        LeReader r(in);
        while (r.remaining() > 0) {
          if (into)
            r.getTextInto(scratch);
          else
            scratch = r.getText();
          texts.push_back(scratch);
        }
        return true;
      },
      stop);
  if (!ok)
    return std::nullopt;
  return texts;
}
} // namespace

GVM_FUZZ_TARGET(input) {
  std::string stop, stopInto;
  auto texts = readAll(input, false, &stop);
  auto textsInto = readAll(input, true, &stopInto);
  require(texts == textsInto && stop == stopInto, "getTextInto reads otherwise than getText",
          stop + " / " + stopInto);
  if (!texts)
    return;
  for (const Text &t : *texts)
    gvm::fuzz::checkText(t, static_cast<int64_t>(input.size() % 7) - 1);
  std::string once = leEncode([&](LeWriter &w) {
    for (const Text &t : *texts)
      w.putText(t);
  });
  auto back = readAll(once, false, &stop);
  require(back && *back == *texts, "decoded texts come back different", stop);
}
