/*
 * Builds a random string from a fixed alphabet with one generator per thread, so calls need no
 * lock.
 */
#include "core/output/staging_name.h"

#include <random>
#include <string_view>

namespace quorvanta::core {

std::string random_name_part(std::size_t count) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive, so indexes run from 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(kAlphabet[pick(generator)]);
  return out;
}

}  // namespace quorvanta::core
