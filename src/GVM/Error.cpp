// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"

namespace gvm {

void fatalError(std::string message, std::source_location where) {
  throw FatalError(std::move(message), where);
}

std::string fatalReport(const std::string &programName, const FatalError &e) {
  const auto &w = e.where();
  return programName + ": " + e.message() + "\nCallStack (from C++):\n  raised at " +
         w.file_name() + ":" + std::to_string(w.line()) + ":" + std::to_string(w.column()) +
         " in " + w.function_name() + "\n";
}

std::string showPeekException(const PeekException &e) {
  std::string out = "PeekException {peekExBytesFromEnd = ";
  out += std::to_string(e.peekExBytesFromEnd);
  out += ", peekExMessage = \"";
  for (char c : e.peekExMessage) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  out += "\"}";
  return out;
}

std::string displayPeekException(const PeekException &e) {
  return "Exception while peeking, " + std::to_string(e.peekExBytesFromEnd) +
         " bytes from end: " + e.peekExMessage;
}

} // namespace gvm
