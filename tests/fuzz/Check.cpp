// SPDX-License-Identifier: GPL-3.0-or-later
#include "Check.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace gvm::fuzz {

void fault(std::string_view what, std::string_view detail) {
  // A string_view need not end in a null byte, so its length goes in as the precision of %.*s.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

bool matchesFatal(std::string_view message, FatalPatterns allowed) {
  for (std::string_view p : allowed) {
    // The leading star is tested first, so "*x*" matches messages ending in a literal "x*". A lone
    // "*" matches everything, an empty list nothing.
    if (p.starts_with('*') ? message.ends_with(p.substr(1))
        : p.ends_with('*') ? message.starts_with(p.substr(0, p.size() - 1))
                           : message == p)
      return true;
  }
  return false;
}

void runGuarded(void (*call)(void *), void *context) {
  try {
    call(context);
  } catch (const FatalError &e) {
    fault("an escaping fatal stop", e.message());
  } catch (const DecodeError &e) {
    fault("an escaping DecodeError", e.message);
  } catch (const PeekException &e) {
    fault("an escaping PeekException", showPeekException(e));
  } catch (const std::exception &e) {
    fault("an escaping exception", e.what());
  } catch (...) {
    fault("an escaping exception of unknown type");
  }
}

namespace {

// The code point of the UTF-8 form at s[i] (advancing i), or nothing when
// no well-formed shortest form of at most U+10FFFF starts there.
std::optional<char32_t> nextShortest(std::string_view s, size_t &i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The lead byte's high bits give the length; 0 marks a continuation byte (80 to BF) or F8 and
  // above, which start no form.
  size_t len = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
  if (len == 0 || s.size() - i < len)
    return std::nullopt;
  // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0F, leaving 2, and the two
  // continuation bytes make it 20AC.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms: C0 80 has length 2 but yields 0, below 0x80.
  if (c < kLeast[len] || c > 0x10FFFF)
    return std::nullopt;
  i += len;
  return c;
}

bool allShortest(std::string_view s, bool surrogates) {
  for (size_t i = 0; i < s.size();) {
    auto c = nextShortest(s, i);
    // i moves only on success, so a failure has to end the loop. ED A0 80 yields D800, accepted
    // only with surrogates allowed.
    if (!c || (!surrogates && *c >= 0xD800 && *c <= 0xDFFF))
      return false;
  }
  return true;
}

} // namespace

bool isGeneralisedUtf8(std::string_view s) { return allShortest(s, true); }
bool isStrictUtf8(std::string_view s) { return allShortest(s, false); }

} // namespace gvm::fuzz
