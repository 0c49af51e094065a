// SPDX-License-Identifier: GPL-3.0-or-later
// The big-endian operation environment at the head of a "b" cache.

#include "Check.hpp"

#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/Op/Show.hpp"

using namespace gvm;

GVM_FUZZ_TARGET(input) {
  auto env = gvm::fuzz::decodeOrFail(input.size(), {"*Non-exhaustive patterns in case"}, [&] {
    BeReader r(input);
    return getOpEnv(r);
  });
  if (!env)
    return;
  std::string shown = showOpEnv(*env);
  gvm::fuzz::beRoundTrip(*env, putOpEnv, getOpEnv, shown);
}
