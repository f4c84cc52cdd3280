// Small fixtures of the documents tests that run the built quorvanta.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/zip_writer.h"

namespace quorvanta::testing {

// The names in `folder`, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A ZIP that intake takes for an Office document of the given main part
// ("word/document.xml", "ppt/presentation.xml", ...).
inline std::string small_office_package(std::string_view main_part) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "package", "write test document");
  EXPECT_TRUE(writer.add_stored("[Content_Types].xml", "<Types/>").has_value());
  EXPECT_TRUE(writer.add_stored(main_part, "<document/>").has_value());
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

}  // namespace quorvanta::testing
