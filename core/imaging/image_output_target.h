// ImageOutputTarget: the staged output an encode writes into.
//
// The job framework's staged file is adapted to this interface: an open,
// writable descriptor (borrowed), the staged path used in errors, and the slot
// that receives the validator run before publication.
//
// Thread-safety: used by the job's one worker thread.
#pragma once

#include <filesystem>
#include <memory>

#include "core/imaging/output_validation.h"

namespace quorvanta::core {

class ImageOutputTarget {
 public:
  virtual ~ImageOutputTarget() = default;
  virtual int fd() const = 0;
  virtual const std::filesystem::path& path() const = 0;
  // Replaces any validator already attached.
  virtual void attach_validator(std::shared_ptr<const ImageOutputValidator> validator) = 0;
};

}  // namespace quorvanta::core
