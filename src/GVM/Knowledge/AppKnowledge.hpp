// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's knowledge compositions, built at run time:
//
//   appKnowledge        (KnownData, (SeenStorages, (SeenEnvironments,
//                       (FactCounter, FileSet))))        Ck3_Cs_Ce_Cc_fDDDD
//                       the shell and "interact"
//   scanKnowledge       (SeenStorages, KnownData)        Cs_k3D   "scan"
//   statsKnowledge      (FactCounter, FileSet)           Cc_fD    "show stats"
//   knownDataKnowledge  KnownData                        k3       coverage, backup
//   storagesKnowledge   SeenStorages                     s        "show storages"
//   unitKnowledge       ()                               ""       no knowledge
//
// Each call builds a new empty value. The bytes of a composition are its
// components' bytes in nest order (appKnowledge: known data, storage
// labels, environment labels, fact count, file set), in every encoding.

#include "GVM/Knowledge/Components.hpp"
#include "GVM/Knowledge/Knowledge.hpp"

namespace gvm {

KnowledgePtr appKnowledge();
KnowledgePtr scanKnowledge();
KnowledgePtr statsKnowledge();
KnowledgePtr knownDataKnowledge();
KnowledgePtr storagesKnowledge();
KnowledgePtr unitKnowledge();

} // namespace gvm
