/*
 * Gives document tests a job context on a clock they move by hand, and short builders for text,
 * line breaks and paragraphs.
 */
#pragma once

#include <chrono>
#include <string>

#include "core/document/document_model.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"

namespace quorvanta::core::document_testing {

// A context whose deadline is an hour away on a clock the test moves.
struct TestJob {
  MonotonicInstant now = MonotonicInstant(std::chrono::hours(1));
  JobContext context;
  TestJob() {
    context.cancel = new_cancel_flag();
    context.clock = [this] { return now; };
    context.started = now;
    context.engine_limits.wall_clock_limit = std::chrono::hours(1);
  }
  // The clock captures this, so a copied TestJob would carry a clock that reads the first object's
  // now. Deleting the copies also rules out moves.
  TestJob(const TestJob&) = delete;
  TestJob& operator=(const TestJob&) = delete;
};

inline DocumentInline text(std::string value) { return DocumentInline{document_inline::Text{std::move(value)}}; }
inline DocumentInline hard_break() { return DocumentInline{document_inline::HardBreak{}}; }
inline DocumentBlock paragraph(DocumentInlines inlines) {
  return DocumentBlock{document_block::Paragraph{std::move(inlines)}};
}

}  // namespace quorvanta::core::document_testing
