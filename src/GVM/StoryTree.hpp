// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The story tree of a storage: its directory history (see
// GVM/StoryTree/Types.hpp), with change application, views at a time and
// merged, the two byte encodings, the printed form and the drawing, subtree
// insertion, change times, mapping.

#include "GVM/StoryTree/Apply.hpp"
#include "GVM/StoryTree/BeCodec.hpp"
#include "GVM/StoryTree/Draw.hpp"
#include "GVM/StoryTree/Insert.hpp"
#include "GVM/StoryTree/LeCodec.hpp"
#include "GVM/StoryTree/Map.hpp"
#include "GVM/StoryTree/Merged.hpp"
#include "GVM/StoryTree/Show.hpp"
#include "GVM/StoryTree/Times.hpp"
#include "GVM/StoryTree/Types.hpp"
#include "GVM/StoryTree/Views.hpp"
