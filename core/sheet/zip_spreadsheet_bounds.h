// The pre-parse walk of an XLSX or ODS archive: every member counted,
// decompressed and measured against its declared size, encryption refused,
// member paths and XML nesting bounded, and the tags of every XML member
// scanned (declarations, entities, non-UTF-8 text and unbalanced tags
// refused). For ODS, the content part's tags also feed the content
// accounting (ods_content.h). Nothing is parsed into cells here; the walk
// only decides whether the reader may run.
//
// Members are decompressed through one 8192-byte buffer; only XML members are
// kept in memory, one at a time, unless the caller asks for their texts, which
// then stay (their declared sizes have been charged against the byte ceiling,
// so holding them all stays inside the budget). The tag scan allocates nothing
// per tag. Stateless; each call belongs to the job's worker thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

// The decompressed texts of the XML members a walk has passed, by member
// index in central-directory order; other members hold nothing.
using ZipMemberTexts = std::vector<std::optional<std::string>>;

// `bytes` is the whole archive (read_spreadsheet_bounded's answer). With
// `texts`, a walk that passes leaves there the XML members' texts exactly as
// they were measured and scanned, so that the reader parses those bytes
// without decompressing them again.
Result<void> bound_zip_spreadsheet(std::string_view bytes, const std::filesystem::path& path,
                                   const SheetBudget& budget, bool ods, ZipMemberTexts* texts = nullptr);

// Scans one XML member's tags. With `content_member`, each tag also goes to
// a fresh ODS content accounting.
Result<void> scan_spreadsheet_xml(std::string_view text, const std::filesystem::path& path,
                                  const SheetBudget& budget, bool content_member);

// An XML member written in UTF-16 after its byte-order mark (XML allows it)
// becomes its UTF-8 form, its declaration's encoding named UTF-8 to match;
// with a budget, the UTF-8 bytes are charged against its byte ceiling (a
// member decompressed again has been charged once). Other texts stay as they
// are. Broken UTF-16 is UnsupportedInput, "spreadsheet XML is not valid
// UTF-16".
Result<void> utf16_member_to_utf8(std::string& text, const std::filesystem::path& path, const SheetBudget* budget);

// UnsupportedInput, "read ZIP member (encrypted/password-protected archives
// are unsupported): " + the reader's error text.
Error zip_member_error(const std::filesystem::path& path, const Error& reader_error);

}  // namespace quorvanta::core::sheet
