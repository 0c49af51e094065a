// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Op.hpp"

#include "GVM/Error.hpp"
#include "GVM/Utils.hpp"

#include <type_traits>

namespace gvm {

namespace {
// Brings operations of both session formats to the one current form, and answers questions about
// facts and the running context. Conversion visits the variant with a set of lambdas merged into
// one callable, where a lambda for an exact kind wins over the generic one. Fact queries come in
// two sorts: the selectors stop the program on a fact without the field, while the
// optional-returning ones give nothing. The context helpers likewise stop when the session value
// they need is unset.
template <class... Fs> struct Overload : Fs... {
  using Fs::operator()...;
};

// The last, generic lambda compiles only for kinds that convert to Op, so a new legacy kind
// without a counterpart there needs a lambda of its own.
Op convertV0(const v0::Op &o) {
  return std::visit(
      Overload{
          [](const v0::StartSession &s) -> Op {
            return op::StartSession{SessionVersion::V0_1, s.sessionId, s.envId, s.timestamp, 0};
          },
          [](const v0::WithRequire &x) -> Op { return op::WithPriority{x.requirement.priority}; },
          [](const v0::MTag &) -> Op { return op::Nop{}; },
          // The kinds both forms share carry over unchanged.
          [](const auto &x) -> Op { return x; },
      },
      o);
}

// Being noreturn lets the selectors below, some of which return references, end their failing
// branch without a value.
[[noreturn]] void noSuchField(const char *field) {
  fatalError(std::string("No match in record selector ") + field);
}

// The member `M` of whichever alternative carries it; a broken invariant on
// the others.
#define GVM_FACT_ACCESSOR(RetType, name)                                                        \
  RetType name(const Fact &f) {                                                                 \
    return std::visit(                                                                          \
        [](const auto &x) -> RetType {                                                          \
          if constexpr (requires { x.name; })                                                   \
            return x.name;                                                                      \
          else                                                                                  \
            noSuchField(#name);                                                                 \
        },                                                                                      \
        f);                                                                                     \
  }
} // namespace

Op v0OpToOp(const v0::Op &o) { return convertV0(o); }

// std::visit needs one result type from both lambdas, so each yields an Op by value.
Op vopToOp(const VOp &v) {
  return std::visit(Overload{[](const VOp0 &x) { return convertV0(x.op); },
                             [](const VOp0_1 &x) { return x.op; }},
                    v);
}

// Reference results point into the fact and last only while it keeps its alternative. For example,
// fact_tag on a FileSeen stops with "No match in record selector fact_tag".
GVM_FACT_ACCESSOR(TimeStamp, fact_ts)
GVM_FACT_ACCESSOR(const FileId &, fact_file)
GVM_FACT_ACCESSOR(const Text &, fact_storage)
GVM_FACT_ACCESSOR(const Text &, fact_path)
GVM_FACT_ACCESSOR(const std::vector<FilePathAttr<FPFile>> &, fact_file_attrs)
GVM_FACT_ACCESSOR(const std::vector<FilePathAttr<FPPath>> &, fact_path_attrs)
GVM_FACT_ACCESSOR(const EnvironmentId &, fact_env)
GVM_FACT_ACCESSOR(const Text &, fact_tag)
#undef GVM_FACT_ACCESSOR

std::optional<TimeStamp> factTimestamp(const Fact &f) {
  return std::visit(
      [](const auto &x) -> std::optional<TimeStamp> {
        // Tested by member name at compile time: the two label facts have no fact_ts and give
        // nothing.
        if constexpr (requires { x.fact_ts; })
          return x.fact_ts;
        else
          return std::nullopt;
      },
      f);
}

// The kinds are listed by hand because StorageSeen has both members too, but its path is a storage
// root, not a file's place.
std::optional<std::pair<Text, Text>> factLocation(const Fact &f) {
  return std::visit(Overload{
                        [](const FileSeen &x) -> std::optional<std::pair<Text, Text>> {
                          return std::pair{x.fact_storage, x.fact_path};
                        },
                        [](const FileMiss &x) -> std::optional<std::pair<Text, Text>> {
                          return std::pair{x.fact_storage, x.fact_path};
                        },
                        [](const PathAttr &x) -> std::optional<std::pair<Text, Text>> {
                          return std::pair{x.fact_storage, x.fact_path};
                        },
                        [](const auto &) -> std::optional<std::pair<Text, Text>> {
                          // A newly added fact kind lands here silently unless it gets its own
                          // lambda.
                          return std::nullopt;
                        },
                    },
                    f);
}

// Built on the location, so StorageSeen and LabelStorage give nothing although they carry a
// storage id.
std::optional<Text> factStorage(const Fact &f) {
  if (auto loc = factLocation(f))
    return std::move(loc->first);
  return std::nullopt;
}

std::optional<FileId> factFileId(const Fact &f) {
  return std::visit(
      [](const auto &x) -> std::optional<FileId> {
        if constexpr (requires { x.fact_file; })
          return x.fact_file;
        else
          return std::nullopt;
      },
      f);
}

// One shared instance, built on the first call; callers copy it to get a context they can change.
const OpEnv &initialOpEnv() {
  static const OpEnv env{};
  return env;
}

// The reference points into the context, so it must be used before the session is reset.
const EnvironmentId &expectedEnvId(const OpEnv &env) {
  if (!env._openv_envid)
    fatalError("Nothing: " + std::string(kExpectedEnvironmentId));
  return *env._openv_envid;
}

TimeStamp expectedTimeStamp(const OpEnv &env) {
  if (!env._openv_ts)
    fatalError("Nothing: " + std::string(kExpectedTimeStamp));
  return *env._openv_ts;
}

std::optional<Bytes> knownFidPrefix(const OpEnv &env, const FileId &f) {
  return lookupKnownPrefix(env._openv_fids, f);
}

} // namespace gvm
