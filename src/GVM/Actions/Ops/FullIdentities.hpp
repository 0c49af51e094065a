// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session body written again so that it no longer depends on the file-id
// registry: every WithKnownFid (a registry key) becomes the WithFid of the
// identity it named, which any replay registers or finds, whatever the
// sessions before it registered. The session append writes this form when
// other runs have appended to the file since this run's registry was built
// from it (GVM/Actions/Ops/Append.hpp): their sessions may have taken the
// keys this run's registry gave its own new identities.
//
// A key names what the registry held when the operation was recorded. The
// registry only grows: each new identity takes the next index with its key,
// and no key ever moves. So the registry as it stood at an operation is the
// keys whose index is at most its size then, which starts at its size before
// the session and grows by one at each WithFid of an identity not yet held.

#include "GVM/FidStore.hpp"

#include <cstdint>
#include <string_view>

namespace gvm {

// The body (current-form records, as the session recorder buffers them)
// with its WithKnownFids replaced; every other record is kept byte for byte.
// `registry` is the registry after the session, `sizeBefore` its size when
// the first of the body's operations was recorded. A record that does not
// decode, or a key that names nothing, is a broken invariant (fatal stop):
// the recorder applied each of them when it recorded it.
Bytes withFullIdentities(std::string_view body, const FidStore &registry, int64_t sizeBefore);

} // namespace gvm
