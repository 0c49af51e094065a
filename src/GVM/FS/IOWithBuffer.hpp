// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte-buffer layer: a state layer whose state is the operation byte
// buffer, which it offers through BufferMonad. Every command runs on one,
// starting with no buffer (runIOWithBuffer). A background task starts from
// its own copy of the buffer and must not append to it.

#include "GVM/FS/OpBuffer.hpp"
#include "GVM/FS/StateLayer.hpp"

#include <utility>

namespace gvm {

class IOWithBuffer : public StateLayer<OpBuffer> {
public:
  explicit IOWithBuffer(FileSystem &inner, OpBuffer initial = {})
      : StateLayer(inner, std::move(initial)) {}

  void clearBuffer() override { state().clear(); }
  void appendToBuffer(std::string_view bytes) override { state().append(bytes); }
  BufferContents bufferContents() override { return state().contents(); }
  std::string_view bufferWithTail(std::string_view tail) override {
    return state().withTail(tail);
  }
  int64_t bufferLength() override { return state().count(); }
  void forkFS(Task task) override { forkAs<IOWithBuffer>(std::move(task)); }

  // A diagnostic: one line describing the buffer, through putLine.
  void showBuffer() { putLine(OutputLine::printed(state().show())); }
};

// Runs action(layer) on a fresh byte-buffer layer over `inner` and gives its
// result; the buffer left at the end is dropped.
template <class F> auto runIOWithBuffer(FileSystem &inner, F &&action) {
  IOWithBuffer layer(inner);
  return std::forward<F>(action)(layer);
}

} // namespace gvm
