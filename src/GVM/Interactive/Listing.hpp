// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The context directory listing: the entries of a directory that begin with
// the name typed so far, as completion candidates. Tab completion offers
// them as they come; "ls", "info --file" and "debug" read them too.
//
// The typed word is plain text (the command line's escapes already
// removed). It is cut at its last "/" into a directory part (up to and
// including that "/", "./" when there is none) and a name prefix; a
// candidate is the directory part and the name, or the name alone for "./"
// (a typed "./" is not repeated). Directories get a "/" and are unfinished.
//
// Local listings keep the order of the directory read; storage listings
// the byte order of the names. Nothing here prints, fails or changes a
// state: an unreadable directory or a missing storage path lists nothing.

#include "GVM/FileTree.hpp"
#include "GVM/Interactive/Status.hpp"
#include "GVM/Knowledge/KnownData.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

// The line editor's candidate: the text put in place of the word, the text
// shown in a candidate list, and whether the word is complete with it.
struct Completion {
  Text replacement;
  Text display;
  bool isFinished = false;
  bool operator==(const Completion &) const = default;
};

// A candidate and whether it names a directory.
struct ListingEntry {
  bool isDirectory = false;
  Completion completion;
  bool operator==(const ListingEntry &) const = default;
};
using Listing = std::vector<ListingEntry>;

// The typed word cut at its last "/": ("docs/", "re"), ("./", "re") for
// "re", ("/", "us") for "/us".
std::pair<Text, Text> splitTypedWord(std::string_view word);

// The local entries for the word, relative to the shell's local directory
// (also inside a storage, where local path words are read against it).
// One directory read, and a directory test for each entry that matches
// and whose kind the read does not tell (a link, or a file system that does
// not say).
Listing listLocalEntries(const InteractionStatus &s, ActionContext &ctx, std::string_view word);

// The entries of the current context: the local ones in the Local context;
// inside a storage those of its tree at the reference time, the word's
// directory part joined onto the storage's directory.
Listing listContextDirectory(const InteractionStatus &s, ActionContext &ctx,
                             std::string_view word);

// The node of the storage's tree at the components, as the tree stood at
// the reference time (Merged: every entry that ever existed); the root is
// always a Dir, even for a storage without a tree. Absent when a component
// is missing or runs past a file. Only the node's own subtree is built.
std::optional<FileTree<FidIndex>> storageTreeAt(const Knowledge &k, TimeSpec t, const Text &sid,
                                                std::span<const Text> components);

// What the storage's tree holds at the components at the reference time,
// read one level deep: a file, or a directory with its entries (name, is a
// directory) in byte order of the names; absent where storageTreeAt finds
// nothing. The root is always a directory. No subtree is built: "ls" asks
// this of directories of any size.
struct StorageNodeEntries {
  bool isFile = false;
  std::vector<std::pair<Text, bool>> entries;
};
std::optional<StorageNodeEntries> storageEntriesAt(const Knowledge &k, TimeSpec t,
                                                   const Text &sid,
                                                   std::span<const Text> components);

// The components of a storage directory path below the root: "/a/b" gives
// a and b; "/" and the empty path give none.
std::vector<Text> storagePathComponents(std::string_view path);

// The components as the storage's tree stores them. Listings show a stored
// name as the disk names its bytes (decodeTreeName); a component that the
// tree does not hold, but that exactly one stored name of its directory (at
// any time) shows as, becomes that name, so a word completed from a listing
// finds its entry. Every other component is kept.
std::vector<Text> storedPathComponents(const Knowledge &k, const Text &sid,
                                      std::vector<Text> components);
// A path below the storage root with its components as stored: the path
// itself when none changes, else the stored components joined by "/".
Text storedPath(const Knowledge &k, const Text &sid, const Text &path);

// The quoted form of a text as the debug dump and the listing entries show
// it: a string literal with backslash escapes (decimal codes above 127,
// control names, "\&" where a digit or "H" would run into an escape).
void showsQuoted(std::string &out, std::string_view text);
Text quotedText(std::string_view text);

// "(True,Completion {replacement = \"y/\", display = \"y/\", isFinished = False})".
void showsListingEntry(std::string &out, const ListingEntry &e);
// "[e1,e2]", "[]".
Text showListing(const Listing &l);

} // namespace gvm
