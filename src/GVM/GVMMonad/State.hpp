// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application state that every action carries (GVMState), and the small
// values it holds: verbosity, question mode, the active session.
//
// The session slot is empty outside a session and holds the ActiveSession
// while the session runner runs a session's action. The knowledge is any
// composition of GVM/Knowledge (the command's choice, UnitKnowledge for
// commands that need none).
//
// The operation environment and the knowledge are held copy-on-write
// (GVM/GVMMonad/CopyOnWrite.hpp): read them with get(), change them with
// edit(). Copying a state is therefore cheap, and two copies never see each
// other's changes. Every other field is a plain value.

#include "GVM.hpp"
#include "GVM/FS/Questions.hpp"
#include "GVM/Fields.hpp"
#include "GVM/GVMMonad/CopyOnWrite.hpp"
#include "GVM/Knowledge/Knowledge.hpp"
#include "GVM/Op/Op.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gvm {

// ---------------------------------------------------------------- VerbosityLevel
// The most detailed kind of message printed: Quiet messages always appear,
// SayAll ones only at the highest level. Ordered by number (0..3).
enum class VerbosityLevel : uint8_t { Quiet = 0, Timid = 1, Chatty = 2, SayAll = 3 };

inline int64_t fromEnumVerbosityLevel(VerbosityLevel l) { return static_cast<int64_t>(l); }
// Fatal stop "toEnum{VerbosityLevel}: tag (n) is outside of enumeration's
// range (0,3)" for n outside 0..3.
VerbosityLevel toEnumVerbosityLevel(int64_t n);
// The level of n "verbose" options: the level of that number, SayAll for
// every count above 3 (n >= 0).
VerbosityLevel verbosityLevelOfCount(int64_t n);
// Fatal stops "succ{VerbosityLevel}: tried to take `succ' of last tag in
// enumeration" / "pred{...}: ... `pred' of first tag ...".
VerbosityLevel succVerbosityLevel(VerbosityLevel l);
VerbosityLevel predVerbosityLevel(VerbosityLevel l);
// [from ..], [from .. to], [from, then ..] and [from, then .. to]: a stepped
// range runs up (to SayAll or `to`) when `then` is not below `from`, down
// otherwise, in steps of the difference of the numbers.
std::vector<VerbosityLevel> enumFromVerbosityLevel(VerbosityLevel from);
std::vector<VerbosityLevel> enumFromToVerbosityLevel(VerbosityLevel from, VerbosityLevel to);
std::vector<VerbosityLevel> enumFromThenVerbosityLevel(VerbosityLevel from, VerbosityLevel then);
std::vector<VerbosityLevel> enumFromThenToVerbosityLevel(VerbosityLevel from, VerbosityLevel then,
                                                         VerbosityLevel to);

// ---------------------------------------------------------------- Verbosity
struct Verbosity {
  VerbosityLevel _verb_level = VerbosityLevel::Quiet;
  // The status line is drawn (and cleared before messages) only while set.
  bool _verb_tracing = true;
  bool operator==(const Verbosity &) const = default;
};

// ---------------------------------------------------------------- ActiveSession
struct ActiveSession {
  Text _as_envid;
  TimeStamp _as_time = 0;
  bool operator==(const ActiveSession &) const = default;
};

// Directory path -> the storage id read from its ".gvm-id", or nothing when
// that file could not be read.
using StorageCache = std::map<Text, std::optional<Text>>;

// ---------------------------------------------------------------- LogPosition
// What the run's file-id registry reflects of its database file, so that an
// append can tell whether other runs have appended since this run last read
// or wrote the file (GVM/Actions/Ops/Append.hpp).
struct LogPosition {
  // The bytes of the log's whole operations, without a cut-off last session
  // that an append drops (reflectedLength, GVM/Actions/Ops/Framing.hpp). A
  // state that was never opened holds the initial registry, which reflects
  // the empty log.
  int64_t _lp_length = 0;
  // The registry names identities by keys that the file's replay may give
  // to others (another run appended in between): from then on this run
  // writes every identity in full.
  bool _lp_detached = false;
  // The last whole session of the file that the run read or wrote: where it
  // starts (-1: none known) and ends. The log only grows past the end of its
  // whole sessions and a repair touches only a cut-off last one, so an
  // append walks the headers from there instead of from the start of the
  // file, once that session's header is found again in its place.
  int64_t _lp_lastStart = -1;
  int64_t _lp_lastEnd = 0;
  bool operator==(const LogPosition &) const = default;
};

// ---------------------------------------------------------------- GVMState
struct GVMState {
  MetaDB _conf_db;
  Verbosity _st_verbosity;
  Interactivity _st_interactive = Ask{};
  bool _st_withExif = true;
  bool _st_withRescan = false;
  CopyOnWrite<OpEnv> _st_opEnv{std::make_shared<OpEnv>(initialOpEnv())};
  std::optional<ActiveSession> _st_session;
  StorageCache _st_storages;
  int64_t _st_debugCounter = 0;
  CopyOnWrite<Knowledge> _st_knowledge{std::make_shared<UnitKnowledge>()};
  // Not one of the state's printed fields: it describes the database file
  // on the disk, not what the application knows, and two states that hold
  // the same knowledge print alike wherever their files stand.
  LogPosition _st_logPosition;
  // Not printed either: the storage identity files the running session set
  // up, whose labels only its append records.
  std::vector<Text> _st_madeIdentities;
  // Not printed either: while a run that may place nothing holds them back
  // (GVM/Actions/Storage/Identity.hpp, SetUpHold), the storages it set up,
  // each with its label, and the storage (id, root) it then named.
  struct HeldSetUp {
    Text id;
    Text label;
    Text root;
  };
  struct HeldSetUps {
    std::vector<HeldSetUp> setUps;
    std::optional<std::pair<Text, Text>> storage;
  };
  std::optional<HeldSetUps> _st_heldSetUps;
};

// The ten printed fields in declaration order (the log position is that of
// the empty log).
GVMState mkGVMState(MetaDB db, Verbosity verbosity, Interactivity interactive, bool withExif,
                    bool withRescan, OpEnv opEnv, std::optional<ActiveSession> session,
                    StorageCache storages, int64_t debugCounter, KnowledgePtr knowledge);

// The running session's environment id and time. REQUIRES: inside a
// session (a broken invariant otherwise).
const ActiveSession &st_activeSession(const GVMState &s);
inline const Text &st_sessionEnvid(const GVMState &s) { return st_activeSession(s)._as_envid; }
inline TimeStamp st_sessionTime(const GVMState &s) { return st_activeSession(s)._as_time; }

// ---------------------------------------------------------------- printed forms
// "Quiet" ... "SayAll", never parenthesised.
void showsPrecVerbosityLevel(std::string &out, int prec, VerbosityLevel l);
// "Verbosity {_verb_level = Quiet, _verb_tracing = True}".
template <class V, RecordOf<Verbosity> R> void fields(V &v, R &x) {
  v("_verb_level", x._verb_level);
  v("_verb_tracing", x._verb_tracing);
}
constexpr std::string_view recordName(const Verbosity &) { return "Verbosity"; }
template <> struct FieldCodec<VerbosityLevel> { // printed only
  static void shows(std::string &out, int prec, VerbosityLevel l) {
    showsPrecVerbosityLevel(out, prec, l);
  }
};
// "Ask", "UseDefault", "Use \"x\"".
void showsPrecInteractivity(std::string &out, int prec, const Interactivity &i);
// "ActiveSession {_as_envid = \"e\", _as_time = -5}".
template <class V, RecordOf<ActiveSession> R> void fields(V &v, R &a) {
  v("_as_envid", a._as_envid);
  v("_as_time", a._as_time);
}
constexpr std::string_view recordName(const ActiveSession &) { return "ActiveSession"; }
// "GVMState {_conf_db = MetaDB {...}, ..., _st_knowledge = ...}"; the
// session slot prints "()" when empty.
void showsPrecGVMState(std::string &out, int prec, const GVMState &s);
std::string showVerbosityLevel(VerbosityLevel l);
std::string showInteractivity(const Interactivity &i);
std::string showGVMState(const GVMState &s);

} // namespace gvm
