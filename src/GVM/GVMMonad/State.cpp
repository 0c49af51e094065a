// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/GVMMonad/State.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/ShowKnowledge.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Show.hpp"

namespace gvm {

namespace {

constexpr int64_t kLastLevel = 3;

VerbosityLevel levelOf(int64_t n) { return static_cast<VerbosityLevel>(n); }

// The levels from `from` in steps of `step` while they stay within `to`.
std::vector<VerbosityLevel> stepped(int64_t from, int64_t step, int64_t to) {
  std::vector<VerbosityLevel> out;
  if (step >= 0) {
    for (int64_t n = from; n <= to && n <= kLastLevel; n += step) {
      out.push_back(levelOf(n));
      if (step == 0)
        break; // an endless run of one level: its first element stands for it
    }
  } else {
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
  return toEnumVerbosityLevel(std::min(n, kLastLevel));
}

VerbosityLevel succVerbosityLevel(VerbosityLevel l) {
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
  return b >= a ? stepped(a, b - a, kLastLevel) : stepped(a, b - a, 0);
}

std::vector<VerbosityLevel> enumFromThenToVerbosityLevel(VerbosityLevel from, VerbosityLevel then,
                                                         VerbosityLevel to) {
  int64_t a = fromEnumVerbosityLevel(from), b = fromEnumVerbosityLevel(then);
  return stepped(a, b - a, fromEnumVerbosityLevel(to));
}

GVMState mkGVMState(MetaDB db, Verbosity verbosity, Interactivity interactive, bool withExif,
                    bool withRescan, OpEnv opEnv, std::optional<ActiveSession> session,
                    StorageCache storages, int64_t debugCounter, KnowledgePtr knowledge) {
  GVMState s;
  s._conf_db = std::move(db);
  s._st_verbosity = verbosity;
  s._st_interactive = std::move(interactive);
  s._st_withExif = withExif;
  s._st_withRescan = withRescan;
  s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(std::move(opEnv)));
  s._st_session = std::move(session);
  s._st_storages = std::move(storages);
  s._st_debugCounter = debugCounter;
  s._st_knowledge = CopyOnWrite<Knowledge>(std::move(knowledge));
  return s;
}

const ActiveSession &st_activeSession(const GVMState &s) {
  if (!s._st_session)
    fatalError("no active session: this action runs only inside a session");
  return *s._st_session;
}

// ---------------------------------------------------------------- printed forms

void showsPrecVerbosityLevel(std::string &out, int, VerbosityLevel l) {
  static constexpr const char *names[] = {"Quiet", "Timid", "Chatty", "SayAll"};
  out += names[fromEnumVerbosityLevel(l)];
}

void showsPrecInteractivity(std::string &out, int prec, const Interactivity &i) {
  if (std::holds_alternative<Ask>(i)) {
    out += "Ask";
  } else if (std::holds_alternative<UseDefault>(i)) {
    out += "UseDefault";
  } else {
    showParen(out, prec > kAppPrec, [&] {
      out += "Use ";
      showsText(out, std::get<Use>(i).answer);
    });
  }
}

void showsPrecGVMState(std::string &out, int prec, const GVMState &s) {
  showParen(out, prec > kAppPrec, [&] {
    out += "GVMState {_conf_db = ";
    showsValue(out, 0, s._conf_db);
    out += ", _st_verbosity = ";
    showsValue(out, 0, s._st_verbosity);
    out += ", _st_interactive = ";
    showsPrecInteractivity(out, 0, s._st_interactive);
    out += ", _st_withExif = ";
    showsBool(out, s._st_withExif);
    out += ", _st_withRescan = ";
    showsBool(out, s._st_withRescan);
    out += ", _st_opEnv = ";
    showsPrecOpEnv(out, 0, s._st_opEnv.get());
    out += ", _st_session = ";
    if (s._st_session)
      showsValue(out, 0, *s._st_session);
    else
      out += "()";
    out += ", _st_storages = ";
    showsMap(
        out, 0, s._st_storages, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const std::optional<Text> &v) {
          showsMaybe(o, 0, v, [](std::string &o2, int, const Text &t) { showsText(o2, t); });
        });
    out += ", _st_debugCounter = ";
    showsInt(out, 0, s._st_debugCounter);
    out += ", _st_knowledge = ";
    showsPrecKnowledge(out, 0, s._st_knowledge.get());
    out += '}';
  });
}

namespace {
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
