// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell status: what the interactive shell threads through every shell
// action besides the application state. The context the shell is in (the
// local file system or one storage), the context before the last switch,
// the reference time at which storages are viewed, the current directory of
// each context, and the two flags that end a shell session.
//
// A shell action is a callable of (InteractionStatus &, ActionContext &): it
// changes the status in place, runs whatever it runs on the application
// state, and yields nothing. A failure it does not handle is an exception
// (a fatal stop ends the program without appending the running session).
//
// Nothing of the status is stored on disk; it lives as long as the shell.

#include "GVM/GVMMonad.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace gvm {

// ---------------------------------------------------------------- contexts
// The local file system.
struct Local {
  auto operator<=>(const Local &) const = default;
};
// Inside one storage, named by its whole id.
struct InStorage {
  Text sid;
  auto operator<=>(const InStorage &) const = default;
};
// Ordered Local first, then storages by id (code-point order, a proper
// prefix first): the key order of the directory map.
using InteractionContext = std::variant<Local, InStorage>;

// The storage id of a storage context; nothing for Local.
std::optional<Text> contextStorage(const InteractionContext &c);

// "Local", "InStorage \"id\"" (parenthesised at precedence 11).
void showsPrecInteractionContext(std::string &out, int prec, const InteractionContext &c);
std::string showInteractionContext(const InteractionContext &c);

// Context -> its current directory. A context without an entry is at "/".
// Local holds an absolute local path; a storage a path written from the
// storage root ("/photos/2016"). Entries are added or replaced, never
// removed.
using DirectoryMap = std::map<InteractionContext, Text>;

// ---------------------------------------------------------------- the status
struct InteractionStatus {
  InteractionContext _is_context = Local{};
  // The context that the last context change replaced.
  InteractionContext _is_previousContext = Local{};
  TimeSpec _is_time = TimeSpec::At(latestStoryTime);
  DirectoryMap _is_directories;
  // The shell ends when the current shell session ends.
  bool _is_quit = false;
  // The current shell session ends and a new one follows.
  bool _is_commit = false;
  // Never given a value; carried along unchanged.
  std::vector<Text> _is_listA;
  std::vector<Text> _is_listB;
  bool operator==(const InteractionStatus &) const = default;
};

// The first status: both contexts Local, the latest time, the directory map
// holding Local -> the process's working directory (asked once), both flags
// false.
InteractionStatus initialStatus(FileSystem &fs);

// ---------------------------------------------------------------- accessors
inline const InteractionContext &is_context(const InteractionStatus &s) { return s._is_context; }
inline const InteractionContext &is_previousContext(const InteractionStatus &s) {
  return s._is_previousContext;
}
inline const TimeSpec &is_time(const InteractionStatus &s) { return s._is_time; }
inline const DirectoryMap &is_directories(const InteractionStatus &s) { return s._is_directories; }
inline bool is_quit(const InteractionStatus &s) { return s._is_quit; }
inline bool is_commit(const InteractionStatus &s) { return s._is_commit; }

// Every context change goes through this: the replaced context becomes the
// previous one, also when the two are equal.
inline void set_is_context(InteractionStatus &s, InteractionContext c) {
  s._is_previousContext = std::exchange(s._is_context, std::move(c));
}
inline void set_is_time(InteractionStatus &s, TimeSpec t) { s._is_time = t; }
inline void set_is_directories(InteractionStatus &s, DirectoryMap m) {
  s._is_directories = std::move(m);
}
inline void set_is_quit(InteractionStatus &s, bool b) { s._is_quit = b; }
inline void set_is_commit(InteractionStatus &s, bool b) { s._is_commit = b; }

// The storage id of the current context; nothing when it is Local.
inline std::optional<Text> currentStorage(const InteractionStatus &s) {
  return contextStorage(s._is_context);
}

// The directory of a context in a directory map, "/" when it has none.
Text contextDirectory(const InteractionContext &c, const DirectoryMap &dirs);
// The directory of Local, "/" when the map has none.
Text localDirectory(const DirectoryMap &dirs);

// The local directory, whatever the current context; stores under Local.
inline Text localDir(const InteractionStatus &s) { return localDirectory(s._is_directories); }
inline void set_localDir(InteractionStatus &s, Text dir) {
  s._is_directories[InteractionContext{Local{}}] = std::move(dir);
}
// The directory of the current context; stores under the current context.
inline Text contextDir(const InteractionStatus &s) {
  return contextDirectory(s._is_context, s._is_directories);
}
inline void set_contextDir(InteractionStatus &s, Text dir) {
  s._is_directories[s._is_context] = std::move(dir);
}

// ---------------------------------------------------------------- shell actions
using ShellAction = std::function<void(InteractionStatus &, ActionContext &)>;

// Runs `local` in the Local context and `inStorage` with the storage id
// otherwise; the chosen action gets the status as it is.
void onContext(
    InteractionStatus &s, ActionContext &ctx,
    const std::function<void(InteractionStatus &, ActionContext &)> &local,
    const std::function<void(InteractionStatus &, ActionContext &, const Text &)> &inStorage);

} // namespace gvm
