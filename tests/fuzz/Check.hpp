// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every fuzz target checks of a decoder of stored bytes: it either
// gives a value, or fails with a message (DecodeError, PeekException), or
// stops the program with one of the fatal messages its contract names. A
// value encodes again, and those bytes decode to an equal value that
// encodes to the same bytes. Anything else (an unnamed fatal stop, an
// escaping exception, a value that does not come back) aborts the run with
// a report, so libFuzzer and the replay driver both see a crash.
//
// A target defines GVM_FUZZ_TARGET(input) { ... } with `input` a
// std::string_view over exactly the input bytes.

#include "GVM/BeEncoding.hpp"
#include "GVM/Error.hpp"
#include "GVM/LeEncoding.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#define GVM_FUZZ_TARGET(input)                                                                     \
  static void gvmFuzzOne(std::string_view input);                                                  \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                        \
    gvm::fuzz::runGuarded(                                                                         \
        [&] { gvmFuzzOne(std::string_view(reinterpret_cast<const char *>(data), size)); });        \
    return 0;                                                                                      \
  }                                                                                                \
  static void gvmFuzzOne(std::string_view input)

namespace gvm::fuzz {

// Aborts with "fuzz check failed: <what>" and the detail on standard error.
[[noreturn]] void fault(std::string_view what, std::string_view detail = {});

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok)
    fault(what, detail);
}

// The fatal stops a decoder may make, matched on their messages. A pattern
// "*x" matches messages ending in x, "x*" those beginning with it, anything
// else the whole message.
using FatalPatterns = std::initializer_list<std::string_view>;
bool matchesFatal(std::string_view message, FatalPatterns allowed);

// Calls body(); any exception escaping it is a fault.
void runGuarded(void (*call)(void *), void *context);
template <class F> void runGuarded(F &&body) {
  runGuarded([](void *c) { (*static_cast<F *>(c))(); }, &body);
}

// Runs decode(); returns its value, or nothing after a failure that the
// decoder owes: a DecodeError or PeekException with a message and a place
// inside the input of `inputSize` bytes, or a FatalError in `allowed`.
// `stop`, when given, receives the text and place of the failure.
template <class F>
auto decodeOrFail(size_t inputSize, FatalPatterns allowed, F &&decode, std::string *stop = nullptr)
    -> std::optional<decltype(decode())> {
  std::string text;
  try {
    return decode();
  } catch (const DecodeError &e) {
    require(!e.message.empty(), "a decode failure without a message");
    require(e.offset >= 0 && static_cast<uint64_t>(e.offset) <= inputSize,
            "a decode failure outside the input", e.message);
    text = e.message + " at " + std::to_string(e.offset);
  } catch (const PeekException &e) {
    require(!e.peekExMessage.empty(), "a decode failure without a message");
    require(e.peekExBytesFromEnd >= 0 && static_cast<uint64_t>(e.peekExBytesFromEnd) <= inputSize,
            "a decode failure outside the input", e.peekExMessage);
    text = showPeekException(e);
  } catch (const FatalError &e) {
    if (!matchesFatal(e.message(), allowed))
      fault("a fatal stop the decoder does not name", e.message());
    text = "fatal: " + e.message();
  }
  if (stop)
    *stop = std::move(text);
  return std::nullopt;
}

// Runs a step that must not fail (an encoding of a decoded value, the
// decoding of those bytes): any exception is a fault naming the step.
template <class F> auto mustSucceed(std::string_view step, F &&body) -> decltype(body()) {
  try {
    return body();
  } catch (const DecodeError &e) {
    fault(step, "DecodeError: " + e.message + " at " + std::to_string(e.offset));
  } catch (const PeekException &e) {
    fault(step, showPeekException(e));
  } catch (const FatalError &e) {
    fault(step, "fatal stop: " + e.message());
  }
}

// The big-endian round trip of a decoded value v: its bytes decode, taking
// them all, to a value equal to v whose bytes are the same.
template <class T, class Put, class Get>
void beRoundTrip(const T &v, Put &&put, Get &&get, std::string_view what) {
  std::string once = mustSucceed("encoding a decoded value",
                                 [&] { return beEncode([&](BeWriter &w) { put(w, v); }); });
  BeReader r(once);
  T back = mustSucceed("decoding the encoding of a decoded value", [&] { return get(r); });
  require(r.atEnd(), "the encoding of a decoded value is not read whole", what);
  require(back == v, "a decoded value comes back different", what);
  std::string twice = beEncode([&](BeWriter &w) { put(w, back); });
  require(twice == once, "a decoded value encodes to other bytes the second time", what);
}

// The same for the little-endian form; `size(v)`, when given, must be the
// length of the encoding.
template <class T, class Poke, class Peek>
void leRoundTrip(const T &v, Poke &&poke, Peek &&peek, std::string_view what) {
  std::string once = mustSucceed("encoding a decoded value",
                                 [&] { return leEncode([&](LeWriter &w) { poke(w, v); }); });
  auto back = leDecode(once, [&](LeReader &r) { return peek(r); });
  if (!back)
    fault("decoding the encoding of a decoded value", showPeekException(back.error()));
  require(*back == v, "a decoded value comes back different", what);
  std::string twice = leEncode([&](LeWriter &w) { poke(w, *back); });
  require(twice == once, "a decoded value encodes to other bytes the second time", what);
}

// Whether s is in the form every Text has: each code point up to U+10FFFF
// in its shortest UTF-8 form, surrogates allowed.
bool isGeneralisedUtf8(std::string_view s);
// The same without surrogates (plain UTF-8).
bool isStrictUtf8(std::string_view s);

} // namespace gvm::fuzz
