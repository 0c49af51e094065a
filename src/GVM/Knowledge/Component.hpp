// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The `Knowledge` implementation of one component record R (FactCounter,
// SeenStorages, SeenEnvironments, FileSet, KnownData): a box around the
// record whose operations are the record's own, named by
// ComponentTraits<R>:
//
//   kKind, kName            the kind and the knowledge name
//   learn(context, r)       the fact step, in place
//   put / get               the plain big-endian form
//   poke / peek             the little-endian form
//   putCache / getCache     the big-endian cache form (optional; the plain
//                           form by default)
//   sizes(r)                the memory report (optional; one entry named
//                           kName by default)
//   measureHeap(m, r)       the heap the record reaches

#include "GVM/Knowledge/Knowledge.hpp"

#include <concepts>
#include <memory>

namespace gvm {

template <class R> struct ComponentTraits;

template <class R> class Component final : public Knowledge {
  using Tr = ComponentTraits<R>;

public:
  R value;

  Component() = default;
  explicit Component(R v) : value(std::move(v)) {}

  ComponentKind kind() const override { return Tr::kKind; }
  KnowledgePtr emptyKnowledge() const override { return std::make_unique<Component>(); }
  KnowledgePtr clone() const override { return std::make_unique<Component>(value); }
  void learn(const FactContext &c) override { Tr::learn(c, value); }
  Text knowledgeName() const override { return Text(Tr::kName); }
  SizeReport knowledgeSizes() const override {
    if constexpr (requires { Tr::sizes(*this); })
      return Tr::sizes(*this);
    else
      return Knowledge::knowledgeSizes();
  }
  void measure(MemoryMeter &m) const override {
    m.add(MemoryMeter::block(sizeof(*this)));
    Tr::measureHeap(m, value);
  }
  bool equals(const Knowledge &o) const override {
    return o.kind() == kind() && static_cast<const Component &>(o).value == value;
  }

  void put(BeWriter &w) const override { Tr::put(w, value); }
  KnowledgePtr get(BeReader &r) const override { return std::make_unique<Component>(Tr::get(r)); }
  void poke(LeWriter &w) const override { Tr::poke(w, value); }
  KnowledgePtr peek(LeReader &r) const override { return std::make_unique<Component>(Tr::peek(r)); }
  void putKnowledge(const FidStore &fids, BeWriter &w) const override {
    if constexpr (requires { Tr::putCache(w, value); })
      Tr::putCache(w, value);
    else
      Knowledge::putKnowledge(fids, w);
  }
  KnowledgePtr getKnowledge(const FidStore &fids, BeReader &r) const override {
    if constexpr (requires { Tr::getCache(r); })
      return std::make_unique<Component>(Tr::getCache(r));
    else
      return Knowledge::getKnowledge(fids, r);
  }
};

template <class R> KnowledgePtr makeComponent(R value = R{}) { return std::make_unique<Component<R>>(std::move(value)); }

} // namespace gvm
