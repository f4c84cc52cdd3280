// Writing property lists in Apple's binary form ("bplist00").
//
// The top value becomes object 0; equal texts (values and dictionary keys)
// share one string object, every other value gets an object of its own.
// Reference and offset sizes are the smallest that fit. Pure; cannot fail;
// safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/plist/plist_value.h"

namespace quorvanta::core {

std::string plist_write_binary(const PlistValue& value);

// The writer's flattened objects, for the steps of plist_write_binary.
struct PlistObject {
  const PlistValue* value = nullptr;      // null for a dictionary key
  std::string_view key;                   // the text of a key object
  std::vector<std::uint64_t> references;  // elements; or all keys, then all values
};
using PlistStringPool = std::unordered_map<std::string_view, std::uint64_t>;

// Flattens `value` (and everything below it) into `objects`; its index.
std::uint64_t plist_collect_objects(const PlistValue& value, std::vector<PlistObject>& objects,
                                    PlistStringPool& pool);

// The key indices of one dictionary's pairs, flattened as strings through the pool.
void plist_collect_keys(const PlistValue::Dictionary& pairs, std::vector<PlistObject>& objects,
                        PlistStringPool& pool, std::vector<std::uint64_t>& key_indices);

}  // namespace quorvanta::core
