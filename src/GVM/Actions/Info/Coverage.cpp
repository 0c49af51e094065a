// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Coverage.hpp"

#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"

#include <algorithm>
#include <map>

namespace gvm {

// Turns a selection of file records into rows of copy count, record count and share. showCoverage
// takes the selection from the state's file map and hands it to coverageOfRecords, which builds a
// histogram and sorts the rows with this comparison. The pointers passed between these steps are
// not owned, so the map must stay unchanged until the rows are built.
std::weak_ordering compareCoverageRows(const CoverageRow &a, const CoverageRow &b) {
  if (auto c = a.copies <=> b.copies; c != 0)
    return c;
  if (auto c = a.files <=> b.files; c != 0)
    return c;
  if (a.percentage < b.percentage)
    return std::weak_ordering::less;
  if (a.percentage == b.percentage)
    return std::weak_ordering::equivalent;
  return std::weak_ordering::greater;
}

void showsCoverageRow(std::string &out, const CoverageRow &r) {
  out += '(';
  showsInt(out, r.copies);
  out += ',';
  showsInt(out, r.files);
  out += ',';
  showsFloat(out, 0, r.percentage);
  out += ')';
}

std::string showCoverageRow(const CoverageRow &r) {
  std::string out;
  showsCoverageRow(out, r);
  return out;
}

std::vector<const FileData *> allFileRecords(const FileMap &files) {
  std::vector<const FileData *> out;
  out.reserve(files.size());
  files.forEach([&](FidIndex, const FileData &fd) { out.push_back(&fd); });
  return out;
}

std::vector<CoverageRow> coverageOfRecords(std::span<const FileData *const> records) {
  std::map<int64_t, int64_t> histogram; // copies -> records
  // Counts sightings, not distinct storages; records with 0, 2 and 2 sightings give the histogram
  // {0: 1, 2: 2}.
  for (const FileData *fd : records)
    ++histogram[static_cast<int64_t>(fd->_fd_seen.size())];

  // Each step rounded to single precision: the printed shares depend on it.
  const float total = static_cast<float>(records.size());
  std::vector<CoverageRow> rows;
  rows.reserve(histogram.size());
  // An empty selection leaves the histogram empty, so the division by a zero total is never
  // reached. With three records, one of them without copies, that row's share is 1 * 100 / 3,
  // about 33.33.
  for (const auto &[copies, files] : histogram) {
    float scaled = static_cast<float>(files) * 100.0f;
    rows.push_back(CoverageRow{copies, files, scaled / total});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CoverageRow &a, const CoverageRow &b) {
    return compareCoverageRows(a, b) < 0;
  });
  return rows;
}

std::vector<CoverageRow> showCoverage(const ActionContext &ctx, const CoverageSelection &select) {
  std::vector<const FileData *> records = select(kd_files(ctx.state()._st_knowledge.get()));
  return coverageOfRecords(records);
}

} // namespace gvm
