/*
 * Sets up a throwaway installation whose program is a shell script and reads back what each start
 * of that script logged. The constructor lays out the folders, writes a model file and takes its
 * size and hash from the same bytes, then has the script written. Every start appends a block to
 * one log before the body runs, and `runs()` splits the log into those blocks again. The log only
 * grows, so a test that counts anew deletes it first.
 */
#include "tests/engines/matting/matting_fake_program.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/hash/sha256.h"

namespace quorvanta::engines::matting::testing {

namespace fs = std::filesystem;

FakeInstallation::FakeInstallation(const std::string& body) {
  fs::create_directories(program().parent_path());
  fs::create_directories(base() / "visioncpp" / "lib");
  fs::create_directories(model().parent_path());
  fs::create_directories(work());
  const std::string model_bytes(200000, 'm');
  std::ofstream(model(), std::ios::binary) << model_bytes;
  identity_ = {model_bytes.size(), core::sha256_hex(core::sha256(model_bytes))};
  set_body(body);
}

void FakeInstallation::set_body(const std::string& body) const {
  const std::string log_path = log().string();
  {
    // The inner scope closes the script before anyone starts it; Linux refuses to execute a file
    // still open for writing.
    std::ofstream script(program());
    script << "#!/bin/sh\n"
           << "{ echo run\n"
           << "  for a in \"$@\"; do echo \"arg:$a\"; done\n"
           << "  tr '\\0' '\\n' < /proc/$$/environ | sed 's/^/env:/'\n"
           << "  echo \"mask:$(stat -c '%s %a' \"$7\")\"\n"
           << "} >> '" << log_path << "'\n"
           << body << "\n";
  }
  fs::permissions(program(), fs::perms::owner_all);
}

MattingRuntime FakeInstallation::runtime() const {
  return MattingRuntime{fs::canonical(model()), fs::canonical(base() / "visioncpp"), fs::canonical(program())};
}

// A missing log yields no lines and so an empty list, which tests read as "the program was not
// started".
std::vector<FakeInstallation::Run> FakeInstallation::runs() const {
  std::vector<Run> runs;
  std::ifstream in(log());
  for (std::string line; std::getline(in, line);) {
    if (line == "run") {
      runs.emplace_back();
    } else if (runs.empty()) {
      continue;
    } else if (line.starts_with("arg:")) {
      runs.back().args.push_back(line.substr(4));
    } else if (line.starts_with("env:")) {
      runs.back().env.push_back(line.substr(4));
    } else if (line.starts_with("mask:")) {
      runs.back().mask = line.substr(5);
    }
  }
  return runs;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace quorvanta::engines::matting::testing
