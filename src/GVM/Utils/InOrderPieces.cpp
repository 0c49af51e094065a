// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/InOrderPieces.hpp"

#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace gvm {

// Reader threads claim piece numbers from a shared counter and leave each outcome in that piece's
// slot under the mutex. The calling thread waits for the slots in index order, so pieces may end
// in any order while the prefix shown grows in order. The first short or failed piece ends the
// loop, which stops further claims and joins the threads.
size_t readPiecesInOrder(size_t n, size_t pieceBytes, size_t readers, const PieceRead &read,
                         const PrefixStep &done) {
  pieceBytes = std::max<size_t>(pieceBytes, 1);
  // Rounds up without a sum that could overflow: 10 bytes in pieces of 4 give 2 + 1 = 3 pieces,
  // the last of 2 bytes.
  const size_t count = n / pieceBytes + (n % pieceBytes != 0);
  struct Piece {
    size_t got = 0;
    std::exception_ptr failure;
    bool done = false;
  };
  std::vector<Piece> pieces(count);
  std::mutex m; // guards pieces; taking it also publishes the bytes a piece read
  std::condition_variable oneDone;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  auto claim = [&]() -> std::optional<size_t> {
    if (stop.load(std::memory_order_relaxed))
      return std::nullopt;
    size_t i = next.fetch_add(1, std::memory_order_relaxed);
    return i < count ? std::optional(i) : std::nullopt;
  };
  auto lengthOf = [&](size_t i) { return std::min(pieceBytes, n - i * pieceBytes); };
  auto readOne = [&](size_t i) {
    Piece p;
    p.done = true;
    try {
      p.got = read(i * pieceBytes, lengthOf(i));
    } catch (...) {
      // Kept in the slot, as an exception leaving a thread would end the process, and an earlier
      // piece may still end the read first.
      p.failure = std::current_exception();
    }
    {
      std::lock_guard lock(m);
      pieces[i] = std::move(p);
    }
    oneDone.notify_all();
  };

  // Fewer threads where the system refuses some; with none the calling
  // thread reads every piece itself.
  TaskGroup threads;
  for (size_t t = 0; t < std::min(readers, count); ++t)
    if (!threads.trySpawn([&] {
          while (auto i = claim())
            readOne(*i);
        }))
      break;
  const bool alone = threads.threads() == 0;
  size_t length = 0;
  std::exception_ptr failure;
  try {
    for (size_t k = 0; k < count; ++k) {
      // Here only this thread claims, so the piece claimed is k and the wait below returns at
      // once.
      if (alone)
        if (auto i = claim())
          readOne(*i);
      Piece p;
      {
        std::unique_lock lock(m);
        oneDone.wait(lock, [&] { return pieces[k].done; });
        p = std::move(pieces[k]);
      }
      if (p.failure) {
        failure = p.failure;
        break;
      }
      length = k * pieceBytes + p.got;
      if (p.got > 0 || k == 0)
        done(length);
      if (p.got < lengthOf(k))
        break; // the content ended early
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Set before the join, or the readers would go on to read every piece left.
  stop.store(true, std::memory_order_relaxed);
  threads.join(); // the readers keep their failures in their pieces
  if (failure)
    std::rethrow_exception(failure);
  return length;
}

} // namespace gvm
