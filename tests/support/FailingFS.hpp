// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted file system whose locked appends run out of room: once armed,
// an append writes only the first `roomLeft` bytes, then fails as a full
// disk does; and whose flushes of a locked file are counted and may fail as
// a disk's input/output error does. Everything else is the real file system.

#include "GVM/FS/IOException.hpp"
#include "support/ScriptedFS.hpp"

#include <optional>

namespace gvm::testsupport {

class FailingFS : public ScriptedFS {
public:
  std::optional<int64_t> roomLeft; // unset: appends succeed
  bool syncFails = false;
  int syncs = 0;

  [[nodiscard]] Result<void> withLockedAppend(const Text &path,
                                              const LockedFileBody &body) override {
    return ScriptedFS::withLockedAppend(path, [&](LockedFile &f) {
      Filling filling(*this, f, path);
      body(filling);
    });
  }

private:
  class Filling : public LockedFile {
  public:
    Filling(FailingFS &fs, LockedFile &f, const Text &path)
        : fs_(fs), f_(f), room_(fs.roomLeft), path_(path) {}
    int64_t size() override { return f_.size(); }
    Bytes readAt(int64_t o, int64_t n) override { return f_.readAt(o, n); }
    void truncate(int64_t n) override { f_.truncate(n); }
    void sync() override {
      ++fs_.syncs;
      if (fs_.syncFails)
        throw IOException(path_, "fsync", IOErrorKind::HardwareFault, "Input/output error");
      f_.sync();
    }
    void append(std::span<const std::string_view> chunks) override {
      for (auto c : chunks) {
        if (room_ && static_cast<int64_t>(c.size()) > *room_) {
          std::string_view part[] = {c.substr(0, static_cast<size_t>(*room_))};
          f_.append(part);
          throw IOException(path_, "hPutBuf", IOErrorKind::ResourceExhausted,
                            "No space left on device");
        }
        std::string_view one[] = {c};
        f_.append(one);
        if (room_)
          *room_ -= static_cast<int64_t>(c.size());
      }
    }

  private:
    FailingFS &fs_;
    LockedFile &f_;
    std::optional<int64_t> room_;
    const Text &path_;
  };
};

} // namespace gvm::testsupport
