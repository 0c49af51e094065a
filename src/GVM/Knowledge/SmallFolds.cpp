// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/Fold.hpp"

namespace gvm {

// Folds one fact at a time into small running summaries: a fact counter, the storage and
// environment registers, and a file set with its size. The counter takes every fact, while the
// others probe for the fact types they use with std::get_if and otherwise leave their state alone.
void learnFactCounter(const FidStore &, const Fact &, FactCounter &c) { ++c.fc_c; }

namespace {
// Registers the storage (no labels): nothing to do when it is the one met
// last, which is registered already.
void registerStorage(SeenStorages &s, const Text &id) {
  if (s.lastStorage.holds(id))
    return;
  // A known id keeps its labels, and a new one starts with an empty list.
  auto it = s._ss_storages.try_emplace(id).first;
  // The view must point at the key in the map node, not at id, which may go away with its fact;
  // later insertions do not move map nodes.
  s.lastStorage.hold(it->first);
}
} // namespace

void learnSeenStorages(const FidStore &, const Fact &fact, SeenStorages &s) {
  if (const auto *l = std::get_if<LabelStorage>(&fact))
    insertLabels(s._ss_storages, {l->fact_tag}, l->fact_storage);
  else if (const auto *f = std::get_if<FileSeen>(&fact))
    registerStorage(s, f->fact_storage);
  else if (const auto *m = std::get_if<FileMiss>(&fact))
    registerStorage(s, m->fact_storage);
  else if (const auto *p = std::get_if<PathAttr>(&fact))
    registerStorage(s, p->fact_storage);
}

void learnSeenEnvironments(const FidStore &, const Fact &fact, SeenEnvironments &e) {
  if (const auto *l = std::get_if<LabelEnvironment>(&fact))
    insertLabels(e._se_environments, {l->fact_tag}, l->fact_env);
  else if (const auto *s = std::get_if<StorageSeen>(&fact))
    insertLabels(e._se_environments, {}, s->fact_env);
}

void learnFileSet(const FactContext &c, SortedSet<FidIndex> &files, int64_t &size) {
  const FileId *f = nullptr;
  if (const auto *s = std::get_if<FileSeen>(&c.fact))
    f = &s->fact_file;
  else if (const auto *a = std::get_if<FileAttr>(&c.fact))
    f = &a->fact_file;
  // Facts of other types carry no file for this set, so both files and size stay as they are.
  if (!f)
    return;
  addToFileSet(files, size, c.fileIndex(*f), f->size);
}

void learnFileSet(const FidStore &fids, const Fact &fact, SortedSet<FidIndex> &files,
                  int64_t &size) {
  learnFileSet(FactContext(fids, fact), files, size);
}

} // namespace gvm
