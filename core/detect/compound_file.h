// A bounded reader of compound files (the OLE2 structured storage of DOC, XLS
// and PPT files), just far enough to tell which streams the root storage
// holds.
//
// Every byte it reads counts against a read budget; chains and directory trees
// that loop are refused, never followed forever. Stateless; safe on any
// thread (each call reads its own file).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/detect/detection_file.h"

namespace quorvanta::core {

enum class CompoundLookup : std::uint8_t {
  Found,           // the root storage holds a stream of that name
  Missing,         // the file parses and holds no such stream
  NotParsed,       // not a well-formed compound file
  BudgetExceeded,  // answering would read more than the budget allows
};

// Whether the root storage of the compound file of `file_size` bytes holds a
// stream named `stream_name` (compared without regard to ASCII case, as
// compound files compare names). Read failures count as NotParsed.
CompoundLookup compound_root_has_stream(DetectionFile& file, std::uint64_t file_size,
                                        std::string_view stream_name,
                                        std::uint64_t read_budget);

}  // namespace quorvanta::core
