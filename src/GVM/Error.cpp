// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"

#include "GVM/Text.hpp"

namespace gvm {

void fatalError(std::string message, std::source_location where) {
  throw FatalError(std::move(message), where);
}

void fatalError(const char *message, std::source_location where) {
  throw FatalError(std::string(message), where);
}

void fatalError(OutputLine message, std::source_location where) {
  throw FatalError(std::move(message), where);
}

void damagedData(std::string message, std::source_location where) {
  throw DamagedData(std::move(message), where);
}

void ioFailureStop(std::string message, std::source_location where) {
  throw IOFailureStop(std::move(message), where);
}

void ioFailureStop(const char *message, std::source_location where) {
  throw IOFailureStop(std::string(message), where);
}

void ioFailureStop(OutputLine message, std::source_location where) {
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

OutputLine fatalReport(const std::string &programName, const FatalError &e) {
  OutputLine out = fromOsBytes(programName) + ": " + e.line();
  if (dynamic_cast<const IOFailureStop *>(&e))
    return out + "\n";
  const auto &w = e.where();
  // The file is named relative to the project: the build maps its own
  // source directory away (-ffile-prefix-map).
  return out + ("\nCallStack (from C++):\n  raised at " + fromOsBytes(w.file_name()) + ":" +
                std::to_string(w.line()) + ":" + std::to_string(w.column()) + " in " +
                fromOsBytes(withoutTemplateArguments(w.function_name())) + "\n");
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
