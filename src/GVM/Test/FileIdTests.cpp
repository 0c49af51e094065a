// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/FileIdTests.hpp"

#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/Fold.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Show.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

// Everything here is derived from a plain integer: an identity, then a sighting of it, then a
// registry and known data filled with `n` of them. The same `n` therefore gives the same data on
// each run. The tests compare nothing and report success once the work is done; the known-data
// benchmark also writes out the length of the printed result, which it counts piece by piece.
FileId testFileId(int64_t i) { return FileId{i, sha1ShortStrict(std::to_string(i))}; }

TestResult testFidShow() {
  std::string text;
  for (int64_t i = 1; i <= 10000; ++i)
    showsPrecFileId(text, 0, testFileId(i));
  std::string quoted;
  showsText(quoted, text);
  return {};
}

// `state` is taken by value, so the insertions work on this function's own object and the caller's
// variable is not the one edited.
TestResult testFidInsertionsFrom(GVMState state,
                                 const std::function<Text(const GVMState &)> &show) {
  for (int64_t i = 1; i <= 10000; ++i) {
    const FileId f = testFileId(i);
    (void)showFileId(f);
    OpEnv &env = state._st_opEnv.edit();
    env._openv_fid = f;
    insertFileId(env._openv_fids, f);
  }
  (void)show(state);
  return {};
}

FileSeen knownDataFact(int64_t i) {
  const std::string d = std::to_string(i);
  // Nine letters after at least one digit always make 10 characters or more: 7 gives "7abcdefghi",
  // 1000000 gives "1000000abc". For numbers of up to 10 digits no digit is cut off, so each file
  // lands in a storage of its own.
  return FileSeen{0, testFileId(i), takeChars(d + "abcdefghi", 10), "/some/path/" + d};
}

std::pair<FidStore, KnownData> buildKnownData(int64_t n) {
  FidStore fids;
  KnownData kd;
  for (int64_t i = 1; i <= n; ++i) {
    const FileSeen fact = knownDataFact(i);
    // The identity is registered first, so the registry handed to the fold already holds the file
    // the fact speaks of.
    insertFileId(fids, fact.fact_file);
    learnKnownData(fids, Fact(fact), kd);
  }
  // Without the moves, building the pair would copy both structures.
  return {std::move(fids), std::move(kd)};
}

namespace {

// Characters of printed pieces, each piece dropped once counted.
class PrintedLength {
public:
  template <class F> void piece(F &&print) {
    // The buffer is reused from piece to piece, so what is held at a time is one entry and not the
    // whole text.
    print(buf_);
    total_ += charCount(buf_);
    buf_.clear();
  }
  void text(std::string_view s) { total_ += charCount(s); }
  void add(int64_t chars) { total_ += chars; }
  // "fromList [" e "," e ... "]", each entry "(" key "," value ")" printed
  // by entry(buf) as a whole.
  template <class ForEach> void map(ForEach &&forEach) {
    // Two entries of 5 characters count as 10 for the opening, 5 + 1 + 5 for the entries and their
    // comma, and 1 for the bracket: 22. A map without entries counts 11.
    text("fromList [");
    bool first = true;
    forEach([&](auto &&printEntry) {
      if (!first)
        text(",");
      first = false;
      piece(printEntry);
    });
    text("]");
  }
  int64_t total() const { return total_; }

private:
  std::string buf_;
  int64_t total_ = 0;
};

} // namespace

// Field names and punctuation are spelled out as literals, so a field added to either structure
// needs its own piece here or the count falls short of the printed pair.
int64_t printedPairLength(const FidStore &fids, const KnownData &kd) {
  PrintedLength n;
  n.text("(FidStore {_fs_by_short = ");
  n.map([&](auto &&each) {
    for (const auto &[key, i] : fids._fs_by_short.ascending())
      each([&](std::string &o) {
        o += '(';
        showsBytes(o, key);
        o += ',';
        showsInt(o, 0, i);
        o += ')';
      });
  });
  n.text(", _fs_idx = ");
  n.map([&](auto &&each) {
    fids._fs_idx.forEachAscending([&](FidIndex i, const FileId &f) {
      each([&](std::string &o) {
        o += '(';
        showsInt(o, 0, i);
        o += ',';
        showsPrecFileId(o, 0, f);
        o += ')';
      });
    });
  });
  n.text(", _fs_size = ");
  n.piece([&](std::string &o) { showsInt(o, 0, fids._fs_size); });
  n.text("},KnownData {_kd_files = ");
  n.map([&](auto &&each) {
    kd._kd_files.forEach([&](FidIndex i, const FileData &fd) {
      each([&](std::string &o) {
        o += '(';
        showsInt(o, 0, i);
        o += ',';
        showsValue(o, 0, fd);
        o += ')';
      });
    });
  });
  n.text(", _kd_storages = ");
  n.map([&](auto &&each) {
    for (const auto &[storage, sightings] : kd._kd_storages)
      each([&](std::string &o) {
        o += '(';
        showsText(o, storage);
        o += ',';
        // A storage's value is a list, so its sightings are printed together as part of that
        // storage's single entry.
        showsList(o, sightings, [](std::string &p, const StorageSighting &s) {
          p += '(';
          showsText(p, s.first);
          p += ',';
          showsText(p, s.second);
          p += ')';
        });
        o += ')';
      });
  });
  n.text(", _kd_contents = ");
  n.map([&](auto &&each) {
    for (const auto &[storage, tree] : kd._kd_contents)
      each([&](std::string &o) {
        o += '(';
        showsText(o, storage);
        o += ',';
        showStoryTree(o, 0, tree, [](std::string &p, int prec, FidIndex i) { showsInt(p, prec, i); });
        o += ')';
      });
  });
  n.text(", _kd_priorities = ");
  // Few entries: the known data's own printer on them alone, less what it
  // prints of the other (empty) fields; "fromList []" is 11 characters.
  KnownData priorities;
  priorities._kd_priorities = kd._kd_priorities;
  // The subtraction also removes the empty priorities map, so its 11 characters are added back. If
  // the map prints as 30 characters, the difference is 19 and the sum is 30 again; with no
  // priorities it is 0 + 11.
  n.add(charCount(showKnownData(priorities)) - charCount(showKnownData(KnownData{})) + 11);
  n.text("})");
  return n.total();
}

Test benchKnownData(int64_t n) {
  return {"Generating known data for " + showNumberGrouped(n) + " files ",
          [n](const TestSink &err) -> TestResult {
            const auto [fids, kd] = buildKnownData(n);
            // The length goes to the `err` sink and not into the verdict, which is success
            // whatever the number is.
            err(std::to_string(printedPairLength(fids, kd)));
            return {};
          }};
}

} // namespace gvm
