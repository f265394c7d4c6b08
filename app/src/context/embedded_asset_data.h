#pragma once

#include "context/embedded_assets.h"

namespace quorvel::context {

// The settings page compiled into the program. Its definition is generated
// from the page files when the program is built.
EmbeddedAssetSource embedded_asset_source();

}  // namespace quorvel::context
