// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The coverage report: for each number of copies, how many of the selected
// contents have exactly that many, and their share of the selection.
//
// A content's copies are the places where it currently lies (`_fd_seen`):
// two paths on one storage are two copies, a content whose copies were all
// marked missing has none. The report reads the state only and prints
// nothing.

#include "GVM/GVMMonad.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/FileMap.hpp"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gvm {

struct CoverageRow {
  int64_t copies = 0;
  int64_t files = 0;      // selected records with exactly `copies` copies
  float percentage = 0.f; // files * 100 / selected records, in single precision
  bool operator==(const CoverageRow &) const = default;
};

// By copies, then files, then percentage (a percentage neither below nor
// equal to the other counts as greater).
std::weak_ordering compareCoverageRows(const CoverageRow &a, const CoverageRow &b);

// "(copies,files,percentage)", the percentage in its shortest form
// ("(0,1,33.333332)", "(3,1,5.0e-2)").
void showsCoverageRow(std::string &out, const CoverageRow &r);
std::string showCoverageRow(const CoverageRow &r);

// The records a report is about, chosen from the known data's file map. A
// record may be chosen more than once; every choice counts. The pointers
// point into the map or at emptyFileData().
using CoverageSelection = std::function<std::vector<const FileData *>(const FileMap &)>;

// Every record of the map, in ascending file-index order.
std::vector<const FileData *> allFileRecords(const FileMap &files);

// The rows of the selection, one per number of copies that occurs, in
// ascending order of copies; none for an empty selection.
std::vector<CoverageRow> coverageOfRecords(std::span<const FileData *const> records);

// The rows of the records `select` picks from the state's known data.
// REQUIRES: a knowledge with known data (a missing one is a fatal stop).
std::vector<CoverageRow> showCoverage(const ActionContext &ctx, const CoverageSelection &select);

// showCoverage over the record of each item's file index, in item order;
// an item without an index (lookup gives nothing), or whose index has no
// record, counts as a content with no copy.
template <class Item, class Lookup>
std::vector<CoverageRow> showCoverageOf(const ActionContext &ctx, Lookup &&lookup,
                                        std::span<const Item> items) {
  return showCoverage(ctx, [&](const FileMap &files) {
    std::vector<const FileData *> out;
    out.reserve(items.size());
    for (const Item &item : items) {
      std::optional<FidIndex> i = lookup(item);
      const FileData *fd = i ? files.find(*i) : nullptr;
      out.push_back(fd ? fd : &emptyFileData());
    }
    return out;
  });
}

} // namespace gvm
