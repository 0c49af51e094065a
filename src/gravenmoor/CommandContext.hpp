// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-system side of a command's context: the byte-buffer layer over
// the real file system, with the logging layer between them when the run
// logs its file operations ("IOlog"). Every command builds its own, so it
// starts with no buffer. The application-state layer goes on top of fs().

#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"

#include <memory>

namespace gvm {

class FileSystemSide {
public:
  // `real` must outlive the side. `logPath` is the file-operation log's.
  FileSystemSide(RealFS &real, bool logging, Text logPath = kFileOpLogPath)
      : logging_(logging ? std::make_unique<LoggingFS>(real, std::move(logPath)) : nullptr),
        buffer_(logging_ ? static_cast<FileSystem &>(*logging_) : real) {}

  FileSystemSide(const FileSystemSide &) = delete;
  FileSystemSide &operator=(const FileSystemSide &) = delete;

  // The outermost layer: the file system and byte buffer of the command.
  IOWithBuffer &fs() { return buffer_; }
  bool logging() const { return logging_ != nullptr; }

private:
  std::unique_ptr<LoggingFS> logging_;
  IOWithBuffer buffer_;
};

} // namespace gvm
