// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The context a command runs in: the byte-buffer layer over the real file
// system, with the logging layer between them when the run logs its file
// operations ("IOlog"), and the action context (the application state) on
// top. Every command builds its own, so it starts with no buffer and, when
// logging, with the log file not yet open.

#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/GVMMonad.hpp"

#include <memory>

namespace gvm {

// The file-system side alone: what runs without an application state
// (truncate, check-backup) runs on fs().
class FileSystemSide {
public:
  // `real` must outlive the side. `logPath` is the file-operation log's.
  FileSystemSide(RealFS &real, bool logging, Text logPath = kFileOpLogPath)
      : logging_(logging ? std::make_unique<LoggingFS>(real, std::move(logPath)) : nullptr),
        buffer_(logging_ ? static_cast<FileSystem &>(*logging_) : real) {}

  FileSystemSide(const FileSystemSide &) = delete;
  FileSystemSide &operator=(const FileSystemSide &) = delete;

  // The outermost layer of the side: the file system and byte buffer.
  IOWithBuffer &fs() { return buffer_; }
  bool logging() const { return logging_ != nullptr; }

private:
  std::unique_ptr<LoggingFS> logging_;
  IOWithBuffer buffer_;
};

// The whole context: the side and the action context over it, starting
// from the command's initial application state.
class CommandContext {
public:
  CommandContext(RealFS &real, bool logging, GVMState initial, Text logPath = kFileOpLogPath)
      : side_(real, logging, std::move(logPath)), action_(side_.fs(), std::move(initial)) {}

  CommandContext(const CommandContext &) = delete;
  CommandContext &operator=(const CommandContext &) = delete;

  ActionContext &action() { return action_; }
  FileSystemSide &side() { return side_; }

private:
  FileSystemSide side_;
  ActionContext action_;
};

} // namespace gvm
