// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builders of the two printed forms that operations and facts use, shared
// by the current and the legacy printers. Each builder appends its opening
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

// The record form: "Name {f = v, g = w}", in parentheses at precedence 11
// and above; values at precedence 0.
class Record {
public:
  Record(std::string &out, int prec, std::string_view name) : out_(out), paren_(prec >= kArgPrec) {
    if (paren_)
      out_ += '(';
    out_ += name;
    out_ += " {";
  }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ~Record() {
    out_ += '}';
    if (paren_)
      out_ += ')';
  }
  template <class F> Record &field(std::string_view label, F &&value) {
    if (!first_)
      out_ += ", ";
    first_ = false;
    out_ += label;
    out_ += " = ";
    value(out_);
    return *this;
  }
  Record &text(std::string_view label, std::string_view t) {
    return field(label, [&](std::string &o) { showsText(o, t); });
  }
  Record &integer(std::string_view label, int64_t n) {
    return field(label, [&](std::string &o) { showsInt(o, 0, n); });
  }
  Record &fileId(std::string_view label, const FileId &f) {
    return field(label, [&](std::string &o) { showsPrecFileId(o, 0, f); });
  }
  template <class M> Record &attrs(std::string_view label, const std::vector<FilePathAttr<M>> &as) {
    return field(label, [&](std::string &o) {
      showsList(o, as, [](std::string &o2, const FilePathAttr<M> &a) { showsFilePathAttr(o2, 0, a); });
    });
  }

private:
  std::string &out_;
  bool paren_;
  bool first_ = true;
};

} // namespace gvm::showforms
