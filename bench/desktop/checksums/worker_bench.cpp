// The checksums window's worker over the files given on the command line,
// with the window's side taking every event off its 16-event channel as the
// interface does; prints the wall time in seconds. With --channel N the
// channel holds N events instead, to show what the bound costs.
//
//   build/release/bin/checksums_worker_bench [--channel N] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktop/checksums/checksums_channel.h"
#include "desktop/checksums/checksums_work.h"

namespace checksums = quorvanta::desktop::checksums;

int main(int argc, char** argv) {
  std::size_t capacity = checksums::kEventChannelCapacity;
  std::vector<checksums::Path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--channel" && i + 1 < argc) {
      capacity = std::strtoull(argv[++i], nullptr, 10);
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty() || capacity == 0) {
    std::fprintf(stderr, "usage: checksums_worker_bench [--channel N] FILE...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto channel = std::make_shared<checksums::EventChannel>(capacity);
  std::thread worker([&, channel] {
    checksums::EventSender sender(channel);
    checksums::checksums_read_file_task(files, checksums::checksums_base_folder(files),
                                        quorvanta::core::new_cancel_flag(), sender);
  });
  std::size_t events = 0, failures = 0;
  while (auto e = channel->receive()) {
    ++events;
    if (const auto* done = std::get_if<checksums::event::HashDone>(&*e); done && !done->result) ++failures;
    if (std::holds_alternative<checksums::event::Failed>(*e)) ++failures;
  }
  worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  std::fprintf(stderr, "%zu events, %zu failures\n", events, failures);
  return failures == 0 ? 0 : 1;
}
