// SPDX-License-Identifier: GPL-3.0-or-later
// What a file holds against what the system says of it: an identity's size
// is the count of the bytes its digest covers, whether the file's size is
// misreported (a procfs file says 0, a sysfs file 4096) or the file grows
// or shrinks between the look and the read, with the reads ahead or
// without.
#include "GVM/Actions/Files/LocalFileId.hpp"

#include "GVM/Actions/Files/ScanFixture.hpp"
#include "GVM/Utils/Digest.hpp"
#include "support/AheadThreads.hpp"
#include "support/Watchdog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace gvm {
namespace {

namespace fs = std::filesystem;
using scantest::Lines;

FileId idOf(const std::string &content) {
  return FileId{static_cast<int64_t>(content.size()), sha1ShortStrict(content)};
}

// A sysfs file that says 4096 and holds a few bytes; empty when there is none.
std::string sysfsFile() {
  for (const char *p : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling"}) {
    std::error_code e;
    if (fs::file_size(p, e) == 4096 && !e && !fstest::readFile(p).empty())
      return p;
  }
  return "";
}

// A file that grows or shrinks to its size right after the scan's look at it
// (on whichever thread looks), once.
class ResizingFS : public testsupport::ScriptedFS {
public:
  DirectoryOrSize directoryOrFileSize(const Text &path) override {
    DirectoryOrSize look = ScriptedFS::directoryOrFileSize(path);
    std::lock_guard g(mutex_);
    if (auto to = resized.find(path); to != resized.end()) {
      fs::resize_file(path, to->second);
      resized.erase(to);
    }
    return look;
  }
  std::map<Text, uintmax_t> resized;

private:
  std::mutex mutex_;
};

TEST(ContentSize, TheScanRecordsTheBytesItRead) {
  const std::string sys = sysfsFile();
  for (size_t workers : {0, 4}) {
    test::AheadThreads threads(workers);
    test::Watchdog watchdog("a scan with " + std::to_string(workers) + " workers",
                      std::chrono::seconds(60));
    scantest::Scanner<ResizingFS> s(VerbosityLevel::Quiet, false);
    s.storage("t", "sid");
    s.file("t/regular", "a regular file");
    fs::create_symlink("/proc/version", s / "t/procfs");
    if (!sys.empty())
      fs::create_symlink(sys, s / "t/sysfs");
    s.file("t/grows", "grows");
    s.file("t/shrinks", "shrinks while it is read");
    s.fs.resized[s / "t/grows"] = 3000;
    s.fs.resized[s / "t/shrinks"] = 7;
    s.scan({s / "t"});
    ASSERT_TRUE(s.wholeScan) << workers;
    // The identities, by the bytes the files hold now.
    Lines want;
    std::vector<std::string> names = {".gvm-id", "grows", "procfs", "regular", "shrinks"};
    if (!sys.empty())
      names.push_back("sysfs");
    for (const std::string &n : names) {
      const std::string bytes = fstest::readFile(s / ("t/" + n));
      want.push_back(n + " " + std::to_string(bytes.size()));
      // The identity read again without a look is the same.
      EXPECT_EQ(*localFileId(s.ctx, s / ("t/" + n)), idOf(bytes)) << n;
    }
    EXPECT_EQ(s.latestFiles("sid"), want) << workers << " workers";
    EXPECT_EQ(fs::file_size(s / "t/grows"), 3000u);

    // The next scan reads the files whose size the system misreports again
    // (the sizes differ) and finds the same identities.
    s.scan({s / "t"});
    EXPECT_TRUE(s.wholeScan);
    EXPECT_EQ(s.latestFiles("sid"), want) << workers << " workers, again";
  }
}

// The digest of a file system that reads through actOnLengthAndBLFromFile
// (the default) counts the bytes too.
class SaysZeroFS : public testsupport::ScriptedFS {
public:
  Result<void> actOnLengthAndBLFromFile(const Text &p, const SizeContentCallback &f) override {
    return ScriptedFS::actOnLengthAndBLFromFile(
        p, [&](int64_t, ByteStream &content) { f(0, content); });
  }
};

TEST(ContentSize, TheDefaultDigestCountsTheBytes) {
  fstest::TempDir t;
  SaysZeroFS fs;
  const std::string bytes(70000, 'q');
  fstest::writeFile(t / "f", bytes);
  auto r = fs.FileSystem::digestFile(t / "f", 10, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fid, idOf(bytes));
  EXPECT_EQ(r->head, bytes.substr(0, 10));
  EXPECT_FALSE(r->whole);
}

} // namespace
} // namespace gvm
