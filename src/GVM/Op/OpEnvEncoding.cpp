// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/OpEnvEncoding.hpp"

#include <exception>
#include <type_traits>

namespace gvm {

namespace {
// Walks the field list: the members ahead of the registry are skipped as
// they are read (they are small; a negative count of tags or properties
// reads to the end of the input, so the registry after it never skips),
// then the registry by its own skipper, which refuses a form whose end
// does not plainly show.
template <class Reader> struct EnvSkipper {
  Reader &r;
  bool ok = true;
  template <class T> void operator()(std::string_view, T &&) {
    using F = FieldType<T>;
    if (!ok)
      return;
    if constexpr (std::is_same_v<F, FidStore>) {
      if constexpr (std::is_same_v<Reader, BeReader>)
        ok = skipFidStoreBinary(r);
      else
        ok = skipFidStore(r);
    } else if constexpr (std::is_same_v<Reader, BeReader>) {
      skipBe<F>(r);
    } else {
      skipLe<F>(r);
    }
  }
};

// Any failure on the way is nothing.
template <class Reader> std::optional<size_t> envLength(Reader r) {
  try {
    EnvSkipper<Reader> skip{r};
    fields(skip, initialOpEnv());
    if (!skip.ok)
      return std::nullopt;
    return r.offset();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}
} // namespace

std::optional<size_t> binaryOpEnvLength(BeReader start) { return envLength(start); }

std::optional<size_t> storeOpEnvLength(LeReader start) { return envLength(start); }

} // namespace gvm
