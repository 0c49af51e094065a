// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/CacheTests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gvm {
namespace {

// A cache cut short by 8 bytes: it no longer decompresses, so an opening
// sets it aside and goes on from the log with a warning.
void cutShort(MockFSState &fs, const Text &path) {
  std::optional<Bytes> content = fs.mockLookupFile(path);
  ASSERT_TRUE(content);
  ASSERT_GT(content->size(), 8u);
  content->resize(content->size() - 8);
  fs.mockWriteFile(path, *content);
}

TEST(CacheTests, FailWhenTheOpeningDidNotTakeTheCacheWritten) {
  const TestSink quiet = [](std::string_view) {};
  for (CacheSerialization kind :
       {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    std::vector<gvm::Test> tests{benchKnowledgeSerialization(kind), benchCache(kind)};
    std::vector<gvm::Test> damaged{benchKnowledgeSerialization(kind, cutShort),
                                   benchCache(kind, cutShort)};
    for (size_t k = 0; k < tests.size(); ++k) {
      SCOPED_TRACE(tests[k].description);
      EXPECT_TRUE(tests[k].action(quiet));
      TestResult r = damaged[k].action(quiet);
      ASSERT_FALSE(r);
      // The failure names the cache file that was set aside.
      EXPECT_NE(r.error().text().find("/cache_"), std::string::npos) << r.error().text();
      EXPECT_NE(r.error().text().find("set aside"), std::string::npos) << r.error().text();
    }
  }
}

} // namespace
} // namespace gvm
