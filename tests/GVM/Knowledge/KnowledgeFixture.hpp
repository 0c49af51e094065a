// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A registry and a composition to fold facts into, for the knowledge tests.

#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <vector>

namespace gvm::test {

// The content numbered n: size n, a digest made from n.
inline FileId content(int64_t n) { return fileIdFromInt(n); }

struct Folding {
  FidStore fids;
  KnowledgePtr k;

  explicit Folding(KnowledgePtr start = appKnowledge()) : k(std::move(start)) {}

  FidIndex index(const FileId &f) {
    insertFileId(fids, f);
    return lookupFileIdIndex(fids, f);
  }
  // Registers the facts' identities as the interpreter would, then learns.
  Folding &learn(const Fact &f) {
    if (auto id = factFileId(f))
      insertFileId(fids, *id);
    k->learnFact(fids, f);
    return *this;
  }
  Folding &learnAll(const std::vector<Fact> &fs) {
    for (const auto &f : fs)
      learn(f);
    return *this;
  }
  const KnownData &kd() const { return componentOf<KnownData>(*k); }
  const FileData &file(int64_t n) {
    const FileData *fd = kd()._kd_files.find(index(content(n)));
    return fd ? *fd : emptyFileData();
  }
};

inline FilePathAttr<FPPath> requirePath(Priority p) { return FilePathAttr<FPPath>{AttrRequire{p}}; }
inline FilePathAttr<FPPath> tagPath(Text t) { return FilePathAttr<FPPath>{AttrTag{std::move(t)}}; }
inline FilePathAttr<FPFile> tagFile(Text t) { return FilePathAttr<FPFile>{AttrTag{std::move(t)}}; }

} // namespace gvm::test
