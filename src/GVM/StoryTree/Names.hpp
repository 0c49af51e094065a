// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts made from names and times for the merged view's generated names.

#include "GVM/StoryTree/Types.hpp"
#include "GVM/Text.hpp"

#include <string_view>

namespace gvm::story_detail {

// A name's bytes decoded as UTF-8, leniently: a byte that cannot begin a
// character (80-BF, FE, FF), a sequence cut off by a byte that is not a
// continuation byte or by the end (decoding resumes at that byte), and a
// complete sequence that is over-long, a surrogate, U+FFFE, U+FFFF or above
// U+10FFFF (five- and six-byte forms always are) each give one U+FFFD.
Text decodeNameLenient(std::string_view name);

// "." and the time as %Y-%m-%dT%H:%M:%S (UTC): the stamp of an older
// version's generated name.
Text versionStamp(StoryTime t);

} // namespace gvm::story_detail
