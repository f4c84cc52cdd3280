// A private fontconfig configuration for tests: a temporary folder holding a
// chosen set of the system's font files, a fonts.conf that lists only that
// folder (or none), and FONTCONFIG_FILE pointing at it while the object lives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

inline const std::filesystem::path kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
inline const std::filesystem::path kLiberationDir = "/usr/share/fonts/truetype/liberation2";
inline const std::filesystem::path kNotoMonoFile = "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf";

class PrivateFontConfig {
 public:
  // `files` are copied in; with `list_folder` false the configuration lists no
  // font folder at all.
  explicit PrivateFontConfig(const std::vector<std::filesystem::path>& files, bool list_folder = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-fonts-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "fonts");
    for (const auto& f : files) {
      std::error_code ec;
      std::filesystem::copy_file(f, root_ / "fonts" / f.filename(), ec);
      EXPECT_FALSE(ec) << f << ": " << ec.message();
    }
    std::ofstream conf(root_ / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    if (list_folder) conf << "  <dir>" << (root_ / "fonts").string() << "</dir>\n";
    conf << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
    conf.close();
    if (const char* old = std::getenv("FONTCONFIG_FILE")) previous_ = old;
    ::setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
  }
  ~PrivateFontConfig() {
    if (previous_) {
      ::setenv("FONTCONFIG_FILE", previous_->c_str(), 1);
    } else {
      ::unsetenv("FONTCONFIG_FILE");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  PrivateFontConfig(const PrivateFontConfig&) = delete;
  PrivateFontConfig& operator=(const PrivateFontConfig&) = delete;

  const std::filesystem::path& config_file_folder() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

}  // namespace quorvanta::testing
