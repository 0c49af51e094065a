// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/LabelMap.hpp"

#include "GVM/Show.hpp"

namespace gvm {

void insertLabels(LabelMap &m, const LabelList &labels, const Text &id) {
  auto [it, inserted] = m.try_emplace(id, labels);
  if (!inserted && !labels.empty())
    it->second.insert(it->second.begin(), labels.begin(), labels.end());
}

void pokeLabelList(LeWriter &w, const LabelList &labels) {
  w.putSeqOf(labels, [](LeWriter &o, const Text &t) { o.putText(t); });
}

LabelList peekLabelList(LeReader &r) {
  return r.getSeqOf([](LeReader &i) { return i.getText(); });
}

int64_t sizeLabelList(const LabelList &labels) {
  int64_t n = 8;
  for (const auto &l : labels)
    n += 8 + 4 * charCount(l);
  return n;
}

void pokeLabelMap(LeWriter &w, const LabelMap &m) {
  w.putMapOf(
      m, [](LeWriter &o, const Text &k) { o.putText(k); },
      [](LeWriter &o, const LabelList &v) { pokeLabelList(o, v); });
}

LabelMap peekLabelMap(LeReader &r) {
  LabelMap m;
  r.forEachEntry([&](LeReader &i) {
    Text k = i.getText();
    m.insert_or_assign(std::move(k), peekLabelList(i));
  });
  return m;
}

int64_t sizeLabelMap(const LabelMap &m) {
  int64_t n = 12;
  for (const auto &[k, v] : m)
    n += 8 + 4 * charCount(k) + sizeLabelList(v);
  return n;
}

void putLabelMap(BeWriter &w, const LabelMap &m) {
  w.putCount(m.size());
  for (const auto &[k, v] : m) {
    w.putText(k);
    w.putListOf(v, [](BeWriter &o, const Text &t) { o.putText(t); });
  }
}

LabelMap binaryLabelMap(BeReader &r) {
  LabelMap m;
  r.forEachOf([&](BeReader &i) {
    Text k = i.getText();
    LabelList labels;
    i.forEachOf([&](BeReader &j) { labels.push_back(j.getText()); });
    m.insert_or_assign(std::move(k), std::move(labels));
  });
  return m;
}

void showsLabelMap(std::string &out, const LabelMap &m) {
  showsMap(
      out, 0, m, [](std::string &o, const Text &k) { showsText(o, k); },
      [](std::string &o, const LabelList &v) {
        showsList(o, v, [](std::string &p, const Text &t) { showsText(p, t); });
      });
}

} // namespace gvm
