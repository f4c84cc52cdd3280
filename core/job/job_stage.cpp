/*
 * Turns a stage into a constant that rises with the enum's order, so a job stepping forward
 * through the stages never shows falling progress.
 */
#include "core/job/job_stage.h"

namespace quorvanta::core {

float stage_fraction(JobStage stage) {
  switch (stage) {
    case JobStage::Sniff:
      return 0.05F;
    case JobStage::Decode:
      return 0.15F;
    case JobStage::Transform:
      return 0.40F;
    case JobStage::Encode:
      return 0.50F;
    case JobStage::Validate:
      return 0.80F;
    case JobStage::SourceCheck:
      return 0.90F;
    case JobStage::Commit:
      return 0.95F;
  }
  return 0.05F;
}

}  // namespace quorvanta::core
