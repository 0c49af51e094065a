// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/EnvironmentId.hpp"

namespace gvm {

Text loadEnvironmentId(FileSystem &fs, const Text &appDir) {
  Text path = appDir + "/env-id";
  auto read = fs.readFromFile(path);
  if (read)
    return std::move(*read);
  // A second identifier is written only where there is no file: one that
  // exists but cannot be read would otherwise be appended to.
  if (fs.doesFileOrDirectoryExist(path))
    fatalError(read.error());
  Text id = fs.newRandomId();
  if (auto made = fs.createDirectoryIfMissing(false, appDir); !made)
    fatalError(made.error());
  if (auto written = fs.appendToFile(path, id); !written)
    fatalError(written.error());
  return id;
}

} // namespace gvm
