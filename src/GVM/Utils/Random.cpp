// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Random.hpp"

#include "GVM/IOError.hpp"
#include "GVM/Utils/Hex.hpp"

#include <cerrno>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

namespace gvm {

Text newRandomUUID() {
  // The kernel's generator: shared by the process and safe across threads.
  unsigned char bytes[16];
  ssize_t got;
  do
    got = getrandom(bytes, sizeof bytes, 0);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes))
    uuid_generate_random(bytes); // no getrandom(): libuuid's own sources
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  return hexOfBytes(std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

Result<int64_t> statFileSize(std::string_view path) {
  std::string os = toOsBytes(path);
  // A NUL would cut the name short and ask about another file: such a path
  // names nothing.
  if (os.find('\0') != std::string::npos)
    return fail(ioFailure(path, "getFileStatus", ENOENT));
  struct stat st;
  if (::stat(os.c_str(), &st) != 0)
    return fail(ioFailure(path, "getFileStatus", errno));
  return static_cast<int64_t>(st.st_size);
}

} // namespace gvm
