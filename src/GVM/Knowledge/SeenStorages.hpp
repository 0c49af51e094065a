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

// "SeenStorages {_ss_storages = fromList [...]}" and the like.
void showsSeenStorages(std::string &out, int prec, const SeenStorages &s);
void showsSeenEnvironments(std::string &out, int prec, const SeenEnvironments &e);

inline void pokeSeenStorages(LeWriter &w, const SeenStorages &s) {
  pokeLabelMap(w, s._ss_storages);
}
inline void pokeSeenEnvironments(LeWriter &w, const LabelMap &m) { pokeLabelMap(w, m); }
inline SeenStorages peekSeenStorages(LeReader &r) { return SeenStorages{peekLabelMap(r)}; }
inline SeenEnvironments peekSeenEnvironments(LeReader &r) {
  return SeenEnvironments{peekLabelMap(r)};
}
inline int64_t sizeSeenStorages(const SeenStorages &s) { return sizeLabelMap(s._ss_storages); }
inline int64_t sizeSeenEnvironments(const SeenEnvironments &e) {
  return sizeLabelMap(e._se_environments);
}

inline void putSeenStorages(BeWriter &w, const SeenStorages &s) { putLabelMap(w, s._ss_storages); }
inline void putSeenEnvironments(BeWriter &w, const SeenEnvironments &e) {
  putLabelMap(w, e._se_environments);
}
inline SeenStorages getSeenStorages(BeReader &r) { return SeenStorages{binaryLabelMap(r)}; }
inline SeenEnvironments getSeenEnvironments(BeReader &r) {
  return SeenEnvironments{binaryLabelMap(r)};
}

} // namespace gvm
