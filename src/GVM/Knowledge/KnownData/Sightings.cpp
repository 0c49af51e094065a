// SPDX-License-Identifier: GPL-3.0-or-later
// The storage paths an environment saw, from the known data's sightings.
#include "GVM/Knowledge/KnownData.hpp"

namespace gvm {

std::map<Text, std::vector<Text>, std::less<>>
storagePathsFrom(std::string_view env,
                 const std::map<Text, StorageSightings, std::less<>> &sightings) {
  std::map<Text, std::vector<Text>, std::less<>> out;
  for (const auto &[sid, list] : sightings) {
    std::vector<Text> &paths = out[sid];
    for (const auto &[e, p] : list)
      if (e == env)
        paths.push_back(p);
  }
  return out;
}

} // namespace gvm
