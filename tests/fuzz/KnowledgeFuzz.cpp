// SPDX-License-Identifier: GPL-3.0-or-later
// A stored knowledge: one component, or the whole application knowledge,
// in one of its three forms. Built once per form and composition, with
//   GVM_FUZZ_COMPONENT  the component record (KnownData, SeenStorages,
//                       SeenEnvironments, FactCounter, FileSet), or
//   GVM_FUZZ_APP        the application knowledge,
//   GVM_FUZZ_FORM       Be (plain big-endian), BeCache (the "b" cache form,
//                       read with an empty registry), Le (the "s" form).
// A value read must clone, measure, encode and read back as an equal value
// with the same bytes.

#include "Check.hpp"

#include "GVM/Knowledge/AppKnowledge.hpp"

using namespace gvm;
using gvm::fuzz::require;

namespace {

enum class Form { Be, BeCache, Le };
constexpr Form kForm = Form::GVM_FUZZ_FORM;

KnowledgePtr prototype() {
#ifdef GVM_FUZZ_APP
  return appKnowledge();
#else
  return makeComponent(GVM_FUZZ_COMPONENT{});
#endif
}

const FidStore kNoIds;

// Reads a value of the prototype's composition from the whole input (the
// big-endian readers may leave a tail: it is not part of the value).
KnowledgePtr read(const Knowledge &proto, std::string_view in) {
  if constexpr (kForm == Form::Le) {
    auto v = leDecode(in, [&](LeReader &r) { return proto.peek(r); });
    if (!v)
      throw v.error();
    return std::move(*v);
  } else {
    BeReader r(in);
    return kForm == Form::Be ? proto.get(r) : proto.getKnowledge(kNoIds, r);
  }
}

std::string write(const Knowledge &k) {
  if constexpr (kForm == Form::Le) {
    std::string out = leEncodeKnowledge(k);
    require(encodedSize(k) == static_cast<int64_t>(out.size()),
            "encodedSize differs from the bytes written");
    return out;
  } else {
    return beEncode([&](BeWriter &w) {
      if (kForm == Form::Be)
        k.put(w);
      else
        k.putKnowledge(kNoIds, w);
    });
  }
}

} // namespace

GVM_FUZZ_TARGET(input) {
  static const KnowledgePtr proto = prototype();
  gvm::fuzz::FatalPatterns fatal = {"*Non-exhaustive patterns in case"};
  gvm::fuzz::FatalPatterns fatalCache = {"*Non-exhaustive patterns in case",
                                         "Nothing: Deduplicate sid"};
  auto k = gvm::fuzz::decodeOrFail(input.size(), kForm == Form::BeCache ? fatalCache : fatal,
                                   [&] { return read(*proto, input); });
  if (!k)
    return;
  const Knowledge &value = **k;
  require(value.knowledgeName() == proto->knowledgeName(), "a read value of another composition");
  require(value.clone()->equals(value), "a clone of a read value differs from it");
  (void)measureKnowledge(value);
  (void)value.knowledgeSizes();

  std::string once = gvm::fuzz::mustSucceed("encoding a read value", [&] { return write(value); });
  KnowledgePtr back = gvm::fuzz::mustSucceed("reading the encoding of a read value",
                                             [&] { return read(*proto, once); });
  require(back->equals(value), "a read value comes back different");
  if constexpr (kForm != Form::Le) { // a big-endian reader must take its whole encoding
    BeReader r(once);
    (void)(kForm == Form::Be ? proto->get(r) : proto->getKnowledge(kNoIds, r));
    require(r.atEnd(), "the encoding of a read value is not read whole");
  }
  require(write(*back) == once, "a read value encodes to other bytes the second time");
}
