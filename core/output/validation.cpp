#include "core/output/validation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/output/image_output_checks.h"
#include "core/output/move_checks.h"
#include "core/output/staged_writeback.h"
#include "core/output/staging.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kValidate = "validate staged output";
constexpr std::string_view kLimits = "check staged output limits";

Error failed(const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(ErrorKind::ValidationFailed, kValidate, path, detail);
}

Error limit(const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(ErrorKind::LimitsExceeded, kLimits, path, detail);
}

Error io_failure(std::string_view operation, const std::filesystem::path& path) {
  return error_from_io(operation, path, IoError::from_errno(errno), true);
}

Error shape_error(const JobContext& context) {
  return failed(context.plan->destination, "engine output disagrees with catalog shape/format");
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The path without its last component must exist and be the destination.
Result<void> check_inside_destination(const std::filesystem::path& staged,
                                      const JobContext& context) {
  const std::filesystem::path parent = staged.parent_path();
  struct stat status {};
  if (!staged.has_relative_path() || parent.empty() || parent == staged ||
      ::stat(parent.c_str(), &status) != 0 || !same_path(parent, context.plan->destination)) {
    return std::unexpected(failed(staged, "staging outside destination"));
  }
  return {};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

Result<void> run_builtin_validator(int fd, const std::filesystem::path& path,
                                   std::string_view format, const BuiltInValidator& builtin,
                                   const IntakeLimits& limits) {
  if (format != "png" && format != "jpg" && format != "webp") {
    return std::unexpected(failed(path, "no output decoder registered"));
  }
  auto checks = image_output_checks();
  if (!checks) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate output", path,
                                     "image codec is unavailable"));
  }
  std::uint32_t width = builtin.width;
  std::uint32_t height = builtin.height;
  if (!builtin.has_dimensions) {
    auto dimensions = checks->read_dimensions(fd, format, limits);
    if (!dimensions) return std::unexpected(failed(path, dimensions.error().detail));
    std::tie(width, height) = *dimensions;
  }
  return checks->validate_output_image(fd, path, format, width, height, limits);
}

Result<void> run_validator(int fd, const std::filesystem::path& path, std::string_view format,
                           const OutputValidator& validator, const OutputLimits& limits,
                           const ValidationProgress& progress) {
  if (const auto* builtin = std::get_if<BuiltInValidator>(&validator)) {
    return run_builtin_validator(fd, path, format, *builtin, limits.intake);
  }
  if (const auto* custom = std::get_if<CustomValidator>(&validator)) {
    return custom->validator->validate(fd, path, limits.intake, ValidationProgress{});
  }
  const auto& with_progress = std::get<CustomWithProgressValidator>(validator);
  return with_progress.validator->validate(fd, path, limits.intake, progress);
}

Result<std::uint64_t> validate_single(const std::filesystem::path& path, std::string_view format,
                                      const OutputValidator& validator, JobContext& context) {
  return validate_staged_file(path, format, validator,
                              OutputLimits{context.intake_limits, context.engine_limits},
                              [&context](double x) { report_validation_progress(context, x); });
}

}  // namespace

bool is_compressed_stream_format(std::string_view format) {
  return format == "gz" || format == "xz" || format == "zst" || format == "tar.gz" ||
         format == "tar.xz" || format == "tar.zst";
}

bool output_format_accepts(const OutputFormat& spec, std::string_view format) {
  switch (spec.tag) {
    case OutputFormatTag::Fixed:
      return spec.fixed == format;
    case OutputFormatTag::List:
      return std::find(spec.list.begin(), spec.list.end(), format) != spec.list.end();
    case OutputFormatTag::Collage:
      return true;
  }
  return true;
}

void report_validation_progress(JobContext& context, double x) {
  const double y = 0.8 + 0.14 * x;
  if (!std::isfinite(y)) return;
  job_report_fraction(context, JobStage::Validate, static_cast<float>(std::clamp(y, 0.0, 0.94)));
}

namespace {

struct OpenedStagedFile {
  platform::UniqueFd fd;
  std::uint64_t size = 0;
};

// The checks before a staged file is read back: a regular file (never a
// link) within the output byte limit, opened without following links.
Result<OpenedStagedFile> open_staged_file(const std::filesystem::path& path,
                                          const OutputLimits& limits) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return std::unexpected(io_failure("inspect staged file", path));
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(failed(path, "output must be a regular file, never a symlink"));
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > limits.engine.max_output_bytes) {
    return std::unexpected(limit(path, "output byte limit exceeded"));
  }
  platform::UniqueFd fd(
      platform::syscalls().openat(AT_FDCWD, path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(io_failure("open staged file", path));
  return OpenedStagedFile{std::move(fd), size};
}

// What the process may still open: its descriptor limit less those open now
// (0 when either is unknown).
std::size_t free_descriptors() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"), &::closedir);
  if (!listing) return 0;
  std::size_t open = 0;
  while (const dirent* item = ::readdir(listing.get())) {
    if (item->d_name[0] != '.') ++open;
  }
  const std::size_t most = limit.rlim_cur == RLIM_INFINITY
                               ? std::numeric_limits<std::size_t>::max()
                               : static_cast<std::size_t>(limit.rlim_cur);
  return most > open ? most - open : 0;
}

Error sync_failure(int error, const std::filesystem::path& path) {
  errno = error;
  return io_failure("sync staged file", path);
}

// The files of a staged folder are flushed to the disk in batches: a full
// batch is flushed at once (each file by its own fsync, all submitted
// together) on a helper thread while the next files are read back, and a few
// batches are in flight at a time so the disk always has flushes to work on.
// A failed flush is reported before any failure found after its file was read
// back, as if each flush had come right after its file's read-back.
class BatchFlusher {
 public:
  BatchFlusher() : batch_size_(batch_size()), batches_in_flight_(batches_in_flight(batch_size_)) {}
  BatchFlusher(const BatchFlusher&) = delete;
  BatchFlusher& operator=(const BatchFlusher&) = delete;

  // Takes a file that was read back; fails with the flush failure of an
  // earlier batch.
  Result<void> add(platform::UniqueFd fd, const std::filesystem::path& path) {
    filling_->fds.push_back(std::move(fd));
    filling_->paths.push_back(path);
    if (filling_->fds.size() < batch_size_) return {};
    if (in_flight_.size() == batches_in_flight_) QV_TRY(wait_oldest());
    launch();
    return {};
  }

  // Whether add() would wait for a batch in flight.
  bool would_wait() const {
    return filling_->fds.size() + 1 >= batch_size_ && in_flight_.size() == batches_in_flight_;
  }

  // Flushes what is left and waits for every flush; the first failure in
  // the order the files were added.
  Result<void> finish() {
    if (!filling_->fds.empty()) launch();
    while (!in_flight_.empty()) QV_TRY(wait_oldest());
    return {};
  }

 private:
  // Many smaller batches rather than a few large ones: the disk merges the
  // flushes of concurrent fsyncs, and a batch waited for is never held up
  // by a long tail of its own. The more flushes are in flight, the more of
  // them share a journal commit and a cache flush.
  static constexpr std::size_t kBatchesInFlight = 16;
  static constexpr std::size_t kMostBatchesInFlight = 64;

  struct Batch {
    std::vector<platform::UniqueFd> fds;
    std::vector<std::filesystem::path> paths;
    std::vector<int> errors;

    void flush() {
      std::vector<int> raw;
      raw.reserve(fds.size());
      for (const platform::UniqueFd& fd : fds) raw.push_back(fd.get());
      errors.assign(raw.size(), 0);
      platform::syscalls().fsync_each(raw, errors);
    }
    Result<void> first_failure() const {
      for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i] != 0) return std::unexpected(sync_failure(errors[i], paths[i]));
      }
      return {};
    }
  };
  // The thread is declared last so that it is joined before its batch goes.
  struct InFlight {
    std::unique_ptr<Batch> batch;
    std::jthread thread;
  };

  // A batch is sized so that 16 in flight and the one being filled stay
  // within an eighth of what the process may open, as several jobs may run
  // at once.
  static std::size_t batch_size() { return descriptor_share(8 * (kBatchesInFlight + 1), 256); }

  // 16 batches in flight, or more (up to 64) as long as they and the one
  // being filled hold at most half of the descriptors still free when the
  // flushes begin, so that each job that starts later still finds half of
  // what was free.
  static std::size_t batches_in_flight(std::size_t batch) {
    const std::size_t fit = free_descriptors() / 2 / batch;
    return std::clamp<std::size_t>(fit > 0 ? fit - 1 : 0, kBatchesInFlight, kMostBatchesInFlight);
  }

  // Starts flushing the batch being filled.
  void launch() {
    Batch* batch = filling_.get();
    in_flight_.push_back({std::exchange(filling_, std::make_unique<Batch>()),
                          std::jthread([batch] { batch->flush(); })});
  }

  // Waits for the oldest batch in flight. After a failure the batches added
  // since are waited for and dropped: the job fails with that failure.
  Result<void> wait_oldest() {
    InFlight oldest = std::move(in_flight_.front());
    in_flight_.pop_front();
    oldest.thread.join();
    Result<void> flushed = oldest.batch->first_failure();
    if (!flushed) {
      in_flight_.clear();  // each thread is joined as it goes
      filling_ = std::make_unique<Batch>();
    }
    return flushed;
  }

  std::size_t batch_size_;
  std::size_t batches_in_flight_;
  std::unique_ptr<Batch> filling_ = std::make_unique<Batch>();
  std::deque<InFlight> in_flight_;
};

}  // namespace

Result<std::uint64_t> validate_staged_file(const std::filesystem::path& path,
                                           std::string_view format,
                                           const OutputValidator& validator,
                                           const OutputLimits& limits,
                                           const ValidationProgress& progress) {
  OpenedStagedFile opened = QV_TRY(open_staged_file(path, limits));
  // The flush to the disk runs beside the read-back, which reads what the
  // file holds either way; both must have succeeded before this returns, and
  // a failed flush is the failure reported, as if it had come first.
  int sync_errno = 0;
  Result<void> validated;
  {
    std::jthread sync([&sync_errno, file = opened.fd.get()] {
      while (platform::syscalls().fsync(file) != 0) {
        if (errno != EINTR) {
          sync_errno = errno;
          return;
        }
      }
    });
    validated = run_validator(opened.fd.get(), path, format, validator, limits, progress);
  }
  if (sync_errno != 0) return std::unexpected(sync_failure(sync_errno, path));
  QV_TRY(std::move(validated));
  return opened.size;
}

namespace {

// A validated file: its descriptor (when it was opened), to be flushed, and
// its size or the failure of its checks.
struct CheckedFile {
  platform::UniqueFd fd;
  Result<std::uint64_t> size;
};

// A staged file found by the walk, to be validated.
struct StagedCheck {
  std::filesystem::path relative;
  std::filesystem::path absolute;
  const ManifestEntry* entry = nullptr;
};

// Called with each regular file the walk finds, in walk order; false ends
// the walk (with success: the caller has its own failure to report).
using FoundFile = std::function<bool(StagedCheck)>;

Result<void> walk_staged_tree(const std::filesystem::path& root, bool tree_allowed,
                              const EngineLimits& engine, std::unordered_set<std::string>& expected,
                              const std::unordered_map<std::string, const ManifestEntry*>& by_path,
                              JobContext& context, const FoundFile& found) {
  std::uint64_t seen = 0;
  std::vector<std::filesystem::path> stack{std::filesystem::path()};
  while (!stack.empty()) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    const std::filesystem::path absolute_folder = folder.empty() ? root : root / folder;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(absolute_folder.c_str()), &::closedir);
    if (!listing) return std::unexpected(io_failure("scan staged tree", root));
    while (true) {
      errno = 0;
      const dirent* item = ::readdir(listing.get());
      if (item == nullptr) {
        if (errno != 0) return std::unexpected(io_failure("scan staged entry", root));
        break;
      }
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      QV_TRY(check_job_deadline(context));
      // Once: later entries would report the same stage and fraction again.
      if (seen == 0) {
        job_report_fraction(context, JobStage::Validate, std::max(context.last_fraction, 0.8F));
      }
      const std::filesystem::path relative =
          folder.empty() ? std::filesystem::path(name) : folder / name;
      QV_TRY(check_output_relative_path(relative));
      ++seen;
      const auto depth =
          static_cast<std::uint64_t>(std::distance(relative.begin(), relative.end()));
      if (seen > engine.max_output_entries || depth > engine.max_output_depth) {
        return std::unexpected(limit(relative, "tree entry/depth limit exceeded"));
      }
      std::filesystem::path absolute = root / relative;
      unsigned char type = item->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::lstat(absolute.c_str(), &status) != 0)
          return std::unexpected(io_failure("inspect staged entry", absolute));
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR && tree_allowed) {
        stack.push_back(relative);
        continue;
      }
      if (type != DT_REG) {
        return std::unexpected(
            failed(relative, "symlink, special file or unexpected directory in output"));
      }
      if (expected.erase(relative.native()) == 0)
        return std::unexpected(failed(relative, "unregistered output file"));
      const ManifestEntry* entry = by_path.at(relative.native());
      if (!found({relative, std::move(absolute), entry})) return {};
    }
  }
  return {};
}

// The validations of the files a walk finds, started while the walk goes on.
// The walk adds each file as it finds it; results are taken in that order.
// A single file is validated on the calling thread when its result is asked
// for, with progress within the file. From the second file on, files are
// validated ahead, in order, on up to four threads (or as many as the
// outputs ask for), at most `window` files ahead of the results taken (each
// result holds its file open for the caller's flush); once one fails no
// later file is started.
class StagedValidations {
 public:
  StagedValidations(const OutputLimits& limits, std::size_t threads, JobContext& context)
      : limits_(limits),
        context_(context),
        window_(descriptor_share(8, 1024)),
        threads_(threads == 0 ? kThreads : threads) {}
  ~StagedValidations() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    workers_.clear();  // joins
  }
  StagedValidations(const StagedValidations&) = delete;
  StagedValidations& operator=(const StagedValidations&) = delete;

  // The walk's thread: a file found, or the end of the walk.
  void add(StagedCheck file) {
    {
      std::lock_guard lock(mutex_);
      files_.push_back(std::move(file));
      results_.emplace_back();
    }
    changed_.notify_one();
    if (files_.size() >= 2 && workers_.size() < threads_ && !workers_failed_) {
      const std::size_t wanted = std::min(files_.size(), threads_);
      try {
        while (workers_.size() < wanted) workers_.emplace_back([this] { work(); });
      } catch (...) {
        // Fewer workers (or none): what they would have taken runs in result().
        workers_failed_ = true;
      }
    }
  }
  void end_walk() {
    {
      std::lock_guard lock(mutex_);
      walk_ended_ = true;
    }
    changed_.notify_all();
  }

  // The walk's thread only.
  std::size_t found() const { return files_.size(); }
  const StagedCheck& file(std::size_t i) const { return files_[i]; }

  // Whether result(i) would not wait: it was validated ahead.
  bool ready(std::size_t i) {
    std::lock_guard lock(mutex_);
    return results_[i].has_value();
  }

  CheckedFile result(std::size_t i, std::uint64_t weight_done, std::uint64_t total_weight) {
    std::unique_lock lock(mutex_);
    if (workers_.empty()) {
      lock.unlock();
      if (!claim(i)) return not_run(i);
      const std::uint64_t weight = validator_weight(files_[i].entry->validator);
      const auto all = static_cast<double>(total_weight);
      const auto before = static_cast<double>(weight_done);
      JobContext& context = context_;
      auto progress = [&context, weight, before, all](double x) {
        report_validation_progress(context, (x * static_cast<double>(weight) + before) / all);
      };
      CheckedFile out = validate(files_[i], progress);
      if (!out.size) stop_workers();
      return out;
    }
    // When fewer workers could be started, the next file no worker took yet
    // is validated here.
    if (next_ == i && workers_failed_) {
      lock.unlock();
      if (claim(i)) {
        CheckedFile out = validate(files_[i], [](double) {});
        if (!out.size) stop_workers();
        taken(i, weight_done, total_weight);
        return out;
      }
      lock.lock();
    }
    // Every file before a failed one was taken before it, so this result comes.
    done_.wait(lock, [&] { return results_[i].has_value(); });
    CheckedFile out = std::move(*results_[i]);
    results_[i].reset();
    lock.unlock();
    if (!out.size) stop_workers();
    taken(i, weight_done, total_weight);
    return out;
  }

 private:
  static constexpr std::size_t kThreads = 4;

  bool claim(std::size_t i) {
    std::lock_guard lock(mutex_);
    if (next_ != i) return false;
    ++next_;
    return true;
  }
  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

  // After the result of file i is taken: the workers may go one file further.
  void taken(std::size_t i, std::uint64_t weight_done, std::uint64_t total_weight) {
    {
      std::lock_guard lock(mutex_);
      consumed_ = i + 1;
    }
    changed_.notify_one();
    report_validation_progress(
        context_, static_cast<double>(
                      saturating_add(weight_done, validator_weight(files_[i].entry->validator))) /
                      static_cast<double>(total_weight));
  }

  CheckedFile not_run(std::size_t i) const {
    return {{}, std::unexpected(failed(files_[i].relative, "validation was not run"))};
  }

  // The file's checks and read-back; its flush is left to the caller.
  CheckedFile validate(const StagedCheck& file, const ValidationProgress& progress) const {
    if (auto checked = check_job_deadline(context_); !checked) return {{}, std::unexpected(checked.error())};
    auto opened = open_staged_file(file.absolute, limits_);
    if (!opened) return {{}, std::unexpected(std::move(opened).error())};
    Result<void> validated = run_validator(opened->fd.get(), file.absolute, file.entry->format,
                                           file.entry->validator, limits_, progress);
    if (!validated) return {std::move(opened->fd), std::unexpected(std::move(validated).error())};
    return {std::move(opened->fd), opened->size};
  }

  // Under the lock: a file found is within the window of results taken.
  bool can_take() const { return next_ < files_.size() && next_ < consumed_ + window_; }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(
          lock, [this] { return stop_ || can_take() || (walk_ended_ && next_ >= files_.size()); });
      if (stop_ || !can_take()) return;
      const std::size_t i = next_++;
      const StagedCheck& file = files_[i];  // a deque: stays where it is
      lock.unlock();
      CheckedFile out = validate(file, [](double) {});
      lock.lock();
      if (!out.size) {
        stop_ = true;
        changed_.notify_all();
      }
      results_[i] = std::move(out);
      done_.notify_all();
    }
  }

  const OutputLimits& limits_;
  JobContext& context_;
  const std::size_t window_;
  const std::size_t threads_;
  std::mutex mutex_;
  std::condition_variable changed_;  // files added, the walk ended, results taken or a stop
  std::condition_variable done_;     // a result is ready
  std::deque<StagedCheck> files_;
  std::deque<std::optional<CheckedFile>> results_;
  std::size_t next_ = 0;      // the next file to validate
  std::size_t consumed_ = 0;  // results taken
  bool walk_ended_ = false;
  bool stop_ = false;
  bool workers_failed_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace

Result<void> scan_staged_tree(const StagedOutputs& outputs, bool tree_allowed,
                              const OutputFormat* format, JobContext& context) {
  const std::filesystem::path& root = outputs.root();
  QV_TRY(check_inside_destination(root, context));
  struct stat root_status {};
  if (::lstat(root.c_str(), &root_status) != 0)
    return std::unexpected(io_failure("inspect staging root", root));
  if (!S_ISDIR(root_status.st_mode))
    return std::unexpected(failed(root, "staging root is not a real directory"));

  const EngineLimits& engine = outputs.limits.engine;
  std::unordered_set<std::string> expected;
  std::unordered_map<std::string, const ManifestEntry*> by_path;
  std::uint64_t total_weight = 0;
  for (const auto& entry : outputs.entries) {
    QV_TRY(check_output_relative_path(entry.path));
    const auto depth =
        static_cast<std::uint64_t>(std::distance(entry.path.begin(), entry.path.end()));
    if (depth > engine.max_output_depth)
      return std::unexpected(limit(entry.path, "output depth limit exceeded"));
    if ((!tree_allowed && depth > 1) ||
        (format != nullptr && !output_format_accepts(*format, entry.format))) {
      return std::unexpected(failed(entry.path, "entry disagrees with folder shape/format"));
    }
    if (!expected.insert(entry.path.native()).second) {
      return std::unexpected(failed(entry.path, "duplicate output path"));
    }
    by_path.emplace(entry.path.native(), &entry);
    total_weight = saturating_add(total_weight, validator_weight(entry.validator));
  }

  // The walk finds the files in order and checks the tree's shape, while the
  // files it has found are validated and flushed; results are taken in walk
  // order, so the failure reported is the one met first as if each file had
  // been validated when it was found: a file's failure, or the walk's first
  // shape failure once every file found before it has passed.
  BatchFlusher flusher;
  Result<void> checked;
  {
    StagedValidations validations(outputs.limits, outputs.validation_threads, context);
    std::size_t next = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t weight_done = 0;
    auto take = [&](std::size_t i) -> Result<void> {
      const StagedCheck& file = validations.file(i);
      const std::uint64_t weight = validator_weight(file.entry->validator);
      CheckedFile result = validations.result(i, weight_done, total_weight);
      if (result.fd) QV_TRY(flusher.add(std::move(result.fd), file.absolute));
      const std::uint64_t size = QV_TRY(std::move(result.size));
      if (total_bytes > std::numeric_limits<std::uint64_t>::max() - size) {
        return std::unexpected(limit(file.relative, "output byte count overflow"));
      }
      total_bytes += size;
      weight_done = saturating_add(weight_done, weight);
      if (total_bytes > engine.max_output_bytes) {
        return std::unexpected(limit(file.relative, "aggregate output byte limit exceeded"));
      }
      return {};
    };
    // While the walk goes on, the results already there are taken, as long
    // as the flusher takes their descriptors without waiting.
    auto found = [&](StagedCheck file) {
      validations.add(std::move(file));
      while (next < validations.found() && validations.ready(next) && !flusher.would_wait()) {
        checked = take(next++);
        if (!checked) return false;
      }
      return true;
    };
    Result<void> shape =
        walk_staged_tree(root, tree_allowed, engine, expected, by_path, context, found);
    validations.end_walk();
    while (checked && next < validations.found()) checked = take(next++);
    if (checked) checked = std::move(shape);
    if (checked && !expected.empty())
      checked = std::unexpected(failed(root, "manifest file missing from staging"));
  }
  QV_TRY(flusher.finish());
  return checked;
}

Result<void> validate_engine_output(EngineOutput& output, JobContext& context) {
  const OperationRecord& record = *context.plan->operation;
  const OutputKind kind = record.output_kind;
  if (auto* action = std::get_if<ActionOutputs>(&output)) {
    if (kind == OutputKind::None || kind == OutputKind::ClipboardText ||
        kind == OutputKind::ClipboardFiles) {
      if (!action->paths.empty()) {
        return std::unexpected(
            failed(context.plan->destination, "non-file action reported file outputs"));
      }
      return {};
    }
    if (kind == OutputKind::MoveTo) return check_move_results(action->paths, context);
    return std::unexpected(shape_error(context));
  }
  if (auto* staged = std::get_if<StagedFileOutput>(&output)) {
    if (kind != OutputKind::Files ||
        !output_format_accepts(record.output_format, staged->file.format)) {
      return std::unexpected(shape_error(context));
    }
    QV_TRY(check_inside_destination(staged->file.file.path(), context));
    QV_TRY(validate_single(staged->file.file.path(), staged->file.format, staged->file.validator,
                           context));
    return {};
  }
  if (auto* extracted = std::get_if<ExtractedFile>(&output)) {
    const auto& inputs = context.plan->inputs;
    if (kind != OutputKind::FolderTree || record.id != "tool.archive.extract" ||
        inputs.size() != 1 || !inputs.front().format ||
        !is_compressed_stream_format(inputs.front().format->as_str())) {
      return std::unexpected(shape_error(context));
    }
    QV_TRY(check_inside_destination(extracted->file.path(), context));
    QV_TRY(
        validate_single(extracted->file.path(), extracted->format, extracted->validator, context));
    return {};
  }
  if (auto* files = std::get_if<StagedFilesOutput>(&output)) {
    if (kind != OutputKind::FilesInFolder) return std::unexpected(shape_error(context));
    return scan_staged_tree(files->outputs, false, &record.output_format, context);
  }
  auto& tree = std::get<StagedTreeOutput>(output);
  if (kind != OutputKind::FolderTree) return std::unexpected(shape_error(context));
  return scan_staged_tree(tree.outputs, true, nullptr, context);
}

}  // namespace quorvanta::core
