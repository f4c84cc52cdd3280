// The model identity of this build, recorded by CMake from the converted
// model it copied beside the executables (empty when there was none).
#include "engines/matting/matting_runtime.h"

namespace quorvanta::engines::matting {

const MattingModelIdentity& built_model_identity() {
  static const MattingModelIdentity identity{QV_MATTING_MODEL_SIZE, QV_MATTING_MODEL_SHA256};
  return identity;
}

}  // namespace quorvanta::engines::matting
