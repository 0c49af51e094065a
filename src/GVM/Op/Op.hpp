// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vocabulary of the operation log.
//
//  - Op: one recorded step of a session. Most operations only adjust the
//    running context of the session (storage, path, current file, pending
//    priority, tags and properties); a few state what the context describes.
//  - VOp: an operation together with the format of the session it came from.
//  - Fact: a self-contained statement that the interpreter derives from
//    operations (GVM/Op/Interpreter.hpp) and the knowledge base folds.
//  - OpEnv: the running context carried from one operation to the next. Its
//    file-id registry is the only part that outlives a session.

#include "GVM.hpp"
#include "GVM/Fields.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Op/Operations.hpp"
#include "GVM/Op/V0/Op.hpp"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gvm {

// The alternative index (0..18) is the declaration order. Equality: same
// alternative and equal fields (Priority structurally, so Priority 1 is not
// DefaultPriority).
using Op =
    std::variant<op::StartSession, op::EndSession, op::AddEnvironmentLabel, op::AddStorageLabel,
                 op::WithStorage, op::WithTag, op::WithPriority, op::WithProperty, op::RetailPath,
                 op::PatchPath, op::BackupPath, op::WithFid, op::WithKnownFid, op::MarkPath,
                 op::Seen, op::Mark, op::SeenMark, op::Missing, op::Nop>;

// ---------------------------------------------------------------- VOp
struct VOp0 {
  v0::Op op; // read from a session of version V0
  bool operator==(const VOp0 &) const = default;
};
struct VOp0_1 {
  Op op; // read from a session of version V0_1
  bool operator==(const VOp0_1 &) const = default;
};
// A VOp0 never equals a VOp0_1, whatever they convert to.
using VOp = std::variant<VOp0, VOp0_1>;

// The current operation a versioned one stands for. A legacy StartSession
// becomes version V0_1 with body length 0: that length is never read (the
// session framing takes lengths from the headers it decodes itself).
// Both legacy requirements become WithPriority; MTag becomes Nop.
Op vopToOp(const VOp &v);
Op v0OpToOp(const v0::Op &o);

// ---------------------------------------------------------------- Fact
struct FileSeen {
  TimeStamp fact_ts = 0;
  FileId fact_file;
  Text fact_storage;
  Text fact_path;
};
struct FileMiss {
  TimeStamp fact_ts = 0;
  Text fact_storage;
  Text fact_path;
};
struct FileAttr {
  TimeStamp fact_ts = 0;
  FileId fact_file;
  std::vector<FilePathAttr<FPFile>> fact_file_attrs;
};
struct PathAttr {
  TimeStamp fact_ts = 0;
  Text fact_storage;
  Text fact_path;
  std::vector<FilePathAttr<FPPath>> fact_path_attrs;
};
// fact_path is the storage root path of the WithStorage operation.
struct StorageSeen {
  TimeStamp fact_ts = 0;
  EnvironmentId fact_env;
  Text fact_storage;
  Text fact_path;
};
struct LabelEnvironment {
  EnvironmentId fact_env;
  Text fact_tag;
};
struct LabelStorage {
  Text fact_storage;
  Text fact_tag;
};

// Field lists: each fact prints as its record, "FileSeen {fact_ts = 5, ...}".
template <class V, RecordOf<FileSeen> R> void fields(V &v, R &f) {
  v("fact_ts", f.fact_ts);
  v("fact_file", f.fact_file);
  v("fact_storage", f.fact_storage);
  v("fact_path", f.fact_path);
}
constexpr std::string_view recordName(const FileSeen &) { return "FileSeen"; }
template <class V, RecordOf<FileMiss> R> void fields(V &v, R &f) {
  v("fact_ts", f.fact_ts);
  v("fact_storage", f.fact_storage);
  v("fact_path", f.fact_path);
}
constexpr std::string_view recordName(const FileMiss &) { return "FileMiss"; }
template <class V, RecordOf<FileAttr> R> void fields(V &v, R &f) {
  v("fact_ts", f.fact_ts);
  v("fact_file", f.fact_file);
  v("fact_file_attrs", f.fact_file_attrs);
}
constexpr std::string_view recordName(const FileAttr &) { return "FileAttr"; }
template <class V, RecordOf<PathAttr> R> void fields(V &v, R &f) {
  v("fact_ts", f.fact_ts);
  v("fact_storage", f.fact_storage);
  v("fact_path", f.fact_path);
  v("fact_path_attrs", f.fact_path_attrs);
}
constexpr std::string_view recordName(const PathAttr &) { return "PathAttr"; }
template <class V, RecordOf<StorageSeen> R> void fields(V &v, R &f) {
  v("fact_ts", f.fact_ts);
  v("fact_env", f.fact_env);
  v("fact_storage", f.fact_storage);
  v("fact_path", f.fact_path);
}
constexpr std::string_view recordName(const StorageSeen &) { return "StorageSeen"; }
template <class V, RecordOf<LabelEnvironment> R> void fields(V &v, R &f) {
  v("fact_env", f.fact_env);
  v("fact_tag", f.fact_tag);
}
constexpr std::string_view recordName(const LabelEnvironment &) { return "LabelEnvironment"; }
template <class V, RecordOf<LabelStorage> R> void fields(V &v, R &f) {
  v("fact_storage", f.fact_storage);
  v("fact_tag", f.fact_tag);
}
constexpr std::string_view recordName(const LabelStorage &) { return "LabelStorage"; }

using Fact = std::variant<FileSeen, FileMiss, FileAttr, PathAttr, StorageSeen, LabelEnvironment,
                          LabelStorage>;

// The file index of a fact's identity (FileSeen, FileAttr) as the
// interpreter found it in the registry the fact arose with: what
// lookupFileIdIndex gives (Found), its miss (Missing), or not looked up.
struct FactFileIndex {
  enum class State : uint8_t { Unknown, Found, Missing };
  State state = State::Unknown;
  FidIndex index = 0;
};

// Field accessors over all facts. Each is defined only on the facts that
// carry the field; on another a broken invariant stops the program.
TimeStamp fact_ts(const Fact &f);
const FileId &fact_file(const Fact &f);
const Text &fact_storage(const Fact &f);
const Text &fact_path(const Fact &f);
const std::vector<FilePathAttr<FPFile>> &fact_file_attrs(const Fact &f);
const std::vector<FilePathAttr<FPPath>> &fact_path_attrs(const Fact &f);
const EnvironmentId &fact_env(const Fact &f);
const Text &fact_tag(const Fact &f);

// Queries defined on every fact. Location and storage answer only for the
// facts about a file path (FileSeen, FileMiss, PathAttr).
std::optional<TimeStamp> factTimestamp(const Fact &f);
std::optional<std::pair<Text, Text>> factLocation(const Fact &f);
std::optional<Text> factStorage(const Fact &f);
std::optional<FileId> factFileId(const Fact &f);

// ---------------------------------------------------------------- OpEnv
struct OpEnv {
  std::optional<EnvironmentId> _openv_envid;           // environment of the session
  std::optional<TimeStamp> _openv_ts;                  // start time of the session
  std::optional<std::pair<Text, Text>> _openv_storage; // (storage id, root path)
  std::optional<Priority> _openv_priority;             // pending priority
  std::optional<FileId> _openv_fid;                    // current file
  Text _openv_path;                                    // current path, never absent
  std::set<Text> _openv_tags;                          // pending tags
  std::map<Text, Text> _openv_props;                   // pending properties
  FidStore _openv_fids;                                // every identity met in the log

  bool operator==(const OpEnv &) const = default;
};

// Printed "OpEnv {_openv_envid = Nothing, ...}"; stored as the nine members
// in this order, back to back (GVM/Op/OpEnvEncoding.hpp).
template <class V, RecordOf<OpEnv> R> void fields(V &v, R &env) {
  v("_openv_envid", env._openv_envid);
  v("_openv_ts", env._openv_ts);
  v("_openv_storage", env._openv_storage);
  v("_openv_priority", env._openv_priority);
  v("_openv_fid", env._openv_fid);
  v("_openv_path", env._openv_path);
  v("_openv_tags", env._openv_tags);
  v("_openv_props", firstKeyWins(env._openv_props));
  v("_openv_fids", env._openv_fids);
}
constexpr std::string_view recordName(const OpEnv &) { return "OpEnv"; }

// The context at the start of a log: nothing set, empty path, empty registry.
const OpEnv &initialOpEnv();

inline constexpr std::string_view kExpectedEnvironmentId = "Expected EnvironmentId";
inline constexpr std::string_view kExpectedTimeStamp = "Expected TimeStamp";
inline constexpr std::string_view kBackupPathWithoutFid =
    "Trying to set BackupPath with unset file Id";

// The session's environment id / start time; a broken invariant ("Nothing: "
// and the note above) when the field is absent.
const EnvironmentId &expectedEnvId(const OpEnv &env);
TimeStamp expectedTimeStamp(const OpEnv &env);

// The registry key under which exactly this identity is registered.
std::optional<Bytes> knownFidPrefix(const OpEnv &env, const FileId &f);

} // namespace gvm
