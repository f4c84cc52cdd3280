// The conversions that belong to another system's own text service (RTFD
// packages, rendering of text clippings), built here on the document roads
// that exist: a text or RTF document in memory (a clipping's text, an RTFD
// package's main part) renders through Office rendering; an id no other
// family takes is not included.
#pragma once

#include <optional>
#include <string>

#include "core/engine/engine.h"

namespace quorvanta::engines::documents {

class DocumentsEngine;

// An in-memory document handed to a conversion in place of the job's input.
struct InlineSource {
  std::string format;  // "txt", "rtf" or "md"
  std::string bytes;
};

core::Result<core::EngineOutput> convert_text_document(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                       core::JobContext& context,
                                                       const std::optional<InlineSource>& inline_source = std::nullopt);

}  // namespace quorvanta::engines::documents
