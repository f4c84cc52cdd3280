/*
 * Runs a job on a thread of its own and waits for it, turning a failed start or an escaped
 * exception into an error result.
 */
#include "engines/vector/svg/worker.h"

#include "engines/vector/svg/errors.h"
#include "platform/process/named_thread.h"

namespace quorvanta::vector::svg {

core::Result<void> run_on_svg_worker_thread(std::function<void()> body,
                                            const std::filesystem::path& source) {
  // Set after body returns, so it stays false when body throws. The join makes the plain bool
  // readable here and keeps the captured references valid.
  bool finished = false;
  auto thread = platform::spawn_named_thread_with_stack(
      std::string(kSvgWorkerThreadName), kSvgWorkerStackBytes, [&body, &finished] {
        try {
          body();
          finished = true;
        } catch (...) {
          // The job ended abnormally; the caller reports it.
        }
      });
  if (!thread) return std::unexpected(core::error_from_io("start SVG worker", source, thread.error(), false));
  thread->join();
  if (!finished) return std::unexpected(vector_error(core::ErrorKind::DecodeFailed, source, kSvgWorkerFailedText));
  return {};
}

}  // namespace quorvanta::vector::svg
