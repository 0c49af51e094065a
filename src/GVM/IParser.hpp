// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-language parser facility of the shell:
//  - GVM/IParser/Error.hpp: positions, parse errors, their printed form;
//  - GVM/IParser/Parser.hpp: parsers, outcomes, sequencing, the context;
//  - GVM/IParser/Complete.hpp: completion kinds and hints;
//  - GVM/IParser/IParser.hpp: the value/completion pair and its combinators;
//  - GVM/IParser/Words.hpp: keywords, identifiers, paths, labels, sizes;
//  - GVM/IParser/Arguments.hpp: priorities, truth values, verbosity, times;
//  - GVM/IParser/Run.hpp: running a line or a completion text.

#include "GVM/IParser/Arguments.hpp"
#include "GVM/IParser/Complete.hpp"
#include "GVM/IParser/Error.hpp"
#include "GVM/IParser/IParser.hpp"
#include "GVM/IParser/Parser.hpp"
#include "GVM/IParser/Run.hpp"
#include "GVM/IParser/Words.hpp"
