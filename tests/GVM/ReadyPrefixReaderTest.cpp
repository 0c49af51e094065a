// SPDX-License-Identifier: GPL-3.0-or-later
// Readers over an input still being written (ReadyPrefix) read what readers
// over the whole input read: every read kind, valid, cut and damaged input,
// the same values, failures and offsets; where the writer fails, none reads
// a byte it did not publish.
#include "GVM/BeEncoding.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

namespace gvm {
namespace {

// One read, and the value written for it.
struct Op {
  // Selects the branch in both write and read of Be and Le, where the same number can stand for
  // different operations. Within one form the two switches must stay in step, or valid input would
  // be read with the wrong calls.
  int kind;
  int64_t n;
  Text text;
};

// Kinds 0 to 7 have a case label and 8 falls to default. A larger value would merely repeat the
// default branch until new labels are added.
constexpr int kKinds = 9;

// The texts range from empty to characters of two, three and four UTF-8 bytes, so published steps
// can end in the middle of a character.
const Text kTexts[] = {"", "a", "plain ascii text of some length", "\xc3\xa9t\xc3\xa9",
                       "mixed \xe2\x82\xac and \xf0\x9f\x98\x80 characters"};

std::vector<Op> randomOps(std::mt19937 &g, size_t count) {
  std::vector<Op> ops;
  for (size_t i = 0; i < count; ++i) {
    int kind = static_cast<int>(g() % kKinds);
    // The remainder is made signed before 20 is subtracted, giving -20 to 279. The negative part
    // matters: the writers clamp it to an empty run or swap in a wide character.
    ops.push_back({kind, static_cast<int64_t>(g() % 300) - 20, kTexts[g() % std::size(kTexts)]});
  }
  return ops;
}

// The big-endian form: each op's value written, then read back.
struct Be {
  using Reader = BeReader;
  static Bytes write(const std::vector<Op> &ops) {
    return beEncode([&](BeWriter &w) {
      for (const Op &op : ops) {
        switch (op.kind) {
        case 0:
          w.putByte(static_cast<uint8_t>(op.n));
          break;
        case 1:
          w.putInt64(op.n * 1234567);
          break;
        case 2:
          w.putUInt32(static_cast<uint32_t>(op.n));
          break;
        case 3:
          w.putChar(op.n < 0 ? U'\u20ac' : static_cast<char32_t>(op.n));
          break;
        case 4:
          w.putText(op.text);
          break;
        case 5:
          w.putBytes(op.text);
          break;
        case 6:
          w.putRaw(Bytes(static_cast<size_t>(std::max<int64_t>(op.n, 0)), 'r'));
          break;
        case 7:
          // An odd number writes the text that the reader will try to skip; an even one writes
          // "other", which stays unread when it does not match. Later reads then start at the
          // wrong place, which is acceptable because the test compares two readers and not values
          // with ops.
          w.putRaw(op.n % 2 ? op.text : "other");
          break;
        default:
          w.putListOf(op.text, [](BeWriter &w, char c) { w.putByte(static_cast<uint8_t>(c)); });
        }
      }
    });
  }
  // Logs the value, the exact bytes consumed and the number remaining for each op, so readers that
  // agree on values but differ in offset still give different logs.
  static std::string read(BeReader &r, const std::vector<Op> &ops) {
    std::string log;
    try {
      for (const Op &op : ops) {
        size_t start = r.offset();
        switch (op.kind) {
        case 0:
          log += std::to_string(r.getByte());
          break;
        case 1:
          log += std::to_string(r.getInt64());
          break;
        case 2:
          log += std::to_string(r.getUInt32());
          break;
        case 3:
          log += std::to_string(static_cast<uint32_t>(r.getChar()));
          break;
        case 4:
          log += r.getText();
          break;
        case 5:
          log += r.getBytes();
          break;
        case 6:
          // Raw bytes carry no length in the input, so the count has to come from the op, clamped
          // just as the writer clamps it.
          log += r.getRaw(static_cast<size_t>(std::max<int64_t>(op.n, 0)));
          break;
        case 7:
          log += r.skipIfNext(op.text) ? "skipped" : "kept";
          break;
        default:
          for (uint8_t b : r.getListOf([](BeReader &r) { return r.getByte(); }))
            log += static_cast<char>(b);
        }
        log += " [" + Bytes(r.consumedSince(start)) + "] " + std::to_string(r.remaining()) +
               (r.atEnd() ? " end\n" : "\n");
      }
    } catch (const DecodeError &e) {
      // The failure text ends the log without a newline. expectGrowingReadsAlike relies on that to
      // separate it from the completed reads before it.
      log += "failed: " + e.message + " at " + std::to_string(e.offset);
    }
    return log;
  }
};

// The little-endian form.
struct Le {
  using Reader = LeReader;
  static Bytes write(const std::vector<Op> &ops) {
    return leEncode([&](LeWriter &w) {
      for (const Op &op : ops) {
        switch (op.kind) {
        case 0:
          w.putByte(static_cast<uint8_t>(op.n));
          break;
        case 1:
          // The mask gives 0 to 3 for negative numbers as well (-1 becomes 3), so undamaged,
          // aligned input stays within the limit passed to getIndex.
          w.putIndex(static_cast<uint8_t>(op.n & 3));
          break;
        case 2:
          w.putInt64(op.n * 1234567);
          break;
        case 3:
          w.putChar(static_cast<char32_t>(op.n < 0 ? 0x1F600 : op.n));
          break;
        case 4:
          w.putMarker();
          break;
        case 5:
          w.putText(op.text);
          break;
        case 6:
          w.putBytes(op.text);
          break;
        case 7:
          w.putBytes(op.n % 2 ? op.text : "other");
          break;
        default:
          w.putBytes(Bytes(static_cast<size_t>(std::max<int64_t>(op.n, 0)), 's'));
        }
      }
    });
  }
  static std::string read(LeReader &r, const std::vector<Op> &ops) {
    std::string log;
    try {
      for (const Op &op : ops) {
        size_t start = r.offset();
        switch (op.kind) {
        case 0:
          log += std::to_string(r.getByte());
          break;
        case 1:
          log += std::to_string(r.getIndex(3));
          break;
        case 2:
          log += std::to_string(r.getInt64());
          break;
        case 3:
          log += std::to_string(static_cast<uint32_t>(r.getChar()));
          break;
        case 4:
          r.getMarker();
          break;
        case 5:
          log += r.getText();
          break;
        case 6:
          log += r.getBytes();
          break;
        case 7:
          // The comparison is against the encoded text, length included, so an empty text still
          // needs its eight zero bytes to match and cannot be skipped for free.
          log += r.skipIfNext(leEncode([&](LeWriter &w) { w.putBytes(op.text); })) ? "skipped"
                                                                                   : "kept";
          break;
        default: // the count, then the bytes passed over
          // Passes over the length prefix and the body separately. Both amounts come from the op,
          // so a damaged length changes nothing in how far this read moves.
          r.skip(8);
          r.skip(static_cast<size_t>(std::max<int64_t>(op.n, 0)));
        }
        log += " [" + Bytes(r.consumedSince(start)) + "] " + std::to_string(r.remaining()) + "\n";
      }
    } catch (const PeekException &e) {
      log += "failed: " + displayPeekException(e);
    }
    return log;
  }
};

// The input written into a buffer in random small steps on another thread,
// published after each; with `failAt`, the writer stops there and fails.
// Bytes not yet written hold a filler that differs from the input's.
template <class Form>
std::string readGrowing(const Bytes &input, const std::vector<Op> &ops, uint32_t seed,
                        std::optional<size_t> failAt = std::nullopt) {
  Bytes buf(input.size(), '\0');
  // The complement differs from the input in each position, so a reader that looked at an
  // unpublished byte would log something else instead of being right by luck. The buffer already
  // has its full size and never moves while the two threads share it.
  for (size_t i = 0; i < buf.size(); ++i)
    buf[i] = static_cast<char>(~input[i]);
  ReadyPrefix ready(buf.size());
  // Declared after the buffer and the published length, so it is destroyed, and thereby joined,
  // before either of them goes away, even when the reader stops early.
  std::jthread writer([&] {
    std::mt19937 g(seed);
    size_t end = failAt.value_or(input.size());
    for (size_t at = 0; at < end;) {
      // Steps are 0 to 23 bytes long. A zero step publishes the same position again, which the
      // reader must tolerate.
      size_t n = std::min<size_t>(end - at, g() % 24);
      std::memcpy(buf.data() + at, input.data() + at, n);
      at += n;
      // Publishing comes after the copy: once the position is announced, the reader may use all
      // bytes below it.
      ready.publish(at);
      if (g() % 4 == 0)
        std::this_thread::yield();
    }
    // Without this a reader waiting for a byte past the stop would never wake up.
    if (failAt)
      ready.fail();
  });
  typename Form::Reader r(buf, ready);
  return Form::read(r, ops);
}

template <class Form> void expectGrowingReadsAlike() {
  // The fixed seed keeps the operations and damaged inputs the same from run to run; how the two
  // threads interleave still varies.
  std::mt19937 g(17);
  for (int round = 0; round < 150; ++round) {
    std::vector<Op> ops = randomOps(g, 1 + g() % 30);
    Bytes valid = Form::write(ops);
    // Valid, cut short, damaged: the same log over the whole input and over
    // the growing one.
    std::vector<Bytes> inputs{valid, valid.substr(0, g() % (valid.size() + 1))};
    // Each damage step XORs a byte with 1 to 255, never zero, so it does change that byte. The
    // check for emptiness comes first because an op list may encode to nothing, and the position
    // is a remainder by the size.
    for (int k = 0; k < 4; ++k) {
      Bytes d = valid;
      for (int flips = 1 + static_cast<int>(g() % 3); flips > 0 && !d.empty(); --flips)
        d[g() % d.size()] ^= static_cast<char>(1 + g() % 255);
      inputs.push_back(d);
    }
    for (const Bytes &input : inputs) {
      typename Form::Reader whole(input);
      std::string want = Form::read(whole, ops);
      ASSERT_EQ(readGrowing<Form>(input, ops, g()), want) << round;
      // A writer that fails: the same reads up to where one needs an
      // unpublished byte, which fails.
      size_t failAt = input.empty() ? 0 : g() % input.size();
      std::string got = readGrowing<Form>(input, ops, g(), failAt);
      // The logs can be equal although the writer failed, when decoding stopped before the
      // unpublished part. Otherwise the completed reads must match and the difference must be a
      // failure.
      if (got != want) {
        // When the very first read failed there is no newline: npos plus one wraps to 0, so the
        // whole log counts as the failure and the prefix compared is empty.
        size_t line = got.rfind('\n') + 1;
        ASSERT_EQ(got.substr(0, line), want.substr(0, line)) << round;
        EXPECT_TRUE(got.substr(line).starts_with("failed")) << got.substr(line);
      }
    }
  }
}

TEST(ReadyPrefixReader, BigEndianReadsAlike) { expectGrowingReadsAlike<Be>(); }
TEST(ReadyPrefixReader, LittleEndianReadsAlike) { expectGrowingReadsAlike<Le>(); }

TEST(ReadyPrefixReader, WaitingEndsWithTheWriter) {
  ReadyPrefix ready(10);
  // Asking for nothing returns at once, before anything has been published.
  EXPECT_EQ(ready.waitFor(0), 0u);
  ready.publish(4);
  // The result is how much is published, not how much was asked for, so a caller may get more than
  // it needs.
  EXPECT_EQ(ready.waitFor(3), 4u);
  std::jthread writer([&] { ready.publish(10); });
  EXPECT_EQ(ready.waitFor(99), 10u); // beyond the end: the whole input
  ReadyPrefix failing(10);
  std::jthread stopper([&] { failing.fail(); });
  // After a failure the wait returns the published amount, here 0. A result below the request is
  // how a reader learns that the byte will not come.
  EXPECT_EQ(failing.waitFor(5), 0u);
}

} // namespace
} // namespace gvm
