// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/GVMMonad/State.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/ShowKnowledge.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Show.hpp"

namespace gvm {

namespace {

// Converts and steps through verbosity levels, assembles the application state and renders these
// values as text. The range functions turn levels into numbers and share one stepping loop,
// bounded by the last level. Printing appends to a string the caller owns: the codecs and the
// field list below describe the state's parts, and the show functions wrap the appending printers
// to return a fresh string.
constexpr int64_t kLastLevel = 3;

// The cast is unchecked: the caller must already have n within 0..3. toEnumVerbosityLevel is the
// checked way in.
VerbosityLevel levelOf(int64_t n) { return static_cast<VerbosityLevel>(n); }

// The levels from `from` in steps of `step` while they stay within `to`.
std::vector<VerbosityLevel> stepped(int64_t from, int64_t step, int64_t to) {
  std::vector<VerbosityLevel> out;
  if (step >= 0) {
    // Going up, from 0 by 2 gives 0 and 2, then 4 ends the loop. A start above `to` gives an empty
    // list, with a step of zero too.
    for (int64_t n = from; n <= to && n <= kLastLevel; n += step) {
      out.push_back(levelOf(n));
      if (step == 0)
        break; // an endless run of one level: its first element stands for it
    }
  } else {
    // The signed counter lets a step pass below zero and end the loop: from 3 by -2 down to 0
    // gives 3 and 1, then stops at -1.
    for (int64_t n = from; n >= to && n >= 0; n += step)
      out.push_back(levelOf(n));
  }
  return out;
}

} // namespace

VerbosityLevel toEnumVerbosityLevel(int64_t n) {
  if (n < 0 || n > kLastLevel)
    fatalError("toEnum{VerbosityLevel}: tag (" + std::to_string(n) +
               ") is outside of enumeration's range (0,3)");
  return levelOf(n);
}

VerbosityLevel verbosityLevelOfCount(int64_t n) {
  // Only the upper end is capped: a count of 7 becomes 3, while a negative count still reaches the
  // fatal stop.
  return toEnumVerbosityLevel(std::min(n, kLastLevel));
}

VerbosityLevel succVerbosityLevel(VerbosityLevel l) {
  // The last level has to be refused here, because levelOf would cast 4 without complaint.
  if (l == VerbosityLevel::SayAll)
    fatalError("succ{VerbosityLevel}: tried to take `succ' of last tag in enumeration");
  return levelOf(fromEnumVerbosityLevel(l) + 1);
}

VerbosityLevel predVerbosityLevel(VerbosityLevel l) {
  if (l == VerbosityLevel::Quiet)
    fatalError("pred{VerbosityLevel}: tried to take `pred' of first tag in enumeration");
  return levelOf(fromEnumVerbosityLevel(l) - 1);
}

std::vector<VerbosityLevel> enumFromVerbosityLevel(VerbosityLevel from) {
  return stepped(fromEnumVerbosityLevel(from), 1, kLastLevel);
}

std::vector<VerbosityLevel> enumFromToVerbosityLevel(VerbosityLevel from, VerbosityLevel to) {
  return stepped(fromEnumVerbosityLevel(from), 1, fromEnumVerbosityLevel(to));
}

std::vector<VerbosityLevel> enumFromThenVerbosityLevel(VerbosityLevel from, VerbosityLevel then) {
  int64_t a = fromEnumVerbosityLevel(from), b = fromEnumVerbosityLevel(then);
  // The open end follows the direction: Quiet then Chatty runs up and gives 0, 2; SayAll then
  // Chatty runs down to 0 and gives 3, 2, 1, 0. Two equal levels give that level once.
  return b >= a ? stepped(a, b - a, kLastLevel) : stepped(a, b - a, 0);
}

std::vector<VerbosityLevel> enumFromThenToVerbosityLevel(VerbosityLevel from, VerbosityLevel then,
                                                         VerbosityLevel to) {
  int64_t a = fromEnumVerbosityLevel(from), b = fromEnumVerbosityLevel(then);
  // The first two levels alone set the direction, so a `to` on the other side of `from` gives an
  // empty list: Chatty, then SayAll, to Timid is 2 by 1 up to 1.
  return stepped(a, b - a, fromEnumVerbosityLevel(to));
}

GVMState mkGVMState(MetaDB db, Verbosity verbosity, Interactivity interactive, bool withExif,
                    bool withRescan, OpEnv opEnv, std::optional<ActiveSession> session,
                    StorageCache storages, int64_t debugCounter, KnowledgePtr knowledge) {
  // Starts from the defaults, so members without a parameter here (the log position, the made
  // identities and the held set-ups) keep their initial values.
  GVMState s;
  s._conf_db = std::move(db);
  s._st_verbosity = verbosity;
  s._st_interactive = std::move(interactive);
  s._st_withExif = withExif;
  s._st_withRescan = withRescan;
  // The new holder is the sole owner, so edits happen in place until the state is copied.
  s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(std::move(opEnv)));
  s._st_session = std::move(session);
  s._st_storages = std::move(storages);
  s._st_debugCounter = debugCounter;
  s._st_knowledge = CopyOnWrite<Knowledge>(std::move(knowledge));
  return s;
}

// The reference points into the state's own slot: it is valid only while that state lives and its
// session is neither replaced nor cleared.
const ActiveSession &st_activeSession(const GVMState &s) {
  if (!s._st_session)
    fatalError("no active session: this action runs only inside a session");
  return *s._st_session;
}

// ---------------------------------------------------------------- printed forms

void showsPrecVerbosityLevel(std::string &out, int, VerbosityLevel l) {
  // Indexed by the level's number, so the order must match the enumeration.
  static constexpr const char *names[] = {"Quiet", "Timid", "Chatty", "SayAll"};
  out += names[fromEnumVerbosityLevel(l)];
}

void showsPrecInteractivity(std::string &out, int prec, const Interactivity &i) {
  if (std::holds_alternative<Ask>(i)) {
    out += "Ask";
  } else if (std::holds_alternative<UseDefault>(i)) {
    out += "UseDefault";
  } else {
    // Only this form takes an argument, so only it can need parentheses: above application
    // precedence it prints as (Use "x").
    showParen(out, prec > kAppPrec, [&] {
      out += "Use ";
      showsText(out, std::get<Use>(i).answer);
    });
  }
}

// The state's printed fields. Printed only, here alone: the members below
// have no stored form.
template <> struct FieldCodec<Interactivity> {
  static void shows(std::string &out, int prec, const Interactivity &i) {
    showsPrecInteractivity(out, prec, i);
  }
};
template <> struct FieldCodec<Knowledge> {
  static void shows(std::string &out, int prec, const Knowledge &k) {
    showsPrecKnowledge(out, prec, k);
  }
};
template <class T> struct FieldCodec<CopyOnWrite<T>> {
  static void shows(std::string &out, int prec, const CopyOnWrite<T> &c) {
    // Reads through get(), so printing a shared part does not copy it, and the holder leaves no
    // trace in the output.
    FieldCodec<T>::shows(out, prec, c.get());
  }
};
// The session slot: the session, or "()" when there is none.
struct SessionSlot {
  // Held by reference: the slot must not outlive the state it was made from. The field list below
  // builds it as a temporary for a single call.
  const std::optional<ActiveSession> &session;
};
template <> struct FieldCodec<SessionSlot> {
  static void shows(std::string &out, int prec, const SessionSlot &s) {
    if (s.session)
      showsValue(out, prec, *s.session);
    else
      out += "()";
  }
};

// A new member of the state is printed only if it is also listed here.
template <class V, RecordOf<GVMState> R> void fields(V &v, R &s) {
  v("_conf_db", s._conf_db);
  v("_st_verbosity", s._st_verbosity);
  v("_st_interactive", s._st_interactive);
  v("_st_withExif", s._st_withExif);
  v("_st_withRescan", s._st_withRescan);
  v("_st_opEnv", s._st_opEnv);
  v("_st_session", SessionSlot{s._st_session});
  v("_st_storages", s._st_storages);
  v("_st_debugCounter", s._st_debugCounter);
  v("_st_knowledge", s._st_knowledge);
}
constexpr std::string_view recordName(const GVMState &) { return "GVMState"; }

void showsPrecGVMState(std::string &out, int prec, const GVMState &s) { showsValue(out, prec, s); }

namespace {
// Gives the printer an empty string to append to. The callers below pass precedence 0, so a given
// answer prints without parentheses.
template <class F> std::string shown(F &&f) {
  std::string out;
  f(out);
  return out;
}
} // namespace

std::string showVerbosityLevel(VerbosityLevel l) {
  return shown([&](std::string &o) { showsPrecVerbosityLevel(o, 0, l); });
}
std::string showInteractivity(const Interactivity &i) {
  return shown([&](std::string &o) { showsPrecInteractivity(o, 0, i); });
}
std::string showGVMState(const GVMState &s) {
  return shown([&](std::string &o) { showsPrecGVMState(o, 0, s); });
}

} // namespace gvm
