/*
 * Scans the given paths for duplicate photos on the calling thread while a small watcher thread
 * turns an interrupt into a cancel request. A finished scan is saved as CSV if asked, and then
 * printed. Before saving, the generated CSV is parsed by the strict reader here, so a malformed
 * list is refused before the target folder is touched. The two threads share the cancel flag,
 * which outlives the watcher.
 */
#include "cli/command/duplicates_command.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "cli/command/interrupt.h"
#include "cli/present/duplicates_report.h"
#include "core/error/utf8.h"
#include "duplicates/report_csv.h"
#include "duplicates/scan.h"
#include "duplicates/staged_output.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::cli {

// Makes one pass over the text with index i, gathering characters in field and fields in record
// until a separator or line end closes them. Empty text gives no records and no error, so the
// caller has to test for that.
std::expected<std::vector<std::vector<std::string>>, std::string> read_csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  std::size_t line = 1;
  // Closes the last field, then checks the record before storing it. The first record sets the
  // width that later ones must match. The clear calls bring the moved-from string and vector back
  // to a known empty state for the next record.
  auto finish_record = [&]() -> std::expected<void, std::string> {
    record.push_back(std::move(field));
    field.clear();
    for (const std::string& f : record) {
      if (!core::is_valid_utf8(f)) {
        return std::unexpected(fmt::format("CSV parse error: record {} (line {}): invalid UTF-8", records.size() + 1, line));
      }
    }
    if (!records.empty() && record.size() != records.front().size()) {
      return std::unexpected(fmt::format(
          "CSV error: record {} (line {}): found record with {} fields, but the previous record has {} fields",
          records.size() + 1, line, record.size(), records.front().size()));
    }
    records.push_back(std::move(record));
    record.clear();
    return {};
  };
  while (i < text.size()) {
    // A quote opens a quoted field only at the start of a field; in a"b it is kept as an ordinary
    // character.
    if (text[i] == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          return std::unexpected(fmt::format("CSV parse error: record {} (line {}): unterminated quoted field",
                                             records.size() + 1, line));
        }
        if (text[i] == '"') {
          // A doubled quote stands for one quote and does not end the field: "a""b" is read as
          // a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Line breaks inside quotes belong to the field but still count, so line numbers in errors
        // follow the text and can run ahead of record numbers.
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        return std::unexpected(fmt::format("CSV parse error: record {} (line {}): text after a quoted field",
                                           records.size() + 1, line));
      }
      // The comma or line end after the closing quote is left in place, and the next round of the
      // loop closes the field with it.
      continue;
    }
    if (text[i] == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++i;
      continue;
    }
    // CRLF, a lone CR and a lone LF each end one record. A blank line becomes a record with one
    // empty field, which fails the width check after a wider header.
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      if (auto done = finish_record(); !done) return std::unexpected(done.error());
      // Counted after the record is closed, so that an error in it names the line it ends on.
      ++line;
      continue;
    }
    field += text[i++];
  }
  // Stores a last record that has no line end: "a," leaves one finished field and an empty second
  // one. Text ending in a line break leaves both empty and adds nothing.
  if (!field.empty() || !record.empty()) {
    if (auto done = finish_record(); !done) return std::unexpected(done.error());
  }
  return records;
}

std::expected<void, std::string> save_duplicate_report(const duplicates::DuplicateScanResult& report,
                                                       const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (folder.is_relative()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(core::IoError::from_errno(ec.value()).message());
    folder = cwd / folder;
  }
  const std::string csv = duplicates::duplicates_report_csv(report.exact_groups, report.similar_groups, {});
  // The list is checked as CSV before it is written; the staged write reads
  // back exactly these bytes.
  const auto records = read_csv_records(csv);
  if (!records) return std::unexpected(records.error());
  // Testing the header's width is enough, because the reader has already held the other records to
  // it.
  if (records->empty() || records->front().size() != duplicates::kCsvColumns.size()) {
    return std::unexpected(std::string("CSV column validation failed"));
  }
  auto saved = duplicates::write_staged_file(folder, target.filename(), csv, duplicates::StagedNaming::RefuseTaken);
  // The command line's sentence names the target already: the reason is enough.
  if (!saved) return std::unexpected(saved.error().detail);
  return {};
}

CliResult<int> cli_run_duplicates(const DuplicatesArgs& args) {
  // All roots are inspected before the scan starts, so one bad path fails the command at once and
  // is named in the message.
  for (const std::filesystem::path& root : args.paths) {
    auto metadata = platform::path_metadata_no_follow(root);
    if (!metadata) {
      return cli_fail(CliFailure::failed(
          fmt::format("inspect scan root {}: {}", core::utf8_lossy(root.native()), metadata.error().message())));
    }
  }
  const duplicates::DuplicateScanOptions options{4, 2147483648, args.exact_only};
  const duplicates::DuplicateScanLimits limits{};
  const core::CancelFlag cancel = core::new_cancel_flag();
  // Ctrl-C or SIGTERM cancels the scan at its next check; the command then
  // ends like any failed scan and leaves nothing behind.
  clear_interrupt();
  auto result = [&] {
    // Declared before the watcher and so destroyed after it: the thread is joined first, then the
    // earlier signal handlers return. Both happen before the report is saved or printed, where a
    // signal has its former effect again.
    InterruptScope interrupts;
    // Looks every 20 ms; the end of the scan wakes it at once.
    std::jthread watcher([&cancel](std::stop_token stop) {
      std::mutex mutex;
      // This kind of condition variable has the wait that accepts a stop token. The mutex is there
      // because the wait needs a lock; it guards no shared data, and nothing notifies the
      // variable.
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        if (interrupt_requested()) {
          (void)core::request_cancel(cancel);
          return;
        }
        wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
      }
    });
    auto scanned = duplicates::duplicates_scan_worker(args.paths, options, limits, {}, cancel);
    watcher.request_stop();
    return scanned;
  }();
  if (!result) return cli_fail(CliFailure::failed(duplicates::duplicates_error_text(result.error())));
  // Saving comes before printing, so a failed save ends the command without showing the findings.
  if (args.csv) {
    if (auto saved = save_duplicate_report(*result, *args.csv); !saved) {
      return cli_fail(CliFailure::failed(
          fmt::format("save duplicate report {}: {}", core::utf8_lossy(args.csv->native()), saved.error())));
    }
  }
  QV_TRY(print_duplicates_report(*result, args.json));
  return 0;
}

}  // namespace quorvanta::cli
