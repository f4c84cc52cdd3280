#include "cli/command/duplicates_command.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "cli/command/interrupt.h"
#include "cli/present/duplicates_report.h"
#include "core/error/utf8.h"
#include "duplicates/report_csv.h"
#include "duplicates/scan.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::cli {

namespace {

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTempAttempts = 65536;

// Set once the kernel has answered ENOSYS to renameat2: later saves go
// straight to the link-and-remove form.
std::atomic<bool> no_renameat2{false};

std::string system_text(int errnum) { return core::IoError::from_errno(errnum).message(); }

std::string at_path(const std::string& text, const std::filesystem::path& path) {
  return fmt::format("{} at path \"{}\"", text, core::utf8_lossy(path.native()));
}

struct TempFile {
  std::filesystem::path path;
  platform::UniqueFd fd;
  bool published = false;
  TempFile() = default;
  TempFile(TempFile&&) = default;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!published && fd.valid()) (void)::unlink(path.c_str());
  }
};

std::expected<TempFile, std::string> create_temp(const std::filesystem::path& folder) {
  std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  int collisions = 0;
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kNameChars[pick(generator)];
    TempFile temp;
    temp.path = folder / name;
    const int fd = ::open(temp.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      temp.fd = platform::UniqueFd(fd);
      return temp;
    }
    if (errno != EEXIST) return std::unexpected(at_path(system_text(errno), temp.path));
    if (++collisions == 3) generator.seed(std::random_device{}());
  }
  return std::unexpected(at_path("too many temporary files exist", folder));
}

std::expected<void, std::string> publish(const TempFile& temp, const std::filesystem::path& target) {
  if (!no_renameat2.load()) {
    if (platform::syscalls().renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
      return {};
    }
    const int err = errno;
    if (err == ENOSYS) {
      no_renameat2.store(true);
    } else if (err != EINVAL) {
      return std::unexpected(system_text(err));
    }
  }
  // Link under the target name (which fails when anything is there), then
  // drop the temporary name.
  if (::linkat(AT_FDCWD, temp.path.c_str(), AT_FDCWD, target.c_str(), 0) != 0) {
    return std::unexpected(system_text(errno));
  }
  (void)::unlink(temp.path.c_str());
  return {};
}

}  // namespace

std::expected<std::vector<std::vector<std::string>>, std::string> read_csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  std::size_t line = 1;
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
    if (text[i] == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          return std::unexpected(fmt::format("CSV parse error: record {} (line {}): unterminated quoted field",
                                             records.size() + 1, line));
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        return std::unexpected(fmt::format("CSV parse error: record {} (line {}): text after a quoted field",
                                           records.size() + 1, line));
      }
      continue;
    }
    if (text[i] == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++i;
      continue;
    }
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      if (auto done = finish_record(); !done) return std::unexpected(done.error());
      ++line;
      continue;
    }
    field += text[i++];
  }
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
    if (ec) return std::unexpected(system_text(ec.value()));
    folder = cwd / folder;
  }
  TempFile temp = QV_TRY(create_temp(folder));
  const std::string csv = duplicates::duplicates_report_csv(report.exact_groups, report.similar_groups, {});
  std::size_t written = 0;
  while (written < csv.size()) {
    const ssize_t n = ::write(temp.fd.get(), csv.data() + written, csv.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(at_path(system_text(errno), temp.path));
    }
    if (n == 0) return std::unexpected(at_path("failed to write whole buffer", temp.path));
    written += static_cast<std::size_t>(n);
  }
  while (::fsync(temp.fd.get()) != 0) {
    if (errno != EINTR) return std::unexpected(system_text(errno));
  }
  if (::lseek(temp.fd.get(), 0, SEEK_SET) != 0) return std::unexpected(at_path(system_text(errno), temp.path));
  std::string back;
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(temp.fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(at_path(system_text(errno), temp.path));
    }
    if (n == 0) break;
    back.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (!core::is_valid_utf8(back)) return std::unexpected(at_path("stream did not contain valid UTF-8", temp.path));
  if (back != csv) return std::unexpected(std::string("CSV validation failed"));
  const auto records = read_csv_records(back);
  if (!records) return std::unexpected(records.error());
  if (records->empty() || records->front().size() != duplicates::kCsvColumns.size()) {
    return std::unexpected(std::string("CSV column validation failed"));
  }
  QV_TRY(publish(temp, target));
  temp.published = true;
  return {};
}

CliResult<int> cli_run_duplicates(const DuplicatesArgs& args) {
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
    InterruptScope interrupts;
    // Looks every 20 ms; the end of the scan wakes it at once.
    std::jthread watcher([&cancel](std::stop_token stop) {
      std::mutex mutex;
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
