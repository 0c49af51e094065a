// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/Types.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "GVM/Utils/PathSplit.hpp"

namespace gvm {

// Texts are held in their UTF-8 form already, so encoding is the identity.
std::vector<std::string> storyKeys(std::string_view path) { return splitPathTexts(path); }

std::vector<Text> storyPathComponents(std::string_view path) { return splitPathTexts(path); }

} // namespace gvm
