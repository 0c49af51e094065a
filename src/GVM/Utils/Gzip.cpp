// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Gzip.hpp"

#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gvm {

namespace {

constexpr int kGzipWindow = 15 + 16; // a 15-bit window in the gzip wrapper
constexpr int kMemLevel = 8;
// zlib is fed at most this much at a time (its counters are 32 bits).
constexpr size_t kStep = size_t{1} << 30;
// The first room taken for a member is at most this many times its
// compressed size (a damaged length must not claim gigabytes); deflate
// itself expands by at most 1032 times.
constexpr size_t kMaxFirstRatio = 64;
// Deflate expands a byte of its own into at most this many.
constexpr size_t kMaxRatio = 1032;
// Members are at most this long: their length field is 32 bits.
constexpr size_t kMaxMemberBytes = size_t{1} << 30;
// Less work than this stays on the calling thread.
constexpr size_t kParallelMinBytes = size_t{4} << 20;

// The header of a member of a large payload, its length field (bytes 16 to
// 19) left zero; the trailer (CRC-32, length mod 2^32) is 8 bytes.
constexpr unsigned char kMemberHeader[] = {0x1f, 0x8b, 8,   4,   0, 0, 0, 0, 0, 3,
                                           8,    0,    'G', 'V', 4, 0, 0, 0, 0, 0};
constexpr size_t kHeaderBytes = sizeof kMemberHeader;
constexpr size_t kLengthAt = 16;
constexpr size_t kTrailerBytes = 8;

// The payload given in pieces (a member's share of the chunks).
using Pieces = std::vector<std::string_view>;

class Deflater {
public:
  // `windowBits` as deflateInit2 takes it: the gzip wrapper or raw deflate.
  explicit Deflater(int windowBits) {
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      fatalError("gzip: the compressor could not be set up");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater &) = delete;
  Deflater &operator=(const Deflater &) = delete;

  // Appends one stream holding the pieces concatenated to `out`.
  void compress(std::span<const std::string_view> pieces, Bytes &out) {
    size_t used = out.size();
    if (pieces.empty())
      feed({}, true, out, used);
    for (size_t i = 0; i < pieces.size(); ++i)
      feed(pieces[i], i + 1 == pieces.size(), out, used);
    out.resize(used);
    if (deflateReset(&z_) != Z_OK)
      fatalError("gzip: the compressor could not be reset");
  }

private:
  // Compresses `in` into out[used...]; `finish` ends the stream.
  void feed(std::string_view in, bool finish, Bytes &out, size_t &used) {
    size_t pos = 0;
    for (;;) {
      size_t step = std::min(in.size() - pos, kStep);
      z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + pos));
      z_.avail_in = static_cast<uInt>(step);
      bool last = finish && pos + step == in.size();
      int flush = last ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        if (out.size() - used < 65536)
          out.resize(std::max<size_t>(out.size() * 2, used + 65536));
        size_t room = std::min(out.size() - used, kStep);
        z_.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        z_.avail_out = static_cast<uInt>(room);
        rc = deflate(&z_, flush);
        used += room - z_.avail_out;
        if (rc == Z_STREAM_ERROR)
          fatalError("gzip: the compressor failed");
      } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
      pos += step;
      if (pos == in.size())
        break;
    }
  }

  z_stream z_{};
};

// The length of the last member's payload as its trailer states it (mod
// 2^32), bounded by what the input can expand to: a room to start from.
size_t statedLength(std::string_view data) {
  if (data.size() < 18)
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(data.data() + data.size() - 4);
  size_t n = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return std::min(n, data.size() * kMaxFirstRatio);
}

std::string formatError(const z_stream &z, const char *fallback) {
  return std::string("gzip format error: ") + (z.msg ? z.msg : fallback);
}

uint32_t le32(const char *p) {
  const auto *u = reinterpret_cast<const unsigned char *>(p);
  return uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 | uint32_t{u[3]} << 24;
}

void putLe32(char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>(v >> (8 * i));
}

// How many threads `bytes` of work in `parts` independent parts take.
size_t threadsFor(size_t bytes, size_t parts) {
  if (bytes < kParallelMinBytes)
    return 1;
  return std::min(workerLimit(), parts);
}

// Runs work(slot, i) for every i below n, on `threads` threads at most (the
// caller's among them; slot numbers the thread, below `threads`), until one
// returns false. An exception thrown by a work (a fatal stop) is thrown
// again on the caller's thread once every thread has been joined: the one
// of the smallest i. A thread the system refuses leaves its share to the
// others.
template <class Work> void forEachPart(size_t n, size_t threads, Work work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failureLock;
  size_t failedAt = n;
  std::exception_ptr failure;
  auto run = [&](size_t slot) {
    while (!stop.load(std::memory_order_relaxed)) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n)
        return;
      try {
        if (!work(slot, i))
          stop.store(true, std::memory_order_relaxed);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
        }
        stop.store(true, std::memory_order_relaxed);
      }
    }
  };
  // A slot whose thread the system refuses runs after slot 0, which has
  // taken every part by then.
  parallelFor(threads, run);
  if (failure)
    std::rethrow_exception(failure);
}

// The chunks cut into members' shares of `memberBytes` each.
std::vector<Pieces> sharesOf(std::span<const std::string_view> chunks, size_t memberBytes) {
  std::vector<Pieces> shares(1);
  size_t room = memberBytes;
  for (std::string_view c : chunks) {
    while (!c.empty()) {
      if (room == 0) {
        shares.emplace_back();
        room = memberBytes;
      }
      size_t n = std::min(room, c.size());
      shares.back().push_back(c.substr(0, n));
      c.remove_prefix(n);
      room -= n;
    }
  }
  return shares;
}

// Appends one member of a large payload holding the pieces to `out`.
void appendMember(Deflater &raw, const Pieces &pieces, Bytes &out) {
  size_t start = out.size();
  out.append(reinterpret_cast<const char *>(kMemberHeader), kHeaderBytes);
  raw.compress(pieces, out);
  uLong crc = crc32(0, nullptr, 0);
  size_t size = 0;
  for (std::string_view p : pieces) {
    for (size_t at = 0; at < p.size(); at += kStep) {
      size_t n = std::min(p.size() - at, kStep);
      crc = crc32(crc, reinterpret_cast<const Bytef *>(p.data() + at), static_cast<uInt>(n));
    }
    size += p.size();
  }
  char trailer[kTrailerBytes];
  putLe32(trailer, static_cast<uint32_t>(crc));
  putLe32(trailer + 4, static_cast<uint32_t>(size));
  out.append(trailer, kTrailerBytes);
  putLe32(out.data() + start + kLengthAt, static_cast<uint32_t>(out.size() - start));
}

} // namespace

Bytes gzipCompress(std::span<const std::string_view> chunks, size_t memberBytes) {
  if (memberBytes == 0 || memberBytes > kMaxMemberBytes)
    fatalError("gzip: a member size out of range");
  size_t total = 0;
  for (std::string_view c : chunks)
    total += c.size();
  Bytes out;
  if (total <= memberBytes) {
    Deflater(kGzipWindow).compress(chunks, out);
    return out;
  }
  // Each member on its own, a compressor for each thread set up here.
  std::vector<Pieces> shares = sharesOf(chunks, memberBytes);
  size_t threads = threadsFor(total, shares.size());
  std::vector<std::unique_ptr<Deflater>> raw;
  for (size_t t = 0; t < threads; ++t)
    raw.push_back(std::make_unique<Deflater>(-15));
  std::vector<Bytes> members(shares.size());
  forEachPart(shares.size(), threads, [&](size_t slot, size_t i) {
    appendMember(*raw[slot], shares[i], members[i]);
    return true;
  });
  size_t size = 0;
  for (const Bytes &m : members)
    size += m.size();
  out.reserve(size);
  // Each member goes once joined, so the compressed bytes are not held twice.
  for (Bytes &m : members) {
    out += m;
    Bytes().swap(m);
  }
  return out;
}

struct GzipWriter::State {
  // A member on its way: its payload until compressed, then its bytes.
  struct Job {
    Bytes in, out;
    bool done = false;
    std::exception_ptr failure;
  };

  GzipSink sink;
  size_t memberBytes, threads;
  Bytes pending;        // the member being filled
  bool members = false; // a full member was followed by more: members of our own form
  bool finished = false;
  std::optional<Failure> failed; // the sink's failure, kept

  // Under the lock: every member given and not yet written, in payload
  // order (the first `taken` of them taken by a thread), whether each is
  // done, and the stop.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Job>> inOrder;
  size_t taken = 0;
  bool stopping = false;
  size_t workers = 0; // threads that started
  // One compressor for each thread, set up on the caller's (where its
  // failure is a stop), and the caller's own where no thread started.
  std::vector<std::unique_ptr<Deflater>> raws;
  std::unique_ptr<Deflater> own;
  TaskGroup pool; // last: joined before the rest goes

  State(GzipSink s, size_t bytes, size_t t) : sink(std::move(s)), memberBytes(bytes), threads(t) {}

  ~State() {
    {
      std::lock_guard hold(lock);
      stopping = true;
    }
    changed.notify_all(); // the pool's threads end and are joined as it goes
  }

  void work(Deflater &raw) {
    for (;;) {
      Job *job = nullptr;
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return stopping || taken < inOrder.size(); });
        if (stopping)
          return;
        job = inOrder[taken++].get();
      }
      compress(raw, *job);
      {
        std::lock_guard hold(lock);
        job->done = true;
      }
      changed.notify_all();
    }
  }

  static void compress(Deflater &raw, Job &job) {
    try {
      appendMember(raw, Pieces{job.in}, job.out);
    } catch (...) {
      job.failure = std::current_exception();
    }
    Bytes().swap(job.in); // the payload goes as soon as it is compressed
  }

  Result<void> put(std::string_view bytes) {
    if (failed)
      return fail(*failed);
    if (Result<void> r = sink(bytes); !r) {
      failed = r.error();
      return r;
    }
    return {};
  }

  void startThreads() {
    for (size_t t = 0; t < threads; ++t) {
      raws.push_back(std::make_unique<Deflater>(-15));
      if (!pool.trySpawn([this, &raw = *raws.back()] { work(raw); }))
        break; // the system gives no more
      ++workers;
    }
    if (workers == 0)
      own = std::make_unique<Deflater>(-15);
  }

  // Writes the oldest members while more than `keep` wait (waiting for each
  // to be compressed), and any others already compressed.
  Result<void> drain(size_t keep) {
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::unique_lock hold(lock);
        if (inOrder.empty())
          return {};
        if (inOrder.size() <= keep && !inOrder.front()->done)
          return {};
        changed.wait(hold, [&] { return inOrder.front()->done; });
        job = std::move(inOrder.front());
        inOrder.pop_front();
        --taken;
      }
      if (job->failure)
        std::rethrow_exception(job->failure);
      if (Result<void> r = put(job->out); !r)
        return r;
    }
  }

  // Hands the full member to the threads.
  Result<void> submit() {
    if (!members) {
      members = true;
      startThreads();
    }
    auto job = std::make_unique<Job>();
    job->in = std::move(pending);
    pending = Bytes();
    if (own) {
      compress(*own, *job);
      if (job->failure)
        std::rethrow_exception(job->failure);
      return put(job->out);
    }
    {
      std::lock_guard hold(lock);
      inOrder.push_back(std::move(job));
    }
    changed.notify_all();
    return drain(workers);
  }
};

GzipWriter::GzipWriter(GzipSink sink, size_t memberBytes, size_t threads) {
  if (memberBytes == 0 || memberBytes > kMaxMemberBytes)
    fatalError("gzip: a member size out of range");
  s_ = std::make_unique<State>(std::move(sink), memberBytes, std::max<size_t>(threads, 1));
}

GzipWriter::~GzipWriter() = default;

size_t GzipWriter::defaultGzipThreads() { return std::min<size_t>(workerLimit(), 4); }

Result<void> GzipWriter::write(std::string_view bytes) {
  State &s = *s_;
  if (s.finished)
    fatalError("gzip: written after its end");
  if (s.failed)
    return fail(*s.failed);
  while (!bytes.empty()) {
    if (s.pending.size() == s.memberBytes)
      if (Result<void> r = s.submit(); !r)
        return r;
    if (s.pending.capacity() < s.memberBytes)
      s.pending.reserve(s.memberBytes);
    size_t n = std::min(bytes.size(), s.memberBytes - s.pending.size());
    s.pending.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return {};
}

Result<void> GzipWriter::finish() {
  State &s = *s_;
  if (s.finished)
    fatalError("gzip: ended twice");
  s.finished = true;
  if (s.failed)
    return fail(*s.failed);
  if (!s.members) {
    // One member, as zlib writes it, fed the whole payload at once as
    // gzipCompress feeds it.
    Bytes out;
    std::string_view whole = s.pending;
    Deflater(kGzipWindow).compress(std::span<const std::string_view>(&whole, 1), out);
    Bytes().swap(s.pending);
    return s.put(out);
  }
  if (Result<void> r = s.submit(); !r)
    return r;
  return s.drain(0);
}

namespace {

// zlib's inflate over the whole data: slower than libdeflate, but it tells
// data cut short from other damage.
Result<Bytes> inflateWithZlib(std::string_view data) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindow) != Z_OK)
    fatalError("gzip: the decompressor could not be set up");
  struct End {
    z_stream &z;
    ~End() { inflateEnd(&z); }
  } end{z};

  Bytes out;
  out.resize(std::max<size_t>(statedLength(data), 4096));
  size_t used = 0, pos = 0;
  bool inMember = false;
  for (;;) {
    if (pos == data.size() && !inMember)
      break; // every member ended with the input
    inMember = true;
    size_t step = std::min(data.size() - pos, kStep);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + pos));
    z.avail_in = static_cast<uInt>(step);
    if (out.size() == used)
      out.resize(out.size() * 2);
    size_t room = std::min(out.size() - used, kStep);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z, Z_NO_FLUSH);
    pos += step - z.avail_in;
    used += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      inMember = false;
      if (inflateReset(&z) != Z_OK)
        fatalError("gzip: the decompressor could not be reset");
      continue;
    }
    if (rc == Z_BUF_ERROR) {
      // No progress: either the output is full or the input ran out.
      if (z.avail_out == 0)
        continue;
      return fail("premature end of compressed data stream");
    }
    if (rc != Z_OK)
      return fail(formatError(z, "invalid data"));
    if (pos == data.size() && z.avail_out != 0)
      return fail("premature end of compressed data stream");
  }
  if (data.empty())
    return fail("premature end of compressed data stream");
  out.resize(used);
  return out;
}

class Decompressor {
public:
  Decompressor() : d_(libdeflate_alloc_decompressor()) {
    if (!d_)
      fatalError("gzip: the decompressor could not be set up");
  }
  ~Decompressor() { libdeflate_free_decompressor(d_); }
  Decompressor(const Decompressor &) = delete;
  Decompressor &operator=(const Decompressor &) = delete;
  libdeflate_decompressor *get() { return d_; }

private:
  libdeflate_decompressor *d_;
};

} // namespace

Result<Bytes> gzipDecompressInOrder(std::string_view data) {
  // libdeflate decodes a whole member into room given beforehand: the
  // trailer's length (exact for a single member below 4 GiB) to start with,
  // twice as much whenever that is short.
  Decompressor d;
  Bytes out;
  size_t pos = 0;
  while (pos < data.size()) {
    std::string_view member = data.substr(pos);
    size_t room = pos == 0 ? statedLength(data) : 0;
    if (room == 0)
      room = member.size() * 4 + 64;
    for (;;) {
      size_t base = out.size(), inUsed = 0, outUsed = 0;
      if (out.capacity() < base + room)
        out.reserve(base + room);
      libdeflate_result r = LIBDEFLATE_BAD_DATA;
      out.resize_and_overwrite(base + room, [&](char *p, size_t) {
        r = libdeflate_gzip_decompress_ex(d.get(), member.data(), member.size(), p + base, room,
                                          &inUsed, &outUsed);
        return base + (r == LIBDEFLATE_SUCCESS ? outUsed : 0);
      });
      if (r == LIBDEFLATE_SUCCESS) {
        pos += inUsed;
        break;
      }
      if (r != LIBDEFLATE_INSUFFICIENT_SPACE)
        return inflateWithZlib(data); // damaged: zlib names the fault
      room *= 2;
    }
  }
  if (data.empty())
    return fail("premature end of compressed data stream");
  return out;
}

namespace {

// A member of a large payload: where it lies in the data and in the payload.
struct Member {
  size_t at, size, outAt;
  uint32_t length; // of its payload
};

// The members of the data as their headers place them, if every one carries
// the length field and they tile the data exactly, each stating a payload it
// could expand to.
std::optional<std::vector<Member>> membersOf(std::string_view data) {
  std::vector<Member> members;
  size_t pos = 0, outAt = 0;
  while (pos < data.size()) {
    std::string_view rest = data.substr(pos);
    if (rest.size() < kHeaderBytes + kTrailerBytes ||
        std::memcmp(rest.data(), kMemberHeader, 4) != 0 ||
        std::memcmp(rest.data() + 10, kMemberHeader + 10, kLengthAt - 10) != 0)
      return std::nullopt;
    size_t size = le32(rest.data() + kLengthAt);
    if (size < kHeaderBytes + kTrailerBytes || size > rest.size())
      return std::nullopt;
    uint32_t length = le32(rest.data() + size - 4);
    if (length > (size - kHeaderBytes - kTrailerBytes) * kMaxRatio)
      return std::nullopt;
    members.push_back({pos, size, outAt, length});
    pos += size;
    outAt += length;
  }
  if (members.empty())
    return std::nullopt;
  return members;
}

// Decodes member m of the data into its place in the payload at `p`;
// false unless it decodes exactly as its header and trailer state.
bool decodeMember(Decompressor &d, std::string_view data, const Member &m, char *p) {
  size_t inUsed = 0, outUsed = 0;
  libdeflate_result r = libdeflate_gzip_decompress_ex(d.get(), data.data() + m.at, m.size,
                                                      p + m.outAt, m.length, &inUsed, &outUsed);
  return r == LIBDEFLATE_SUCCESS && inUsed == m.size && outUsed == m.length;
}

// Room for `total` bytes whose content the members write.
void sizeForMembers(Bytes &out, size_t total) {
  out.reserve(total);
  out.resize_and_overwrite(total, [](char *, size_t n) { return n; });
}

} // namespace

Result<Bytes> gzipDecompress(std::string_view data) {
  // The members into their places in one buffer, sized beforehand. Any
  // member that decodes otherwise than its header and trailer promise sends
  // the whole data to the reading in order, which names the fault.
  std::optional<std::vector<Member>> members = membersOf(data);
  if (!members)
    return gzipDecompressInOrder(data);
  size_t total = members->back().outAt + members->back().length;
  size_t threads = threadsFor(total, members->size());
  std::vector<std::unique_ptr<Decompressor>> ds;
  for (size_t t = 0; t < threads; ++t)
    ds.push_back(std::make_unique<Decompressor>());
  Bytes out;
  out.reserve(total);
  std::atomic<bool> whole{true};
  out.resize_and_overwrite(total, [&](char *p, size_t) {
    forEachPart(members->size(), threads, [&](size_t slot, size_t i) {
      if (decodeMember(*ds[slot], data, (*members)[i], p))
        return true;
      whole.store(false, std::memory_order_relaxed);
      return false;
    });
    return whole.load(std::memory_order_relaxed) ? total : 0;
  });
  if (!whole.load(std::memory_order_relaxed))
    return gzipDecompressInOrder(data);
  return out;
}

struct GzipInBackground::State {
  std::string_view data;
  std::vector<Member> members;
  Bytes out;
  ReadyPrefix ready;
  std::vector<std::unique_ptr<Decompressor>> ds;
  std::atomic<bool> whole{true};
  std::exception_ptr failure; // of the background thread, read after joining it
  // The members ended so far; the prefix they make whole is published.
  std::mutex doneLock;
  std::vector<char> done;
  size_t doneUpTo = 0;
  bool asStated = false;
  TaskGroup worker; // last: joined before the rest goes

  State(std::string_view d, std::vector<Member> ms, size_t total)
      : data(d), members(std::move(ms)), ready(total), done(members.size(), 0) {}

  void ended(size_t i) {
    std::lock_guard<std::mutex> hold(doneLock);
    done[i] = 1;
    if (i != doneUpTo)
      return;
    while (doneUpTo < done.size() && done[doneUpTo])
      ++doneUpTo;
    ready.publish(doneUpTo == done.size() ? ready.size() : members[doneUpTo].outAt);
  }

  void run() {
    char *p = out.data();
    try {
      forEachPart(members.size(), ds.size(), [&](size_t slot, size_t i) {
        if (!decodeMember(*ds[slot], data, members[i], p)) {
          whole.store(false, std::memory_order_relaxed);
          return false;
        }
        ended(i);
        return true;
      });
    } catch (...) {
      failure = std::current_exception();
      whole.store(false, std::memory_order_relaxed);
    }
    if (!whole.load(std::memory_order_relaxed))
      ready.fail();
  }
};

GzipInBackground::GzipInBackground(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipInBackground::~GzipInBackground() = default;

std::string_view GzipInBackground::payload() const { return state_->out; }
const ReadyPrefix &GzipInBackground::ready() const { return state_->ready; }
void GzipInBackground::letReadersHandBack() { state_->ready.allowHandBack(); }
bool GzipInBackground::decodedAsStated() const { return state_->asStated; }

Result<Bytes> GzipInBackground::finish() {
  State &s = *state_;
  s.worker.join();
  if (s.failure)
    std::rethrow_exception(s.failure);
  if (!s.whole.load(std::memory_order_relaxed))
    return gzipDecompressInOrder(s.data);
  s.asStated = true;
  return std::move(s.out);
}

std::unique_ptr<GzipInBackground> gzipDecompressInBackground(std::string_view data,
                                                             size_t minPayload, size_t threads) {
  std::optional<std::vector<Member>> members = membersOf(data);
  if (!members)
    return nullptr;
  size_t total = members->back().outAt + members->back().length;
  if (total < minPayload)
    return nullptr;
  auto state = std::make_unique<GzipInBackground::State>(data, std::move(*members), total);
  GzipInBackground::State &s = *state;
  threads = std::clamp<size_t>(threads, 1, s.members.size());
  for (size_t t = 0; t < threads; ++t)
    s.ds.push_back(std::make_unique<Decompressor>());
  sizeForMembers(s.out, total);
  if (!s.worker.trySpawn([&s] { s.run(); }))
    return nullptr;
  return std::make_unique<GzipInBackground>(std::move(state));
}

} // namespace gvm
