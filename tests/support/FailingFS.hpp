// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted file system whose locked appends run out of room: once armed,
// an append writes only the first `roomLeft` bytes, then fails as a full
// disk does. Everything else is the real file system.

#include "GVM/FS/IOException.hpp"
#include "support/ScriptedFS.hpp"

#include <optional>

namespace gvm::testsupport {

class FailingFS : public ScriptedFS {
public:
  std::optional<int64_t> roomLeft; // unset: appends succeed

  [[nodiscard]] Result<void> withLockedAppend(const Text &path,
                                              const LockedFileBody &body) override {
    return ScriptedFS::withLockedAppend(path, [&](LockedFile &f) {
      Filling filling(f, roomLeft, path);
      body(filling);
    });
  }

private:
  class Filling : public LockedFile {
  public:
    Filling(LockedFile &f, std::optional<int64_t> room, const Text &path)
        : f_(f), room_(room), path_(path) {}
    int64_t size() override { return f_.size(); }
    Bytes readAt(int64_t o, int64_t n) override { return f_.readAt(o, n); }
    void truncate(int64_t n) override { f_.truncate(n); }
    void sync() override { f_.sync(); }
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
    LockedFile &f_;
    std::optional<int64_t> room_;
    const Text &path_;
  };
};

} // namespace gvm::testsupport
