// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FactCounter.hpp"

#include "GVM/Show.hpp"

namespace gvm {

// Prints the counter as a record and codes it in both byte orders; a put or poke must stay paired
// with its own get or peek, since the 8 bytes carry no tag that would reveal a mismatch.
void showsFactCounter(std::string &out, int prec, const FactCounter &c) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "FactCounter {fc_c = ";
    showsInt(out, 0, c.fc_c);
    out += '}';
  });
}

void putFactCounter(BeWriter &w, const FactCounter &c) { w.putInt64(c.fc_c); }
FactCounter getFactCounter(BeReader &r) { return FactCounter{r.getInt64()}; }
void pokeFactCounter(LeWriter &w, const FactCounter &c) { w.putInt64(c.fc_c); }
FactCounter peekFactCounter(LeReader &r) { return FactCounter{r.getInt64()}; }

} // namespace gvm
