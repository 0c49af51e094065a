// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A content read in pieces by several threads and consumed in order while
// later pieces are still being read (the log, digested as it arrives).

#include <cstddef>
#include <functional>

namespace gvm {

// Reads piece by piece. Given where a piece starts and its length, reads it
// and gives the bytes it read: fewer when the content ends early. May throw.
using PieceRead = std::function<size_t(size_t from, size_t length)>;
// Shown the length of the content done so far, from the start.
using PrefixStep = std::function<void(size_t length)>;

// Reads the n bytes [0, n) in pieces of `pieceBytes` (the last one shorter)
// that `readers` threads take in order, and runs `done` on the calling
// thread each time the prefix whose pieces are all read grows (and once on
// the empty prefix when the first piece reads nothing). As a read from start
// to end would, it stops at the first piece in order that threw (its
// exception is rethrown) or that read short (the prefix up to its end was
// the last one shown).
// An exception of `done` stops the read and passes through. The threads are
// joined before it returns or throws; with no thread to be had, the calling
// thread reads every piece itself. Gives the length read.
size_t readPiecesInOrder(size_t n, size_t pieceBytes, size_t readers, const PieceRead &read,
                         const PrefixStep &done);

} // namespace gvm
