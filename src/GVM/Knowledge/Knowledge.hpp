// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The knowledge interface and its composition.
//
// Everything the program knows after folding the facts of a log is a
// composition of small components (known data, storage and environment
// registers, fact counter, file set). Each component implements `Knowledge`;
// so do the empty component `()` and a pair of two compositions, so any
// composition is a nest of pairs built at run time (GVM/Knowledge/
// AppKnowledge.hpp builds the program's own).
//
// A composition is updated in place by `learnFact`: every fact goes to every
// component, first component of a pair first. Whoever must keep an old value
// takes a `clone()` first.
//
// The cache operations (the serialisable part) write and read the value in
// the big-endian cache form (`putKnowledge` / `getKnowledge`, which take the
// file-id registry and read none of it), the plain big-endian form (`put` /
// `get`) and the little-endian form (`poke` / `peek`). A pair writes its
// first component's bytes, then its second's, with nothing around them. The
// readers are called on a prototype of the composition and return a new
// value of the same composition; on failure they throw the encoding's error
// (DecodeError, PeekException) and no value is produced. `()` has no cache
// form: asking it for one is a broken invariant.

#include "GVM.hpp"
#include "GVM/BeEncoding.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/MemorySize.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Op/Op.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gvm {

// One fact on its way through a composition, with the file-id registry it
// arose with. The file index of the fact's identity is looked up once, by
// the first component that needs it, and shared by the others: the lookup
// is the dearest part of a step. Lives for one learnFact call only.
// The interpreter may have found the index already (FactFileIndex); then
// the registry is not read.
class FactContext {
public:
  FactContext(const FidStore &fids, const Fact &fact) : fids(fids), fact(fact) {}
  FactContext(const FidStore &fids, const Fact &fact, FactFileIndex known)
      : fids(fids), fact(fact), index_(known) {}
  // The index of f (the fact's identity); fatal stop "Nothing: Unknown
  // FileId ..." when the registry does not hold it.
  FidIndex fileIndex(const FileId &f) const {
    if (index_.state == FactFileIndex::State::Unknown) {
      index_.index = lookupFileIdIndex(fids, f);
      index_.state = FactFileIndex::State::Found;
    } else if (index_.state == FactFileIndex::State::Missing) {
      unknownFileId(f);
    }
    return index_.index;
  }

  const FidStore &fids;
  const Fact &fact;

private:
  mutable FactFileIndex index_;
};

enum class ComponentKind : uint8_t {
  Unit,
  Pair,
  KnownData,
  SeenStorages,
  SeenEnvironments,
  FactCounter,
  FileSet,
  // A component defined above this layer (the built-in tests' own); it
  // prints itself (showsPrecOther).
  Other
};

class Knowledge {
public:
  virtual ~Knowledge() = default;

  virtual ComponentKind kind() const = 0;
  // A new value of the same composition before any fact.
  virtual std::unique_ptr<Knowledge> emptyKnowledge() const = 0;
  virtual std::unique_ptr<Knowledge> clone() const = 0;
  // Learns one fact in place. A broken invariant (an unknown file identity)
  // is a fatal stop; in a pair the first component has then learnt the fact
  // and the second has not, and the value must not be used any more.
  void learnFact(const FidStore &fids, const Fact &fact) { learn(FactContext(fids, fact)); }
  // The same with the file index the interpreter found for the fact.
  void learnFact(const FidStore &fids, const Fact &fact, FactFileIndex known) {
    learn(FactContext(fids, fact, known));
  }
  virtual void learn(const FactContext &c) = 0;
  // Depends on the composition only: "c", "s", "e", "f", "k3", "" for (),
  // "C" first "_" second "D" for a pair.
  virtual Text knowledgeName() const = 0;
  // The memory report: by default one entry (name, bytes of the whole value).
  virtual SizeReport knowledgeSizes() const;
  // Adds the memory of this value (its own block and all it reaches).
  virtual void measure(MemoryMeter &m) const = 0;
  // Same composition and equal values.
  virtual bool equals(const Knowledge &o) const = 0;
  // The printed form of a component of kind Other (GVM/Knowledge/
  // ShowKnowledge.hpp prints the others). Default: a broken invariant.
  virtual void showsPrecOther(std::string &out, int prec) const;

  // ---- serialisable part
  virtual bool serializable() const { return true; }
  virtual void put(BeWriter &w) const = 0;
  virtual std::unique_ptr<Knowledge> get(BeReader &r) const = 0;
  virtual void poke(LeWriter &w) const = 0;
  virtual std::unique_ptr<Knowledge> peek(LeReader &r) const = 0;
  virtual void putKnowledge(const FidStore &, BeWriter &w) const { put(w); }
  virtual std::unique_ptr<Knowledge> getKnowledge(const FidStore &, BeReader &r) const {
    return get(r);
  }

  // ---- finding components (the accessor rules)
  // This value when it is a component of kind k; for a pair, its first
  // member when that is of kind k, else the search goes on in the second
  // member; null when the composition holds none along that chain.
  virtual Knowledge *component(ComponentKind k) { return kind() == k ? this : nullptr; }
  const Knowledge *component(ComponentKind k) const {
    return const_cast<Knowledge *>(this)->component(k);
  }
};

using KnowledgePtr = std::unique_ptr<Knowledge>;

// The bytes of memory the value occupies, by one walk.
uint64_t measureKnowledge(const Knowledge &k);
// The little-endian size of the value (what `poke` writes).
int64_t encodedSize(const Knowledge &k);
// The whole value in the little-endian form, in one buffer of exactly its
// size (fatal stop "encode overshot/undershot end of N byte long buffer" if
// the writer disagrees with its size).
std::string leEncodeKnowledge(const Knowledge &k);
// A count, then each value's plain big-endian bytes.
void putListOfKnowledge(BeWriter &w, const std::vector<const Knowledge *> &ks);

// The empty component: learns nothing, named "", has no cache form.
class UnitKnowledge final : public Knowledge {
public:
  ComponentKind kind() const override { return ComponentKind::Unit; }
  KnowledgePtr emptyKnowledge() const override { return std::make_unique<UnitKnowledge>(); }
  KnowledgePtr clone() const override { return std::make_unique<UnitKnowledge>(); }
  void learn(const FactContext &) override {}
  Text knowledgeName() const override { return ""; }
  void measure(MemoryMeter &m) const override { m.add(MemoryMeter::block(sizeof(*this))); }
  bool equals(const Knowledge &o) const override { return o.kind() == ComponentKind::Unit; }
  bool serializable() const override { return false; }
  void put(BeWriter &) const override;
  KnowledgePtr get(BeReader &) const override;
  void poke(LeWriter &) const override;
  KnowledgePtr peek(LeReader &) const override;
};

// Two compositions side by side.
class KnowledgePair final : public Knowledge {
public:
  KnowledgePair(KnowledgePtr first, KnowledgePtr second);

  Knowledge &first() { return *first_; }
  Knowledge &second() { return *second_; }
  const Knowledge &first() const { return *first_; }
  const Knowledge &second() const { return *second_; }

  ComponentKind kind() const override { return ComponentKind::Pair; }
  KnowledgePtr emptyKnowledge() const override;
  KnowledgePtr clone() const override;
  void learn(const FactContext &c) override;
  Text knowledgeName() const override;
  // a's report, b's report, then the whole pair.
  SizeReport knowledgeSizes() const override;
  void measure(MemoryMeter &m) const override;
  bool equals(const Knowledge &o) const override;

  bool serializable() const override { return first_->serializable() && second_->serializable(); }
  void put(BeWriter &w) const override;
  KnowledgePtr get(BeReader &r) const override;
  void poke(LeWriter &w) const override;
  KnowledgePtr peek(LeReader &r) const override;
  void putKnowledge(const FidStore &fids, BeWriter &w) const override;
  KnowledgePtr getKnowledge(const FidStore &fids, BeReader &r) const override;

  Knowledge *component(ComponentKind k) override;

private:
  KnowledgePtr first_, second_;
};

KnowledgePtr makePair(KnowledgePtr first, KnowledgePtr second);

} // namespace gvm
