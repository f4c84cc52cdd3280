// Pages documents through the document helper. Reading: the document (one
// file, or a package folder) is copied under budgets and identity checks into
// a private folder, and the helper turns the copy into Markdown; the helper
// never sees the user's file itself. Writing: the source is reduced to
// Markdown, the helper writes it as a Pages document, and before publication
// the staged document is read back through the helper and its words compared
// with the words meant to be written.
//
// Everything runs on the job's worker; the helper is a child process waited
// for with the job's remaining time and cancellation flag. The private folder
// is removed before the call returns, whatever the outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/engine/engine.h"
#include "core/textconv/markdown_marks.h"
#include "core/job/job_context.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/system_text.h"
#include "platform/files/route.h"

namespace quorvanta::engines::documents {

inline constexpr std::uint64_t kPagesSnapshotCap = 536870912;  // 512 MiB
inline constexpr std::uint64_t kPagesEntryLimit = 10000;
inline constexpr unsigned kPagesDepthLimit = 8;

struct PagesMarkdown {
  std::string markdown;
  core::dochelper::Omissions omissions;
  // The page headers and footers the Markdown named, taken off its start.
  std::vector<core::PageMarginText> page_margins;
};

// What one package copy may still take.
struct PackageSnapshotBudget {
  std::uint64_t bytes_left = 0;
  std::uint64_t entries_left = kPagesEntryLimit;
};

// The Markdown of the job's Pages source, at most `text_limit` bytes; the
// helper's warnings, but "Pictures were not included", become notes.
core::Result<PagesMarkdown> read_pages_via_helper(const std::filesystem::path& helper, const core::PlannedJob& job,
                                                  core::JobContext& context, std::uint64_t text_limit);

// Copies an open file into the new file `target` in 64 KiB blocks, taking
// its size off `bytes_left`.
core::Result<void> copy_pages_file(int source, const std::filesystem::path& target, std::uint64_t& bytes_left,
                                   const std::filesystem::path& path, const core::JobContext& context);

// Copies the folder `route` (at `depth` below the package) into the existing
// folder `target`, entry by entry, under `budget`. Links are not followed.
core::Result<void> snapshot_pages_package(const platform::DirectoryRoute& route, const std::filesystem::path& target,
                                          unsigned depth, PackageSnapshotBudget& budget,
                                          const std::filesystem::path& path, const core::JobContext& context);

// Called after a Pages source was copied, before its second look (tests
// change the source here).
void set_pages_snapshot_hook_for_tests(std::function<void()> hook);

inline constexpr std::uint64_t kPagesCheckTextBudget = 1000000;

// The refusals of a Pages document the codec cannot read, or of a file that
// is no Pages document.
inline constexpr std::string_view kDamagedPagesSentence =
    "This Pages document is damaged or incomplete, so it cannot be read; open it in Pages and save it again";
inline constexpr std::string_view kNotPagesSentence = "This file is not a Pages document";

// What the check of a staged Pages document needs after the job's work.
struct PagesOutputCheck {
  std::filesystem::path helper;
  std::string expected_text;
  core::MonotonicInstant deadline;
  core::MonotonicClock clock;  // empty: the steady clock
  core::CancelFlag cancel;
  std::uint64_t byte_limit = 0;
};

// The words of Markdown's visible text joined by single spaces.
core::Result<std::string> markdown_plain_text(std::string_view markdown, const std::filesystem::path& path,
                                              std::uint64_t byte_limit);

// "convert.<md|txt|rtf|rtfd|docx|epub|pdf>.pages", and the conversions that
// hand over their text as `inline_source`: the staged Pages document with
// its check attached.
core::Result<core::EngineOutput> write_pages_via_helper(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                        core::JobContext& context,
                                                        const std::optional<InlineSource>& inline_source = std::nullopt);

// Reads the staged document back through the helper in a private folder of
// the system's temporary folder; fails unless its text is the text meant.
core::Result<void> verify_pages_output(const PagesOutputCheck& check, int staged, const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
