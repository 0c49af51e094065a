// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The storage and environment registers: every storage id (environment id)
// that the facts mention, with the labels given to it, newest first.
// Their byte forms are the label-map forms of GVM/Knowledge/LabelMap.hpp, in
// both encodings; the two registers write identical bytes for equal maps.

#include "GVM/Knowledge/LabelMap.hpp"

namespace gvm {

// Not part of any value: the id the register met last, a view of its key
// in the map (entries are never erased), so the next fact about the same
// storage costs no search. Dropped when copied or moved.
class LastLabelKey {
public:
  LastLabelKey() = default;
  LastLabelKey(const LastLabelKey &) {}
  LastLabelKey &operator=(const LastLabelKey &) {
    held_ = false;
    return *this;
  }
  bool operator==(const LastLabelKey &) const { return true; }

  bool holds(std::string_view id) const { return held_ && id == key_; }
  void hold(std::string_view key) {
    key_ = key;
    held_ = true;
  }

private:
  std::string_view key_;
  bool held_ = false;
};

struct SeenStorages {
  SeenStorages() = default;
  SeenStorages(LabelMap storages) : _ss_storages(std::move(storages)) {}

  LabelMap _ss_storages;
  LastLabelKey lastStorage;
  bool operator==(const SeenStorages &) const = default;
};

struct SeenEnvironments {
  LabelMap _se_environments;
  bool operator==(const SeenEnvironments &) const = default;
};

// Printed "SeenStorages {_ss_storages = fromList [...]}" and the like; the
// cached position is no member of the value.
template <class V, RecordOf<SeenStorages> R> void fields(V &v, R &s) {
  v("_ss_storages", s._ss_storages);
}
constexpr std::string_view recordName(const SeenStorages &) { return "SeenStorages"; }
template <class V, RecordOf<SeenEnvironments> R> void fields(V &v, R &e) {
  v("_se_environments", e._se_environments);
}
constexpr std::string_view recordName(const SeenEnvironments &) { return "SeenEnvironments"; }

} // namespace gvm
