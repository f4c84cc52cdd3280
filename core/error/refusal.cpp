/*
 * Builds refusals and recognises them again by their operation field alone, whatever the kind or
 * path.
 */
#include "core/error/refusal.h"

namespace quorvanta::core {

Error refusal(ErrorKind kind, std::filesystem::path path, std::string sentence) {
  return error_new(kind, kRefusal, std::move(path), std::move(sentence));
}

bool is_refusal(const Error& error) { return error.operation == kRefusal; }

}  // namespace quorvanta::core
