// The sentences with which making a PDF searchable and putting images into
// a PDF refuse: what is wrong and what to try, chosen from the failure the
// job met (its detail where it is one of the jobs' own, else its kind).
// Never an error kind, an operation, a library's own words or a path; an
// image is named by its file name.
//
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::core {

// The refusal of a scan on whose pages recognition found no word at all.
inline constexpr std::string_view kNoRecognizedWordsText =
    "Text recognition found no words in this PDF. If its pages hold text, straighten the scan and try again.";

// The sentence for a failure of tool.pdf.make_searchable.
std::string searchable_pdf_refusal_text(const Error& error);

// The sentence for a failure of an images-to-PDF job; `error.path` is the
// image concerned, when there is one.
std::string image_pdf_refusal_text(const Error& error);

}  // namespace quorvanta::core
