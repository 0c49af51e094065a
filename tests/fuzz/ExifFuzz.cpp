// SPDX-License-Identifier: GPL-3.0-or-later
// Picture dates from any bytes a file may hold: never a crash or a
// sanitizer report, at most one property and only the picture-date key, and
// the same answer for the same bytes (the bounds-checked reader of empty
// date entries runs beside the library's).

#include "Check.hpp"

#include "GVM/FS/RealFS.hpp"
#include "GVM/Show.hpp"

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  PathAttrs attrs = exifPropertiesOfBytes(input);
  require(attrs.size() <= 1, "more than one picture date", showBytes(input));
  for (const auto &a : attrs) {
    const auto *p = std::get_if<AttrProperty>(&a.attr);
    require(p && p->key == "exif:dateTime", "a picture date under another key", showBytes(input));
  }
  require(exifPropertiesOfBytes(input) == attrs, "two answers for the same bytes",
          showBytes(input));
}
