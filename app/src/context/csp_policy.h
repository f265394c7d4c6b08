#pragma once

#include <span>
#include <string>
#include <string_view>

#include "context/embedded_assets.h"

namespace quorvel::context {

// The policy with each hash source added to its directive (script entries to
// script-src, style entries to style-src). Directives are written back in
// their order, each as its name and sources separated by blanks, joined by
// "; ". A directive the policy does not name is not added.
std::string policy_with_hashes(std::string_view policy, std::span<const CspHashSource> hashes);

}  // namespace quorvel::context
