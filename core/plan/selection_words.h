// What an operation takes, in words for messages: "needs at least 2 files",
// "takes PNG, JPEG or WEBP images".
#pragma once

#include <string>

#include "core/catalog/operation_record.h"

namespace quorvanta::core {

// "needs exactly one file", "needs at least 2 files", "needs 2 to 10 files".
std::string arity_words(const Arity& arity);

// "takes PNG, JPEG or WEBP images", "takes PDF files", "takes folders",
// "takes files, not folders", "takes files or folders".
std::string selector_words(const Selector& selector);

}  // namespace quorvanta::core
