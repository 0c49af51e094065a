// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"

#include "GVM/Text.hpp"

namespace gvm {

void fatalError(std::string message, std::source_location where) {
  throw FatalError(std::move(message), where);
}

void damagedData(std::string message, std::source_location where) {
  throw DamagedData(std::move(message), where);
}

void ioFailureStop(std::string message, std::source_location where) {
  throw IOFailureStop(std::move(message), where);
}

namespace {

// The function's signature without what the compiler adds about the
// template it was made from ("... [with T = ...]").
std::string_view withoutTemplateArguments(std::string_view function) {
  size_t with = function.find(" [with ");
  return with == std::string_view::npos ? function : function.substr(0, with);
}

} // namespace

std::string fatalReport(const std::string &programName, const FatalError &e) {
  if (dynamic_cast<const IOFailureStop *>(&e))
    return programName + ": " + toOsBytes(e.message()) + "\n";
  const auto &w = e.where();
  // The file is named relative to the project: the build maps its own
  // source directory away (-ffile-prefix-map).
  std::string out = programName + ": " + toOsBytes(e.message()) +
                    "\nCallStack (from C++):\n  raised at " + w.file_name() + ":" +
                    std::to_string(w.line()) + ":" + std::to_string(w.column()) + " in ";
  out += withoutTemplateArguments(w.function_name());
  out += '\n';
  return out;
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
