#pragma once

namespace quorvel::util {

// One visitor out of several lambdas, for std::visit.
template <typename... Lambdas>
struct Overloaded : Lambdas... {
  using Lambdas::operator()...;
};

}  // namespace quorvel::util
