// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Encoding.hpp"

#include "GVM/Op/OpTestUtil.hpp"
#include "GVM/Op/Show.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::testing;

// Puts the records back to back, with no count and no separator between them, so the reader has to
// find each end from the record itself.
std::string encode(const std::vector<Op> &ops) {
  return beEncode([&](BeWriter &w) {
    for (const Op &o : ops)
      putOp(w, o);
  });
}

// Every record of `bytes`, read back to back.
std::vector<Op> decodeAll(std::string_view bytes) {
  // Reads until the input ends. A failed read is reported as a test failure, yet the operations
  // read before it are still returned, so a caller's comparison then fails as well.
  std::vector<Op> out;
  auto r = runBe(bytes, [&](BeReader &r) {
    while (!r.atEnd())
      out.push_back(getOp(r));
    // The callback has to give a value for the result to hold; the operations themselves went into
    // the vector.
    return 0;
  });
  EXPECT_TRUE(r) << r.error().message;
  return out;
}

// What one read gave: either the operation or the error text, with the number of bytes used. After
// a failure the operation is empty.
struct Decoded {
  std::optional<Op> op;
  std::string error;
  size_t consumed = 0;
};

// Reads a single record and leaves the bytes after it alone, so a test can check where the record
// ended.
Decoded decodeOne(std::string_view bytes) {
  Decoded d;
  auto r = runBe(bytes, [&](BeReader &r) {
    Op o = getOp(r);
    // Taken inside the callback, right after the record, while the reader is at hand.
    d.consumed = r.offset();
    return o;
  });
  if (r)
    d.op = *r;
  else
    d.error = r.error().message;
  return d;
}

// Fixes the bytes of a small session: the body first, since the header carries its length, and
// then both read back as one stream.
TEST(OpEncoding, SessionHeaderAndBodyGolden) {
  // The two tags show both forms. "picture" takes two bytes, a tag and a code, while the other is
  // spelled out. Its count is 4 though it fills 5 bytes, because texts are counted in characters
  // and the accented letter takes two bytes.
  std::string body = encode({op::WithTag{"picture"}, op::WithTag{"caf\xC3\xA9"},
                             op::RetailPath{3, "b.jpg"}, op::WithPriority{Priority::numbered(5)},
                             op::EndSession{}});
  EXPECT_EQ(hexOf(body), "5F 70 "
                         "74 00 00 00 00 00 00 00 04 63 61 66 C3 A9 "
                         "70 03 00 00 00 00 00 00 00 05 62 2E 6A 70 67 "
                         "72 70 00 00 00 00 00 00 00 05 "
                         "45");
  // The records take 2, 14, 15, 10 and 1 bytes, 42 in all.
  ASSERT_EQ(body.size(), 42u);
  std::string header =
      encode({op::StartSession{SessionVersion::V0_1, "ab", "cd", 1500000000,
                               static_cast<int64_t>(body.size())}});
  // The last eight bytes hold the body length, 42 or 2A in hex. Numbers are written with the high
  // byte first, as the time shows: 1500000000 is 59 68 2F 00 after four zero bytes.
  EXPECT_EQ(hexOf(header), "53 3A 00 00 00 00 00 00 00 02 61 62 00 00 00 00 00 00 00 02 63 64 "
                           "00 00 00 00 59 68 2F 00 00 00 00 00 00 00 00 2A");
  // One header and five body records give six operations, so index 2 is the second record of the
  // body.
  auto ops = decodeAll(header + body);
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[0], (Op{op::StartSession{SessionVersion::V0_1, "ab", "cd", 1500000000, 42}}));
  EXPECT_EQ(ops[2], (Op{op::WithTag{"caf\xC3\xA9"}}));
}

// Pins the exact bytes of single records, above all where the writer changes form. A file size up
// to 4294967295 goes into four bytes after tag 69, making a record of 25 bytes; one more, or a
// negative size, takes tag 6A and eight bytes, making 29.
TEST(OpEncoding, RecordBytes) {
  const FileId f5 = fidOf(5, 0);
  // Short codes are matched exactly and separately for tags and properties: "picture" has one as a
  // tag but is spelled out as a property name, "exif:DateTime" is the other way round, and
  // "Picture" with a capital is spelled out. The text made of 12 bytes has the count 4, as its
  // characters take 3, 4, 2 and 3 bytes.
  struct Case {
    Op op;
    std::string hex;
  } cases[] = {
      {op::Nop{}, ""},
      {op::WithTag{""}, "74 00 00 00 00 00 00 00 00"},
      {op::WithTag{"email"}, "5F 6D"},
      {op::WithTag{"Picture"}, "74 00 00 00 00 00 00 00 07 50 69 63 74 75 72 65"},
      {op::WithTag{"exif:DateTime"}, "74 00 00 00 00 00 00 00 0D 65 78 69 66 3A 44 61 74 65 54 69 6D 65"},
      {op::WithProperty{"exif:DateTime", "v"}, "5E 44 00 00 00 00 00 00 00 01 76"},
      {op::WithProperty{"exif:dateTime", ""},
       "61 00 00 00 00 00 00 00 0D 65 78 69 66 3A 64 61 74 65 54 69 6D 65 00 00 00 00 00 00 00 00"},
      {op::WithProperty{"picture", "v"},
       "61 00 00 00 00 00 00 00 07 70 69 63 74 75 72 65 00 00 00 00 00 00 00 01 76"},
      {op::RetailPath{0, ""}, "70 00 00 00 00 00 00 00 00 00"},
      {op::RetailPath{255, ""}, "70 FF 00 00 00 00 00 00 00 00"},
      {op::PatchPath{2, 5, ""}, "50 02 05 00 00 00 00 00 00 00 00"},
      {op::WithPriority{Priority::numbered(-1)}, "72 70 FF FF FF FF FF FF FF FF"},
      {op::WithPriority{Priority::skip()}, "72 30"},
      {op::WithPriority{Priority::defaultPriority()}, "72 61"},
      {op::WithPriority{Priority::asManyAsPossible()}, "72 7A"},
      {op::WithFid{f5}, "69 00 00 00 05 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
      {op::WithFid{fidOf(4294967295, 0)},
       "69 FF FF FF FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
      {op::WithFid{fidOf(int64_t(1) << 32, 0)},
       "6A 00 00 00 01 00 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
      {op::WithFid{fidOf(-1, 0)},
       "6A FF FF FF FF FF FF FF FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
      {op::WithKnownFid{Bytes("\xAB", 1)}, "49 00 00 00 00 00 00 00 01 AB"},
      {op::StartSession{SessionVersion::V0, "", "", 0, 0},
       "53 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00"},
      {op::WithTag{"\xED\xB2\x80\xF4\x8F\xBF\xBF\xDF\xBF\xE0\xA0\x80"},
       "74 00 00 00 00 00 00 00 04 ED B2 80 F4 8F BF BF DF BF E0 A0 80"},
      {op::EndSession{}, "45"},
      {op::BackupPath{}, "62"},
      {op::MarkPath{}, "52"},
      {op::Seen{}, "31"},
      {op::Mark{}, "6D"},
      {op::SeenMark{}, "4D"},
      {op::Missing{}, "30"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hexOf(encode({c.op})), c.hex) << showOp(c.op);
}

// Writes a list and reads it back, with values at the edges: the smallest and largest 64-bit
// numbers, path counts of 0 and 255, empty texts, and file sizes on both sides of the four-byte
// limit.
TEST(OpEncoding, EveryOperationReadsBackEqual) {
  const std::vector<Op> ops = {
      op::StartSession{SessionVersion::V0_1, "sess", "env\xC3\xA9", -7, 1234},
      op::StartSession{SessionVersion::V0, "", "", INT64_MIN, INT64_MAX},
      op::EndSession{},
      op::AddEnvironmentLabel{"e", "label"},
      op::AddStorageLabel{"s", "\xF4\x8F\xBF\xBF"},
      op::WithStorage{"s", "/mnt/x y"},
      op::WithTag{"picture"},
      op::WithTag{"email"},
      op::WithTag{"-"},
      op::WithTag{"pictures"},
      op::WithPriority{Priority::numbered(INT64_MIN)},
      op::WithPriority{Priority::defaultPriority()},
      op::WithProperty{"exif:DateTime", "2020:01:01 10:00:00"},
      op::WithProperty{"k", ""},
      op::RetailPath{255, "a/\xED\xA0\x80"},
      op::PatchPath{0, 255, "x"},
      op::BackupPath{},
      op::WithFid{fidOf(0, 7)},
      op::WithFid{fidOf(4294967295, 7)},
      op::WithFid{fidOf(int64_t(5) << 40, 7)},
      op::WithFid{fidOf(INT64_MIN, 7)},
      op::WithKnownFid{Bytes()},
      op::WithKnownFid{Bytes(20, '\xFF')},
      op::MarkPath{},
      op::Seen{},
      op::Mark{},
      op::SeenMark{},
      op::Missing{},
  };
  // The whole lists are compared, so a record that read too few or too many bytes would also show
  // up in those after it.
  EXPECT_EQ(decodeAll(encode(ops)), ops);
  // Nop has no record: a body with it is the body without it.
  std::vector<Op> withNop = ops;
  // Placed in the middle, so that stray bytes would land between two other records.
  withNop.insert(withNop.begin() + 3, op::Nop{});
  EXPECT_EQ(encode(withNop), encode(ops));
}

// Covers input that is valid for the reader in forms the writer does not choose, such as "picture"
// spelled out in 16 bytes instead of 2, along with some ordinary records. An unlisted short code
// does not fail but reads as "-". Codes are looked up apart: 70 means "picture" after 5F, yet
// gives "-" after 5E.
TEST(OpEncoding, ReaderAcceptsWhatTheWriterNeverWrites) {
  struct Case {
    std::string hex;
    Op op;
    // Counted in bytes even where the record counts characters. The first case has one tag byte,
    // eight count bytes and two characters in three bytes, 12 in all. In "5F C3 A9" the code is
    // one character of two bytes, so 3 are used, and "45 31" stops after the first byte.
    size_t consumed;
  } cases[] = {
      {"74 00 00 00 00 00 00 00 02 C3 A9 41", op::WithTag{"\xC3\xA9" "A"}, 12},
      {"70 FF 00 00 00 00 00 00 00 00", op::RetailPath{255, ""}, 10},
      {"50 03 01 00 00 00 00 00 00 00 01 73", op::PatchPath{3, 1, "s"}, 12},
      {"5F 70", op::WithTag{"picture"}, 2},
      {"5F 50", op::WithTag{"-"}, 2},
      {"5F C3 A9", op::WithTag{"-"}, 3},
      {"5E 44 00 00 00 00 00 00 00 01 76", op::WithProperty{"exif:DateTime", "v"}, 11},
      {"5E 70 00 00 00 00 00 00 00 01 76", op::WithProperty{"-", "v"}, 11},
      {"74 00 00 00 00 00 00 00 07 70 69 63 74 75 72 65", op::WithTag{"picture"}, 16},
      {"49 00 00 00 00 00 00 00 00", op::WithKnownFid{Bytes()}, 9},
      {"49 00 00 00 00 00 00 00 15 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15",
       op::WithKnownFid{unhex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15")}, 30},
      {"69 FF FF FF FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13",
       op::WithFid{fidOf(4294967295, 0)}, 25},
      {"53 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 01",
       op::StartSession{SessionVersion::V0, "", "", 0, 1}, 34},
      // An over-long 't' is still 't'; C0 80 is U+0000 and ED A0 80 U+D800.
      {"C1 B4 00 00 00 00 00 00 00 02 C0 80 ED A0 80", op::WithTag{std::string("\0", 1) + "\xED\xA0\x80"},
       15},
      {"74 00 00 00 00 00 00 00 01 F4 8F BF BF", op::WithTag{"\xF4\x8F\xBF\xBF"}, 13},
      {"45 31", op::EndSession{}, 1},
  };
  for (const auto &c : cases) {
    auto d = decodeOne(unhex(c.hex));
    // Stops here when nothing was read, because the next line takes the operation out of the
    // optional.
    ASSERT_TRUE(d.op) << c.hex << ": " << d.error;
    EXPECT_EQ(*d.op, c.op) << c.hex << " read as " << showOp(*d.op);
    EXPECT_EQ(d.consumed, c.consumed) << c.hex;
  }
}

// Pins the message and the place of each failure. A number that is cut short fails where it
// starts, whereas a text, a character or a digest that is cut short fails at the end of the input.
TEST(OpEncoding, DecodeFailures) {
  struct Case {
    std::string hex;
    std::string message;
    // For "69 00 00" this is 1, just past the tag, because the four-byte size is incomplete. With
    // a full size and 19 of the 20 digest bytes it is 1 + 4 + 19 = 24. A count of five with two
    // characters present gives 1 + 8 + 2 = 11. A bad code point is reported after its bytes: F4 90
    // 80 80 would be 110000 hex, past the last valid 10FFFF, and ends at 13.
    int64_t offset;
  } cases[] = {
      {"", "not enough bytes", 0},
      {"74", "not enough bytes", 1},
      {"69 00 00 00 05 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12",
       "not enough bytes", 24},
      // A cut size fails where the size starts.
      {"69 00 00", "not enough bytes", 1},
      {"74 FF FF FF FF FF FF FF FF 61 62", "not enough bytes", 11},
      {"74 00 00 00 00 00 00 00 05 61 62", "not enough bytes", 11},
      {"49 FF FF FF FF FF FF FF FF 61", "not enough bytes", 10},
      {"49 00 00 00 00 00 00 00 03 61", "not enough bytes", 10},
      {"74 00 00 00 00 00 00 00 01 C3", "not enough bytes", 10},
      {"F8 80 80 80", "Not a valid Unicode code point!", 4},
      {"74 00 00 00 00 00 00 00 01 F4 90 80 80", "Not a valid Unicode code point!", 13},
      {"53 31", "Error unserializing SessionVersion: unknown version: 49", 2},
      {"72 70 00 00", "not enough bytes", 2},
      {"6A 00 00 00 01", "not enough bytes", 1},
  };
  for (const auto &c : cases) {
    auto r = runBe(unhex(c.hex), [](BeReader &r) { return getOp(r); });
    // The error may only be looked at once the result is known to be a failure.
    ASSERT_FALSE(r) << c.hex;
    EXPECT_EQ(r.error().message, c.message) << c.hex;
    if (c.offset >= 0) {
      EXPECT_EQ(r.error().offset, c.offset) << c.hex;
    }
  }
}

// An unknown tag is a broken invariant, not a decode failure: it passes by
// runBe's handling.
TEST(OpEncoding, UnknownTagIsFatal) {
  // The code in the message is that of a character, not of a byte: C3 A9 is read as one character,
  // number 233. In "54 00" the byte after the unknown tag plays no part.
  struct Case {
    std::string hex;
    std::string message;
  } cases[] = {
      {"78", "Wrong tag: (code 120)"}, {"4E", "Wrong tag: (code 78)"},
      {"75", "Wrong tag: (code 117)"}, {"54 00", "Wrong tag: (code 84)"},
      {"C3 A9", "Wrong tag: (code 233)"},
      // A character that names no priority stops the priority reader.
      {"72 78", "src/GVM:(202,5)-(206,36): Non-exhaustive patterns in case"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fatalMessage([&] { (void)runBe(unhex(c.hex), [](BeReader &r) { return getOp(r); }); }),
              c.message);
}

// The path counts are written as one byte, so they must lie between 0 and 255; 255 itself passes
// in the tests above, while 256 and -1 stop the writer.
TEST(OpEncoding, WriterRefusesWhatARecordCannotCarry) {
  EXPECT_EQ(fatalMessage([] { encode({op::RetailPath{256, "x"}}); }),
            "RetailPath count does not fit one byte: 256");
  EXPECT_EQ(fatalMessage([] { encode({op::PatchPath{0, -1, "x"}}); }),
            "PatchPath count does not fit one byte: -1");
  // The digest "abc" has 3 bytes and is shown in hex as 616263. A digest is written without a
  // length, so one of another size would shift everything after it.
  EXPECT_EQ(fatalMessage([] { encode({op::WithFid{FileId{int64_t(1) << 33, "abc"}}}); }),
            "WithFid: the digest of FileId(8589934592, \"616263\") is not 20 bytes long");
}

TEST(OpEncoding, DecodingIntoAReusedOperation) {
  // Two records of the same kind come in a row, first a long text and then a short one; two
  // properties at the end also follow each other, one with a short code and one spelled out.
  // Leftovers of the earlier value would show in the later one.
  std::string bytes = encode({op::RetailPath{3, "a long path component of some length"},
                              op::RetailPath{1, "b"}, op::WithTag{"x"}, op::Seen{},
                              op::WithProperty{"exif:DateTime", "d"}, op::WithProperty{"k", "v"}});
  std::vector<Op> got;
  // Declared outside the loop on purpose: each read finds the value of the one before.
  Op o;
  auto r = runBe(bytes, [&](BeReader &r) {
    while (!r.atEnd()) {
      getOpInto(r, o);
      // Stores a copy, since the next read overwrites the operation.
      got.push_back(o);
    }
    return 0;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, decodeAll(bytes));
  // The texts are also checked against literals, so the test does not rest on the two readers
  // agreeing alone.
  EXPECT_EQ(got[1], (Op{op::RetailPath{1, "b"}}));
  EXPECT_EQ(got[5], (Op{op::WithProperty{"k", "v"}}));
}

// Kinds alternate and come back with shorter texts and other fields: each
// record read by the decoder equals the one getOp reads, and a failure
// leaves the decoder usable.
TEST(OpEncoding, DecoderKeepsOneOperationOfEachKind) {
  std::string bytes = encode(
      {op::StartSession{SessionVersion::V0_1, "a session id beyond inline size", "env", 5, 9},
       op::WithStorage{"a storage id beyond inline size", "/mnt/a root beyond inline size"},
       op::RetailPath{3, "a long path component of some length"}, op::WithFid{fidOf(7, 1)},
       op::Seen{}, op::PatchPath{4, 2, "a patch text beyond inline size"},
       op::WithProperty{"exif:DateTime", "a value beyond inline size"}, op::WithTag{"picture"},
       op::RetailPath{1, "b"}, op::WithFid{fidOf(8, 2)}, op::PatchPath{0, 1, ""},
       op::WithProperty{"k", "v"}, op::WithTag{"t"}, op::WithKnownFid{Bytes(3, 'x')},
       op::WithKnownFid{Bytes(1, 'y')}, op::StartSession{SessionVersion::V0, "", "", 0, 0},
       op::WithStorage{"s", ""}, op::AddStorageLabel{"s", "l"}, op::AddEnvironmentLabel{"e", "m"},
       op::WithPriority{Priority::numbered(3)}, op::WithPriority{Priority::skip()}, op::MarkPath{},
       op::Mark{}, op::SeenMark{}, op::Missing{}, op::BackupPath{}, op::EndSession{}});
  // The second form of an identity (int64 size) after the first.
  bytes += unhex("6A 00 00 00 00 00 00 00 09 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
  // The expected list comes from getOp, which gives a new operation for each record.
  std::vector<Op> want = decodeAll(bytes);
  // The 27 operations above and the identity added by hand. A short count here would mean that
  // reading stopped early and the comparison below proved little.
  ASSERT_EQ(want.size(), 28u);
  // One decoder serves both rounds, the failures and the last read, so each of them starts with
  // whatever the previous one left.
  OpDecoder decoder;
  // In the second round even the first record of each kind meets a value kept from the first
  // round.
  for (int round = 0; round < 2; ++round) {
    std::vector<Op> got;
    auto r = runBe(bytes, [&](BeReader &r) {
      while (!r.atEnd())
        got.push_back(decoder.next(r));
      return 0;
    });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(got, want);
  }
  // Both inputs break off in the middle of a record: a text with two of its five characters, and
  // an identity with two of its twenty digest bytes.
  for (const char *hex : {"74 00 00 00 00 00 00 00 05 61 62", "69 00 00 00 05 00 01"}) {
    auto failed = runBe(unhex(hex), [&](BeReader &r) { return decoder.next(r); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "not enough bytes");
  }
  // Reads only the first record and leaves the rest of the bytes, which is not a failure.
  auto again = runBe(bytes, [&](BeReader &r) { return decoder.next(r); });
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, want[0]);
}

// Random bytes never crash the reader: each call ends in an operation, a
// decode failure or the wrong-tag stop.
TEST(OpEncoding, DamagedInputNeverCrashes) {
  // A fixed seed makes each run produce the same inputs, so a failure can be repeated.
  uint64_t seed = 12345;
  auto next = [&] {
    // The product wraps around at 64 bits, which is well defined for unsigned numbers.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the top byte, because the low bits of such a generator repeat after short cycles.
    return static_cast<uint8_t>(seed >> 56);
  };
  const char tags[] = "01EILMPRS^_abijlmprst";
  for (int round = 0; round < 2000; ++round) {
    // The first byte comes from a list holding the tags seen in RecordBytes, so that reading gets
    // past the tag. The size of the array includes the closing zero byte, hence the minus 1.
    std::string bytes(1, tags[next() % (sizeof tags - 1)]);
    size_t n = next() % 40;
    // Adds 0 to 39 bytes. About four in five (200 of 256) are small, from 0 to 3; the others can
    // have any value.
    for (size_t k = 0; k < n; ++k)
      bytes += static_cast<char>(next() < 200 ? next() % 4 : next());
    // A decode failure comes back in the result, which is dropped. Only FatalError is caught, so
    // any other exception still fails the test.
    try {
      (void)runBe(bytes, [](BeReader &r) {
        while (!r.atEnd())
          (void)getOp(r);
        return 0;
      });
    } catch (const FatalError &) {
    }
  }
}

} // namespace
} // namespace gvm
