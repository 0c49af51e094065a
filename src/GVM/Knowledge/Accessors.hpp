// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the components of any composition. An action names the field it
// needs; the component is found by the rule of pairs: a component itself, a
// pair's first member when it is of that kind, else the search goes on in
// the pair's second member. Nothing is copied; the references stay valid as
// long as the composition and its component.
//
// A composition that holds no such component along that chain cannot serve
// the action: asking it is a broken invariant (fatal stop "The knowledge
// <name> has no <component> component").
//
// The non-const forms give the field for an update in place; every other
// field and component stays as it is.

#include "GVM/Knowledge/Components.hpp"

namespace gvm {

// The component R of k, or null.
template <class R> R *findComponent(Knowledge &k) {
  Knowledge *c = k.component(ComponentTraits<R>::kKind);
  return c ? &static_cast<Component<R> *>(c)->value : nullptr;
}
template <class R> const R *findComponent(const Knowledge &k) {
  return findComponent<R>(const_cast<Knowledge &>(k));
}

[[noreturn]] void missingComponent(const Knowledge &k, std::string_view component);

template <class R> R &componentOf(Knowledge &k) {
  if (R *r = findComponent<R>(k))
    return *r;
  missingComponent(k, ComponentTraits<R>::kName);
}
template <class R> const R &componentOf(const Knowledge &k) { return componentOf<R>(const_cast<Knowledge &>(k)); }

// KnownDataClass
inline const auto &kd_files(const Knowledge &k) { return componentOf<KnownData>(k)._kd_files; }
inline const auto &kd_storages(const Knowledge &k) { return componentOf<KnownData>(k)._kd_storages; }
inline const auto &kd_contents(const Knowledge &k) { return componentOf<KnownData>(k)._kd_contents; }
inline const auto &kd_priorities(const Knowledge &k) { return componentOf<KnownData>(k)._kd_priorities; }
inline auto &kd_files(Knowledge &k) { return componentOf<KnownData>(k)._kd_files; }
inline auto &kd_storages(Knowledge &k) { return componentOf<KnownData>(k)._kd_storages; }
inline auto &kd_contents(Knowledge &k) { return componentOf<KnownData>(k)._kd_contents; }
inline auto &kd_priorities(Knowledge &k) { return componentOf<KnownData>(k)._kd_priorities; }
// FileSetClass
inline const auto &fs_files(const Knowledge &k) { return componentOf<FileSet>(k)._fs_files; }
inline const auto &fs_size(const Knowledge &k) { return componentOf<FileSet>(k)._fs_size; }
inline auto &fs_files(Knowledge &k) { return componentOf<FileSet>(k)._fs_files; }
inline auto &fs_size(Knowledge &k) { return componentOf<FileSet>(k)._fs_size; }
// FactCounterClass, SeenStoragesClass, SeenEnvironmentsClass
inline const auto &factCounter(const Knowledge &k) { return componentOf<FactCounter>(k).fc_c; }
inline auto &factCounter(Knowledge &k) { return componentOf<FactCounter>(k).fc_c; }
inline const auto &seenStorages(const Knowledge &k) { return componentOf<SeenStorages>(k)._ss_storages; }
inline auto &seenStorages(Knowledge &k) { return componentOf<SeenStorages>(k)._ss_storages; }
inline const auto &seenEnvironments(const Knowledge &k) { return componentOf<SeenEnvironments>(k)._se_environments; }
inline auto &seenEnvironments(Knowledge &k) { return componentOf<SeenEnvironments>(k)._se_environments; }

// The fields of one file data.
inline const auto &fd_seen(const FileData &fd) { return fd._fd_seen; }
inline const auto &fd_priorities(const FileData &fd) { return fd._fd_priorities; }
inline const auto &fd_attrs(const FileData &fd) { return fd._fd_attrs; }

// The file data of index i, or the empty file data when the known data
// holds none.
inline const FileData &fileDataOf(const Knowledge &k, FidIndex i) {
  const FileData *fd = kd_files(k).find(i);
  return fd ? *fd : emptyFileData();
}

} // namespace gvm
