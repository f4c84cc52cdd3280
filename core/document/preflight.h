// The preflights of plain-text and Markdown sources: each turns raw bytes into
// the document model under a byte budget, a text budget (UTF-16 code units),
// a count of lines or parser events and, for Markdown, a nesting limit,
// failing at the first breach. Both run on the calling job's thread and check
// its deadline as they go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

// The UTF-16 length of UTF-8 text, counted from its bytes without decoding:
// 1 per byte below 0x80 and per lead byte 0xC0 to 0xEF, 2 per lead byte from
// 0xF0, 0 per continuation byte.
std::uint64_t utf16_length_of_utf8(std::string_view text);

// Blank lines separate paragraphs; the other line ends inside a paragraph
// become hard breaks; each line's text is kept as written. At most 32,768
// lines.
Result<DocumentBlocks> preflight_plain_text(std::string_view input, std::uint64_t byte_limit,
                                            std::uint64_t text_limit,
                                            const std::filesystem::path& path,
                                            const JobContext& job);

// The same preflight, for the Word and Office-to-PDF conversions.
Result<DocumentBlocks> preflight_plain_text_for_office(std::string_view input,
                                                       std::uint64_t byte_limit,
                                                       std::uint64_t text_limit,
                                                       const std::filesystem::path& path,
                                                       const JobContext& job);

// The destinations kept as links in any document output: no white space, no
// control character, none of " ' < > \, and an http, https or mailto scheme
// (lowercase) or a leading "#".
bool is_safe_link_target(std::string_view target);

// CommonMark with pipe tables, folded into the document model. Images keep
// their alternative text and set `images_omitted`; links whose destination
// is not safe keep their text only; an HTML block keeps the text a reader of
// the rendered Markdown sees (html_block_text.h), an inline "<br>" is a hard
// break and other raw HTML is dropped. The job's deadline
// is checked before every parser event.
Result<MarkdownDocument> preflight_markdown_document(std::string_view input,
                                                     std::uint64_t byte_limit,
                                                     std::uint64_t text_limit,
                                                     const std::filesystem::path& path,
                                                     const JobContext& job);

// The same walk without a job: for the Pages writer.
Result<MarkdownDocument> preflight_markdown_for_pages(std::string_view input,
                                                      std::uint64_t byte_limit,
                                                      std::uint64_t text_limit,
                                                      const std::filesystem::path& path);

}  // namespace quorvanta::core
