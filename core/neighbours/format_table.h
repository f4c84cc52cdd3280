// The least form of the format table that the job framework reads: a
// format's extensions and category by id.
//
// The format module owns the real table; this one holds the common formats
// the framework's own naming and selection rules need. Immutable, shared by
// all threads.
#pragma once

#include <span>
#include <string_view>

#include "core/error/format_id.h"
#include "core/neighbours/operation_record.h"

namespace quorvanta::core {

struct FormatRecord {
  FormatId id;
  std::span<const std::string_view> extensions;
  FormatCategory category;
};

// The record with this id, or null when the table has none.
const FormatRecord* find_format_record(std::string_view id);

}  // namespace quorvanta::core
