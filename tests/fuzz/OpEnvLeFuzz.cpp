// SPDX-License-Identifier: GPL-3.0-or-later
// The little-endian operation environment at the head of an "s" cache.

#include "Check.hpp"

#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/Op/Show.hpp"

using namespace gvm;

GVM_FUZZ_TARGET(input) {
  auto env = gvm::fuzz::decodeOrFail(input.size(), {}, [&] {
    auto v = leDecode(input, peekOpEnv);
    if (!v)
      throw v.error();
    return *v;
  });
  if (!env)
    return;
  std::string shown = showOpEnv(*env);
  size_t written = leEncode([&](LeWriter &w) { pokeOpEnv(w, *env); }).size();
  gvm::fuzz::require(sizeOpEnv(*env) == written, "sizeOpEnv differs from the bytes written", shown);
  gvm::fuzz::leRoundTrip(*env, pokeOpEnv, peekOpEnv, shown);
}
