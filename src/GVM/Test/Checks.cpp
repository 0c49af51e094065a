// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Checks.hpp"

#include "GVM/Interactive/Paths.hpp"

#include <array>
#include <string>

namespace gvm {

// Each check returns an empty result on success and otherwise a failure whose text holds both the
// expected and the actual value. The path-join test runs its cases through one of them with an
// exchangeable join function.
TestResult checkEqual(std::string_view label, int64_t expected, int64_t actual) {
  if (expected == actual)
    return {};
  return fail("Mismatch in " + std::string(label) + ": expected " + std::to_string(expected) +
              ", got " + std::to_string(actual));
}

TestResult checkJoinDir(std::string_view base, std::string_view path, std::string_view expected,
                        const DirJoiner &join) {
  const Text result = join(base, path);
  if (result == expected)
    return {};
  return fail(std::string(base) + " join " + std::string(path) + " = " + result + " <> " +
              std::string(expected));
}

TestResult testJoinDir(const DirJoiner &join) {
  // An empty `std::function` throws when called, so a missing `join` is replaced here, once,
  // before the cases run.
  const DirJoiner j =
      join ? join : DirJoiner([](std::string_view b, std::string_view p) { return joinDir(b, p); });
  struct Case {
    std::string_view base, path, expected;
  };
  // ".." drops the last component of an absolute base, keeps a relative
  // base relative, and stays at the root.
  constexpr std::array<Case, 3> cases{{{"/a/b", "..", "/a"}, {"a/b", "..", "a"}, {"/", "..", "/"}}};
  // The first failing case's result is returned as it is, so its message names the base and path
  // concerned.
  for (const Case &c : cases)
    if (TestResult r = checkJoinDir(c.base, c.path, c.expected, j); !r)
      return r;
  return {};
}

} // namespace gvm
