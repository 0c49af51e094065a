// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/Knowledge.hpp"

#include "GVM/Error.hpp"

namespace gvm {

void Knowledge::showsPrecOther(std::string &, int) const {
  fatalError("a knowledge component without a printed form");
}

SizeReport Knowledge::knowledgeSizes() const { return {{knowledgeName(), measureKnowledge(*this)}}; }

uint64_t measureKnowledge(const Knowledge &k) {
  MemoryMeter m;
  k.measure(m);
  return m.total();
}

int64_t encodedSize(const Knowledge &k) {
  // Without a buffer the writer only counts, so the size comes from the same poke that later
  // writes the bytes.
  LeWriter counter;
  k.poke(counter);
  return static_cast<int64_t>(counter.size());
}

std::string leEncodeKnowledge(const Knowledge &k) {
  auto size = static_cast<size_t>(encodedSize(k));
  std::string out(size, '\0');
  LeWriter w(out.data());
  k.poke(w);
  // Both passes run the same poke, so they agree as long as the value does not change between them
  // and poke writes the same bytes each time.
  if (w.size() != size)
    fatalError(std::string(w.size() > size ? "encode overshot end of " : "encode undershot end of ") +
               std::to_string(size) + " byte long buffer");
  return out;
}

void putListOfKnowledge(BeWriter &w, const std::vector<const Knowledge *> &ks) {
  w.putCount(ks.size());
  for (const Knowledge *k : ks)
    k->put(w);
}

// ------------------------------------------------------------ ()

namespace {
[[noreturn]] void noCacheForm() { fatalError("The empty knowledge () has no cache encoding"); }
} // namespace

void UnitKnowledge::put(BeWriter &) const { noCacheForm(); }
KnowledgePtr UnitKnowledge::get(BeReader &) const { noCacheForm(); }
void UnitKnowledge::poke(LeWriter &) const { noCacheForm(); }
KnowledgePtr UnitKnowledge::peek(LeReader &) const { noCacheForm(); }

// ------------------------------------------------------------ pairs

KnowledgePair::KnowledgePair(KnowledgePtr first, KnowledgePtr second)
    : first_(std::move(first)), second_(std::move(second)) {}

KnowledgePtr makePair(KnowledgePtr first, KnowledgePtr second) {
  return std::make_unique<KnowledgePair>(std::move(first), std::move(second));
}

KnowledgePtr KnowledgePair::emptyKnowledge() const {
  return makePair(first_->emptyKnowledge(), second_->emptyKnowledge());
}

KnowledgePtr KnowledgePair::clone() const { return makePair(first_->clone(), second_->clone()); }

void KnowledgePair::learn(const FactContext &c) {
  // Both members share one context, so a file index looked up by the first is already there for
  // the second.
  first_->learn(c);
  second_->learn(c);
}

Text KnowledgePair::knowledgeName() const {
  // C and D act as brackets, which keeps the nesting readable from the name: c beside the pair (s,
  // e) gives Cc_Cs_eDD, while (c, s) beside e gives CCc_sD_eD.
  Text name = "C";
  name.append(first_->knowledgeName());
  name.push_back('_');
  name.append(second_->knowledgeName());
  name.push_back('D');
  return name;
}

SizeReport KnowledgePair::knowledgeSizes() const {
  SizeReport r = first_->knowledgeSizes();
  SizeReport b = second_->knowledgeSizes();
  r.insert(r.end(), b.begin(), b.end());
  // This entry is a new walk over both members, so it counts again the bytes their own entries
  // report; adding up the list would count them more than once.
  r.emplace_back(knowledgeName(), measureKnowledge(*this));
  return r;
}

void KnowledgePair::measure(MemoryMeter &m) const {
  m.add(MemoryMeter::block(sizeof(*this)));
  first_->measure(m);
  second_->measure(m);
}

bool KnowledgePair::equals(const Knowledge &o) const {
  if (o.kind() != ComponentKind::Pair)
    return false;
  const auto &p = static_cast<const KnowledgePair &>(o);
  return first_->equals(*p.first_) && second_->equals(*p.second_);
}

void KnowledgePair::put(BeWriter &w) const {
  first_->put(w);
  second_->put(w);
}

KnowledgePtr KnowledgePair::get(BeReader &r) const {
  // Read in two statements because C++ leaves open the order in which call arguments are
  // evaluated, and the first member's bytes come first.
  KnowledgePtr a = first_->get(r);
  KnowledgePtr b = second_->get(r);
  return makePair(std::move(a), std::move(b));
}

void KnowledgePair::poke(LeWriter &w) const {
  first_->poke(w);
  second_->poke(w);
}

KnowledgePtr KnowledgePair::peek(LeReader &r) const {
  KnowledgePtr a = first_->peek(r);
  KnowledgePtr b = second_->peek(r);
  return makePair(std::move(a), std::move(b));
}

void KnowledgePair::putKnowledge(const FidStore &fids, BeWriter &w) const {
  // Passing putKnowledge down matters: the inherited default would call put and write the members
  // in the plain form instead of their cache form.
  first_->putKnowledge(fids, w);
  second_->putKnowledge(fids, w);
}

KnowledgePtr KnowledgePair::getKnowledge(const FidStore &fids, BeReader &r) const {
  KnowledgePtr a = first_->getKnowledge(fids, r);
  KnowledgePtr b = second_->getKnowledge(fids, r);
  return makePair(std::move(a), std::move(b));
}

Knowledge *KnowledgePair::component(ComponentKind k) {
  // The first member is compared, not searched: in ((c, s), e) a search for s gives null, while in
  // (c, (s, e)) it is found.
  if (first_->kind() == k)
    return first_.get();
  return second_->component(k);
}

} // namespace gvm
