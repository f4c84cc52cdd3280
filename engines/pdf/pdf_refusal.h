// What a person is told when a conversion out of a PDF (to text, Markdown,
// HTML, Word, EPUB, Excel, PowerPoint or Pages) cannot be done: one sentence
// that says what is wrong with the file or the job and what to try, made from
// the failure the road met, never its kind, operation, path or the reader's
// own words. Cancellation passes as it is.
//
// Pure functions; the validator wrapper is as thread-safe as the validator it
// wraps.
#pragma once

#include "core/error/result.h"
#include "core/output/engine_output.h"

namespace quorvanta::engines::pdf {

// The refusal (core::refusal) for `error`: a refusal or a cancellation as it
// is, else the sentence for its kind and detail.
core::Error pdf_road_refusal(core::Error error);

// The road's outcome as the person sees it: a failure as its refusal, and the
// checks its staged outputs run before publication failing with refusals too.
core::Result<core::EngineOutput> pdf_road_outcome(core::Result<core::EngineOutput> outcome);

}  // namespace quorvanta::engines::pdf
