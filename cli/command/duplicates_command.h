// `quorvanta duplicates`: finds exact photo copies and look-alikes below the
// given paths without changing any file, optionally saves the checked CSV
// list (never replacing a file), and prints the findings as lines or JSON.
#pragma once

#include <filesystem>
#include <string>

#include "cli/command/cli_args.h"
#include "cli/present/cli_failure.h"
#include "duplicates/duplicate_types.h"

namespace quorvanta::cli {

CliResult<int> cli_run_duplicates(const DuplicatesArgs& args);

// Checks the list as CSV, stages it in a private temporary file beside
// `target`, reads it back, then gives it the target name without replacing
// anything (the duplicates library's staged write). The error is the text that follows "save duplicate report <target>: ".
std::expected<void, std::string> save_duplicate_report(const duplicates::DuplicateScanResult& report,
                                                       const std::filesystem::path& target);

// The strict reader of the read-back check: the records of a CSV text
// (comma, double quotes with doubled quotes inside, every record as long as
// the header, fields valid UTF-8), or the reader's error.
std::expected<std::vector<std::vector<std::string>>, std::string> read_csv_records(std::string_view text);

}  // namespace quorvanta::cli
