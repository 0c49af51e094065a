// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Label maps: the one field of the storage and environment registers. An
// identifier (storage id or environment id) maps to the labels given to it,
// newest first; a label given twice occurs twice.
//
// Byte forms, written and read here for both registers:
//
// Little-endian ("s" caches), all integers 8 bytes two's complement:
//   text        character count, then 4 bytes per character (its code point)
//   label list  label count, then each label as a text, in list order
//   label map   marker 0A 4B 94 48 (1217678090), entry count, then per entry
//               in ascending key order: the key as a text, its label list
//   (12 bytes for an empty map)
//
// Big-endian ("b" caches and the plain encodings), integers 8 bytes:
//   text        character count (not bytes), then the characters in UTF-8
//   label list  label count, then each label as a text
//   label map   entry count, then per entry in ascending key order: the key
//               as a text, its label list (8 bytes for an empty map)
//
// Readers take a count of zero or less as empty (little-endian) and build
// the map by insertion, a repeated key keeping the later entry. Failures are
// the readers' own: PeekException / DecodeError with the encodings' texts.
// These are the forms of a map of texts to lists of texts in GVM/Fields.hpp,
// which writes, reads, sizes and prints them.

#include "GVM/Fields.hpp"
#include "GVM/Knowledge/MemorySize.hpp"
#include "GVM/Text.hpp"

#include <map>
#include <string>
#include <vector>

namespace gvm {

using LabelList = std::vector<Text>;
using LabelMap = std::map<Text, LabelList>;

// The labels go in front of the id's list, in their order; an absent id
// gains the entry as given (registering an id is insertLabels with no labels).
void insertLabels(LabelMap &m, const LabelList &labels, const Text &id);

} // namespace gvm
