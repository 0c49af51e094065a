// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Locations.hpp"

#include "GVM/Knowledge/Accessors.hpp"

namespace gvm {

std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &data) {
  std::vector<Text> out;
  for (const Sighting &s : data._fd_seen) {
    auto it = roots.find(std::string_view(s.sid));
    if (it == roots.end())
      continue;
    // Stored paths are the Texts the scan recorded, so their bytes are the
    // text itself (names that were not UTF-8 included).
    const Text path = s.path.str();
    for (const Text &root : it->second)
      out.push_back(joinPosixPath(root, path));
  }
  return out;
}

std::optional<std::string> failedLookFor(const EnvironmentRoots &roots, const FileData &data) {
  for (const Sighting &s : data._fd_seen)
    if (auto it = roots.failedLooks.find(std::string_view(s.sid)); it != roots.failedLooks.end())
      return "the look for its copies failed: " + it->second;
  return std::nullopt;
}

std::vector<Text> fileSightings(ActionContext &ctx, FidIndex i) {
  EnvironmentRoots roots = showEnvironment(ctx);
  return fileLocations(roots, fileDataOf(ctx.state()._st_knowledge.get(), i));
}

} // namespace gvm
