// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The action context: the application state carried over a file-system
// layer (StateLayer<GVMState>, normally over the command's IOWithBuffer),
// with the verbose output of actions and their questions.
//
// Saving the state is cheap: a save (taken by actOnLengthAndBLFromFile,
// writeBLToFileAndDo and catchFS, so once per file hashed or copied) and the
// snapshot of a background task share the operation environment and the
// knowledge with the live state; the first change made while a save or a
// snapshot holds them copies that part once (GVM/GVMMonad/CopyOnWrite.hpp).
// The task's snapshot is therefore the state as it was at forkFS, whatever
// the command changes afterwards.

#include "GVM/FS/StateLayer.hpp"
#include "GVM/GVMMonad/State.hpp"

namespace gvm {

template <> struct LayerStateTraits<GVMState> {
  using Saved = GVMState;
  static Saved save(const GVMState &s) { return s; }
  static void restore(GVMState &s, Saved saved) { s = std::move(saved); }
  static GVMState forkCopy(const GVMState &s) { return s; }
};

// How actions talk to the user: message lines by verbosity level, and the
// transient status line.
class VerboseMonad {
public:
  virtual ~VerboseMonad() = default;
  // Prints the message as one line on standard output when `level` is at
  // most the configured level, clearing the status line first while tracing.
  // Messages name files, storages and labels from disks: the line is
  // written as putLine writes every line (escaped at a terminal), so callers
  // pass plain text, and a name quoted in its printed form as
  // OutputLine::quoted.
  virtual void sayAtLevel(VerbosityLevel level, const OutputLine &message) = 0;
  // Draws the status line while tracing; the level plays no part. The file
  // system that draws it escapes it at a terminal (putStatus).
  virtual void sayStatus(const Text &message) = 0;
  // Clears the status line while tracing.
  virtual void clearStatusLine() = 0;
};

class ActionContext final : public StateLayer<GVMState>, public VerboseMonad {
public:
  ActionContext(FileSystem &inner, GVMState initial) : StateLayer(inner, std::move(initial)) {}

  void sayAtLevel(VerbosityLevel level, const OutputLine &message) override;
  void sayStatus(const Text &message) override;
  void clearStatusLine() override;

  // The task receives an ActionContext of its own (actionContextOf) over the
  // inner layer's task file system, holding a snapshot of this state.
  void forkFS(Task task) override { forkAs<ActionContext>(std::move(task)); }
};

// The action context a background task was handed. REQUIRES: fs is one.
ActionContext &actionContextOf(FileSystem &fs);

// The answer to a question with a proposed default, by the state's
// question mode (GVM/FS/Questions.hpp): asked on the terminal (Ask), the
// default (UseDefault), or the given answer once, after which the mode is
// UseDefault. Arguments: the default first, then the question, whose lines
// the file system that asks it shows escaped at a terminal (askLine).
Text askUser(ActionContext &ctx, const Text &defaultAnswer, const Text &question);
inline void setUseDefault(GVMState &s) { s._st_interactive = UseDefault{}; }

} // namespace gvm
