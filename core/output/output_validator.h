// OutputValidator: how a staged file is proven readable before it is
// published: the built-in image check, or a validator the engine supplies.
//
// Validators are shared, immutable objects; the framework calls them on the
// job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

#include "core/error/result.h"
#include "core/job/limits.h"

namespace quorvanta::core {

// Called by a validator with the fraction (0..1) of its own work done.
using ValidationProgress = std::function<void(double)>;

// An engine's own check of one staged file. `fd` is the open staged file,
// positioned anywhere; `progress` is empty for validators staged without
// progress.
class FileValidator {
 public:
  virtual ~FileValidator() = default;
  virtual Result<void> validate(int fd, const std::filesystem::path& path,
                                const IntakeLimits& limits,
                                const ValidationProgress& progress) const = 0;
};

struct BuiltInValidator {
  bool has_dimensions = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CustomValidator {
  std::shared_ptr<const FileValidator> validator;
};

struct CustomWithProgressValidator {
  std::shared_ptr<const FileValidator> validator;
  std::uint64_t weight = 1;  // share of a staged folder's work; 0 counts as 1
};

using OutputValidator =
    std::variant<BuiltInValidator, CustomValidator, CustomWithProgressValidator>;

// The validator's weight in the progress of a staged folder.
std::uint64_t validator_weight(const OutputValidator& validator);

}  // namespace quorvanta::core
