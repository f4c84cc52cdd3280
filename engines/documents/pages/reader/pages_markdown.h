// A Pages document to Markdown: the whole `to_markdown` request of a Pages
// input. The package is taken in (pages_package_intake.h), then the body text
// is written paragraph by paragraph with headings from paragraph style names,
// list markers from list styles and tables where they are anchored, and the
// pictures and unusable links left out are counted. Each call works on its
// own files; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::Omissions;

inline constexpr std::string_view kPagesPicturesWarning = "Pictures were not included";

// Writes the Markdown of the request's Pages input to its output_path
// (created exclusively, nothing there after a failure) and returns what was
// left out; notices go to `warnings`.
std::expected<Omissions, Failure> read_pages_markdown(const DocHelperRequest& request,
                                                      std::vector<std::string>& warnings);

// The heading level a paragraph style name gives: "title" (any ASCII case)
// is 1, "heading N" (any case, N from 1 to 6) is N; anything else none.
std::optional<unsigned> pages_heading_level(std::string_view style_name);

}  // namespace quorvanta::engines::documents
