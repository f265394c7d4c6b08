/*
 * Keeps the boolean in a shared guarded slot; each method locks it for exactly one read or write.
 */
#include "detection/stop_flag.h"

namespace quorvel::detection {

StopFlag::StopFlag() : flag_(util::make_shared_guarded<bool>(false)) {}

void StopFlag::set() const { *flag_->lock() = true; }

void StopFlag::clear() const { *flag_->lock() = false; }

bool StopFlag::is_set() const { return *flag_->lock(); }

}  // namespace quorvel::detection
