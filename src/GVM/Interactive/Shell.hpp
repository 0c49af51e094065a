// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interactive shell's loop. Lines come from a LineReader (the line
// editor at a terminal, plain lines from a pipe), each is parsed by the
// command grammar and its action run on the shell status and the
// application state. Commands are grouped into shell sessions, each one
// session of the operation log: a session ends at "commit" (another
// follows) or at "quit" and end of input (the shell ends). The status
// keeps the commit flag set after the first "commit", so from then on each
// line read is a session of its own.
//
// Failures: a refused line prints "Unable to parse command ..." and the
// loop goes on; the end of input at a question a command asks fails that
// command with one line (every command asks its questions before it
// records anything, so it recorded nothing), and the shell then ends as at
// the end of input, the session in hand appended; any other failure a
// command does not handle leaves the loop as it came (a fatal stop, an I/O
// exception) and its session is not appended.
// An append that fails at "commit" prints its failure text as one line and
// the session goes on, all it recorded kept, to be appended when it next
// ends; at "quit" and end of input it is a fatal stop.

#include "GVM/Interactive/Completion.hpp"
#include "GVM/Interactive/Grammar.hpp"

#include <optional>
#include <string>
#include <vector>

namespace gvm {

// What one read gave.
struct ReadLine {
  enum class Kind { Line, EndOfInput, Interrupted };
  Kind kind = Kind::EndOfInput;
  std::string line; // terminal bytes, without the line end (Line only)
};

// A source of command lines. The completion it may offer runs with the
// status and the context the shell hands it for the read.
class LineReader {
public:
  virtual ~LineReader() = default;
  // One line, shown `prompt` (internal text) where the reader shows one.
  virtual ReadLine readLine(const Text &prompt, const InteractionStatus &status,
                            ActionContext &ctx) = 0;
  // A shell session begins and ends: one run of the editor each; the
  // history carries over from run to run.
  virtual void beginSession() {}
  virtual void endSession() {}
};

// Lines from a stream (a pipe or a file): no prompt, no history, no
// completion. Reads with the same FILE* that answers questions, so a
// question a command asks takes the next line of the script. A hangup or
// SIGTERM while it waits for input ends the input, as at the terminal (a
// line begun and not ended is dropped; endingSignal tells which signal);
// one that comes once the line is taken has its own action, as during a
// command, where these signals keep the actions the program came with. One
// the program came with ignored or blocked stays so in the wait too.
class StreamLineReader final : public LineReader {
public:
  explicit StreamLineReader(std::FILE *in);
  ReadLine readLine(const Text &prompt, const InteractionStatus &status,
                    ActionContext &ctx) override;

  // SIGHUP or SIGTERM when one ended a wait for input, else 0.
  int endingSignal() const { return endingSignal_; }

private:
  std::FILE *in_;
  int endingSignal_ = 0;
};

// The prompt: "<dir> > " locally; "[<sid shortened to 6>...<mark>] <dir> > "
// in a storage, the mark nothing at the latest time, "@<time>" at another
// time and "*" with all times merged.
Text shellPrompt(const std::optional<Text> &storage, const Text &directory, const TimeSpec &time);

// "Ctrl-C pressed. Type quit to exit".
inline constexpr const char *kCtrlCMessage = "Ctrl-C pressed. Type quit to exit";

// How the shell ended: at quit, or at the end of input between commands;
// or at the end of input while a command asked a question, that command
// failed (the run's exit status is then 1).
enum class [[nodiscard]] ShellEnd : bool { Ended, InputEndedAtQuestion };

// The line that fails a command whose question met the end of input
// (`failure`: the read's), naming the identity files it set up (kept,
// without their labels: those are recorded with the command only).
OutputLine inputEndedAtQuestionLine(const Text &failure, const std::vector<Text> &madeIdentities);

// One shell session's loop: reads and runs lines until the quit or the
// commit flag is set.
ShellEnd shellLoop(InteractionStatus &status, ActionContext &ctx, LineReader &reader,
                   const IParser<ShellAction> &grammar);

// The whole shell: sessions with the environment id until one ends with
// the quit flag set. Starts from `status` (initialStatus normally).
// REQUIRES: no session running, the database opened.
ShellEnd interactive(const Text &envId, ActionContext &ctx, LineReader &reader,
                     const IParser<ShellAction> &grammar, InteractionStatus status);

} // namespace gvm
