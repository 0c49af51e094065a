// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Resolve.hpp"

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Show.hpp"

#include <string>
#include <variant>
#include <vector>

namespace gvm {

namespace {

// Components [from, to) joined: one "/" between neighbours, none after a
// leading "/".
Text joinComponents(const std::vector<Text> &comps, size_t from, size_t to) {
  Text out;
  for (size_t i = from; i < to; ++i) {
    if (!out.empty() && out.back() != '/')
      out += '/';
    out += comps[i];
  }
  return out;
}

// The canonical path and its ancestors, innermost first.
std::vector<Text> candidateRoots(const std::vector<Text> &comps) {
  std::vector<Text> out;
  for (size_t k = comps.size(); k > 0; --k)
    out.push_back(joinComponents(comps, 0, k));
  return out;
}

Text storageQuestion(const Text &path, const std::vector<Text> &candidates) {
  Text q = "No storage for " + path + "\n";
  q += kCreateStorageLine;
  q += '\n';
  for (size_t i = 0; i < candidates.size(); ++i)
    q += formatStorageChoice(static_cast<int64_t>(i) + 1, candidates[i]) + "\n";
  return q;
}

// The candidate whose number, in decimal, is exactly the answer.
std::optional<size_t> chosenCandidate(const Text &answer, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::to_string(i + 1) == answer)
      return i;
  return std::nullopt;
}

// The chosen root of a new storage for `path`, asking until an answer names
// a candidate (in mode Ask only: any other mode would give the same answer
// again).
Result<Text> chooseStorageRoot(ActionContext &ctx, const Text &path) {
  Text canonical = ctx.canonicalizePath(path);
  std::vector<Text> candidates = candidateRoots(splitPathTexts(canonical));
  if (candidates.empty())
    return fail("No storage for " + path + " and no directory to set one up in");
  Text question = storageQuestion(path, candidates);
  for (;;) {
    bool asking = std::holds_alternative<Ask>(ctx.state()._st_interactive);
    Text answer = askUser(ctx, Text(kDefaultStorageChoice), question);
    if (auto i = chosenCandidate(answer, candidates.size()))
      return candidates[*i];
    OutputLine err = "Answer " + OutputLine::quoted(answer) + " is none of the numbers 1 to " +
                     std::to_string(candidates.size());
    if (!asking)
      return fail(err);
    ctx.sayAtLevel(VerbosityLevel::Quiet, err);
  }
}

// lookupRichPath, failing at the innermost identity file that is there but
// gives no id (readStorageIdentity's failure).
Result<std::optional<RichPath>> findRichPath(ActionContext &ctx, const Text &path);

// What a resolution asks of the path before looking for its storage.
enum class PathMustExist : bool { No, Yes };

// The labels of the storages a resolution sets up: recorded at once
// (nothing held) or left for the caller to record.
using HeldLabels = std::vector<op::AddStorageLabel>;

Result<RichPath> resolve(ActionContext &ctx, const Text &path, const std::optional<Text> &newRoot,
                         PathMustExist mustExist = PathMustExist::No, HeldLabels *held = nullptr);

// storageOfPath; `newRoot` is set on the resolution that follows a set-up
// there, which must find that storage and never asks again.
Result<RichPath> storageOf(ActionContext &ctx, const Text &path, const std::optional<Text> &newRoot,
                           HeldLabels *held) {
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Forcing storage on " + path);
  auto found = findRichPath(ctx, path);
  if (found && *found) {
    ctx.sayAtLevel(VerbosityLevel::Timid, "Found " + OutputLine::printed(showValue(**found)));
    return **found;
  }
  if (newRoot)
    return fail("The new storage identity file cannot be read back: " +
                storageIdFilePath(*newRoot));
  // A storage is there whose identity cannot be taken: no new one is asked
  // for in its place.
  if (!found)
    return fail(found.error());
  auto root = chooseStorageRoot(ctx, path);
  if (!root)
    return fail(root.error());
  auto made = setUpStorage(ctx, *root);
  if (!made)
    return fail(made.error());
  if (held)
    held->push_back(std::move(*made));
  else
    recordSetUp(ctx, *made, *root);
  // The lookup above entered the root as holding no storage.
  ctx.state()._st_storages.erase(*root);
  return resolve(ctx, path, *root);
}

Result<RichPath> resolve(ActionContext &ctx, const Text &path, const std::optional<Text> &newRoot,
                         PathMustExist mustExist, HeldLabels *held) {
  if (!ctx.doesFileExist(path)) {
    if (mustExist == PathMustExist::Yes && !ctx.doesDirectoryExist(path))
      return fail(ioFailure(path, "", IOErrorKind::NoSuchThing, ""));
    return storageOf(ctx, path, newRoot, held);
  }
  size_t slash = path.rfind('/');
  Text dir = slash == Text::npos ? Text("./") : path.substr(0, slash + 1);
  Text name = slash == Text::npos ? path : path.substr(slash + 1);
  auto r = storageOf(ctx, dir, newRoot, held);
  if (!r)
    return r;
  return RichPath{r->rp_sid, r->rp_sPath, joinDirName(r->rp_relPath, name),
                  joinDirName(r->rp_canPath, name)};
}

Result<std::optional<RichPath>> findRichPath(ActionContext &ctx, const Text &path) {
  Text canonical = ctx.canonicalizePath(path);
  std::vector<Text> comps = splitPathTexts(canonical);
  // Each candidate is a different directory, so the entries made here are
  // never consulted by the same lookup.
  for (size_t k = comps.size(); k > 0; --k) {
    Text dir = joinComponents(comps, 0, k);
    std::optional<Text> sid;
    if (auto it = ctx.state()._st_storages.find(dir); it != ctx.state()._st_storages.end()) {
      sid = it->second;
    } else {
      // An identity file that is there but gives no id belongs to a storage
      // all the same: the path lies on no other one. It is not cached, so
      // every lookup through it fails alike.
      auto read = readStorageIdentity(ctx, dir);
      if (!read)
        return fail(read.error());
      sid = std::move(*read);
      ctx.state()._st_storages.emplace(dir, sid);
    }
    if (sid)
      return RichPath{std::move(*sid), std::move(dir), joinComponents(comps, k, comps.size()),
                      canonical};
  }
  return std::optional<RichPath>();
}

} // namespace

std::optional<RichPath> lookupRichPath(ActionContext &ctx, const Text &path) {
  auto found = findRichPath(ctx, path);
  if (!found)
    return std::nullopt;
  return std::move(*found);
}

Result<RichPath> storageOfPath(ActionContext &ctx, const Text &path) {
  return storageOf(ctx, path, std::nullopt, nullptr);
}

Result<RichPath> resolveRichPath(ActionContext &ctx, const Text &path) {
  return resolve(ctx, path, std::nullopt);
}

Result<RichPath> resolveExistingRichPath(ActionContext &ctx, const Text &path) {
  return resolve(ctx, path, std::nullopt, PathMustExist::Yes);
}

Result<RichPath> resolveExistingRichPath(ActionContext &ctx, const Text &path,
                                         std::vector<op::AddStorageLabel> &labels) {
  return resolve(ctx, path, std::nullopt, PathMustExist::Yes, &labels);
}

} // namespace gvm
