// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The builder of the positional printed form of operations, shared by the
// current and the legacy printers (records print through their field lists,
// GVM/Fields.hpp). Each builder appends its opening
// on construction and its closing when it goes out of scope, so a form is
// one expression: Positional(out, prec, "WithTag ").text(tag);

#include "GVM.hpp"
#include "GVM/Show.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gvm::showforms {

// The positional form: "Name f1 f2", each field at precedence 11, the whole
// in parentheses at precedence 11 and above. `name` ends in the blank.
class Positional {
public:
  Positional(std::string &out, int prec, std::string_view name)
      : out_(out), paren_(prec >= kArgPrec) {
    if (paren_)
      out_ += '(';
    out_ += name;
  }
  Positional(const Positional &) = delete;
  Positional &operator=(const Positional &) = delete;
  ~Positional() {
    if (paren_)
      out_ += ')';
  }

  Positional &text(std::string_view t) {
    sep();
    showsText(out_, t);
    return *this;
  }
  Positional &bytes(std::string_view b) {
    sep();
    showsBytes(out_, b);
    return *this;
  }
  Positional &integer(int64_t n) {
    sep();
    showsInt(out_, kArgPrec, n);
    return *this;
  }
  Positional &version(SessionVersion v) {
    sep();
    showsPrecSessionVersion(out_, kArgPrec, v);
    return *this;
  }
  Positional &priority(const Priority &p) {
    sep();
    showsPriority(out_, kArgPrec, p);
    return *this;
  }
  Positional &fileId(const FileId &f) {
    sep();
    showsPrecFileId(out_, kArgPrec, f);
    return *this;
  }
  template <class F> Positional &with(F &&f) {
    sep();
    f(out_);
    return *this;
  }

private:
  void sep() {
    if (!first_)
      out_ += ' ';
    first_ = false;
  }
  std::string &out_;
  bool paren_;
  bool first_ = true;
};

} // namespace gvm::showforms
