// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Storage identity: the file that makes a directory the root of a storage,
// setting a new storage up, and recording which storage a session's next
// operations refer to.
//
// The storage identity file (".gvm-id" in the storage root):
//   content   the storage id and nothing else: no header, no line end, no
//             length. Read whole and taken only when it is one line of 1
//             to kMaxStorageIdBytes printable characters (no control
//             character), a line end after it allowed; nothing is trimmed,
//             so a line end added by hand stays part of the id.
//   encoding  text; the ids the tool writes are 32 lower-case hexadecimal
//             digits (a random UUID without hyphens).
//   taking    read without following a symbolic link at its name and only
//             when it is a regular file (FileSystem::readOwnedFile); taken
//             only when it is owned by the user running, by root or by the
//             owner of its directory. Another's file (one planted in a
//             shared directory) is not taken: a failure that says whose it
//             is and where, so the directory is no storage the run may use,
//             and nothing is set up over it.
//   writing   only initStorage writes it, whole or not at all: the new id
//             goes to a temporary (unnamed where the file system has them),
//             is flushed, and is then linked to the name, which replaces
//             nothing there. It is never rewritten, truncated or appended
//             to; the set-up removes it only when it named it and the
//             directory's flush then failed, and a run removes the one it
//             set up only when it then placed nothing (SetUpHold::drop).

#include "GVM/Actions/Common.hpp"
#include "GVM/GVMMonad.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace gvm {

inline constexpr std::string_view kStorageIdFileName = ".gvm-id";
// The set-up question of the path resolution: the line after "No storage
// for ...", and its proposed answer (the first candidate).
inline constexpr std::string_view kCreateStorageLine = "Create one";
inline constexpr std::string_view kDefaultStorageChoice = "1";

// dir joined with ".gvm-id" (no separator added after an empty dir or a
// final "/").
Text storageIdFilePath(const Text &dir);

// The longest id taken from an identity file, without its line end.
inline constexpr size_t kMaxStorageIdBytes = 255;

// Whether the text of an identity file is an id (see above).
bool isStorageIdText(std::string_view text);

// The id in dir's identity file; nothing when there is no file there; a
// failure when one is there but cannot be read (the file system's text: a
// symbolic link, a directory or a pipe there is one), is not taken (the line
// `Storage identity file "<path>" is owned by user <uid>, neither this user,
// root nor its directory's owner: not taken`, the path in its printed form)
// or holds no id ("Storage identity file <path> does not hold one line of 1
// to 255 printable characters"). Prints nothing.
Result<std::optional<Text>> readStorageIdentity(FileSystem &fs, const Text &dir);

// The id in dir's identity file, or nothing when there is none or it
// cannot be taken for any reason (missing, no permission, a directory, a
// link, another user's, no id). Prints nothing.
std::optional<Text> readStorageIdFile(FileSystem &fs, const Text &dir);

// What a look at candidate roots of a storage found.
struct StorageRootsFound {
  // The directories whose identity file reads back as exactly the id.
  std::vector<Text> roots;
  // The failure of the first whose identity file could not be read for a
  // reason of the file system (too many open files, an input/output error)
  // or was not taken (another user's): that root is left out, but whether
  // the storage is there is not known. An identity file that is not there,
  // or holds another id or none, is no such failure.
  std::optional<Failure> failedLook;
};

// The directories of `dirs`, in their order (repeats kept), whose identity
// file reads back as exactly `sid`. Every directory is read; one whose file
// cannot be read is left out. Prints nothing.
StorageRootsFound readStorageIds(FileSystem &fs, const Text &sid, const std::vector<Text> &dirs);

// Sets a new storage up at `root`: says "Init-ing storage on <root>"
// (Chatty), asks for a label (proposal "<root> on <session env id>", an
// empty answer taking it), makes the root (with its parents) where it is
// not there yet, writes a new random id as the root's identity file (see
// above) and records AddStorageLabel (id, label). Gives the new id. Fails,
// recording nothing and leaving no file of its own, when something is
// already at the identity file's path, there first or put there meanwhile
// by another run ("Storage identity file already exists: <path>": an id
// there is never buried under a second one), or when the root cannot be
// made or the write, its flush or its naming fails (the file-system
// layer's text); the directories it made for the root are removed again
// then, as far as they are empty (every level it made, the deepest first).
// The message and the question come first in every case. While a SetUpHold
// holds, the label is held back with it instead of recorded.
// REQUIRES: inside a session.
[[nodiscard]] Result<Text> initStorage(ActionContext &ctx, const Text &root);
// initStorage with the label's record left to the caller, which records it
// once every question of its command is answered (a scan of several roots):
// a command the end of input stops at a later question has recorded
// nothing. The identity file made is entered in _st_madeIdentities all the
// same.
[[nodiscard]] Result<op::AddStorageLabel> setUpStorage(ActionContext &ctx, const Text &root);
// The label of a storage set up at root: recorded, or held back while a
// SetUpHold holds (what initStorage does after setUpStorage).
void recordSetUp(ActionContext &ctx, const op::AddStorageLabel &label, const Text &root);

// The records of a run that may set a storage up for its destination (a
// backup's or a tracked restore's), held back until the run records a copy,
// so that a run that places nothing leaves no storage in the session: the labels of the
// storages it sets up meanwhile (initStorage) and the storage it then names
// (recordStorageAfterSetUps). Holds only when `holding` and no other hold is
// active; otherwise everything is recorded at once, as without it.
class SetUpHold {
public:
  SetUpHold(ActionContext &ctx, bool holding);
  // What is still held is recorded (a run stopped on the way: its identity
  // files stay, and so do their labels).
  ~SetUpHold();
  SetUpHold(const SetUpHold &) = delete;
  SetUpHold &operator=(const SetUpHold &) = delete;

  // Whether a storage set up in this hold waits, not yet recorded.
  bool holdsSetUp() const;
  // The run placed nothing: the identity files of the held set-ups are
  // removed (each only while it holds its id) and nothing held is ever
  // recorded; the hold ends.
  void drop();

private:
  ActionContext &ctx_;
  bool owner_ = false;
};

// recordStorage, or, while a set-up is held, held back with it.
void recordStorageAfterSetUps(ActionContext &ctx, const Text &sid, const Text &root);

// Records what a hold keeps back, the labels first, and ends the hold: a
// run's step before its first record of a copy. Nothing when none holds.
void recordHeldSetUps(ActionContext &ctx);

// Removes each directory, in the order given (the deepest first), where it
// is empty; one that is not there or holds anything stays, and the next is
// tried all the same.
void removeEmptyDirectories(FileSystem &fs, const std::vector<Text> &dirs);

// The id in dir's identity file; when there is no such file, initStorage
// on dir. An identity file that exists but cannot be read is a failure
// ("Cannot read storage identity file: <read failure>"), as are one that is
// not taken and one that holds no id (readStorageIdentity's texts), nothing
// asked or written.
// REQUIRES: inside a session.
[[nodiscard]] Result<Text> storageIdOrInit(ActionContext &ctx, const Text &dir);

// One line of the set-up question: "<n> - <dir>".
Text formatStorageChoice(int64_t n, const Text &dir);

// Records WithStorage (sid, root without its trailing "/"; a root made of
// separators only stays as it is) unless the session's current storage is
// already exactly (sid, root as given). REQUIRES: inside a session.
void recordStorage(ActionContext &ctx, const Text &sid, const Text &root);

// The rich path of a local path on no storage: empty storage id and
// relative path, the canonical path as root and as canonical path.
RichPath localRichPath(FileSystem &fs, const Text &path);

// The entries of the map that `select` picks from the knowledge, in
// ascending key order. Changes nothing.
template <class Select> auto listStorages(const GVMState &s, Select &&select) {
  const auto &m = select(s._st_knowledge.get());
  using Entry = std::pair<typename std::decay_t<decltype(m)>::key_type,
                          typename std::decay_t<decltype(m)>::mapped_type>;
  return std::vector<Entry>(m.begin(), m.end());
}

} // namespace gvm
