// The rule by which the shelf and the main window list a file once however
// often it is dropped: one entry per path, a path compared as the paths are
// (component by component), an entry keeping its place when its path comes
// again. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace quorvanta::desktop::inputs {

// Appends to `listed` each path of `added` that it does not hold yet (a
// path given twice is appended once) and answers, for each of `added` in
// order, the index of its path in `listed`.
std::vector<std::size_t> place_once_per_path(std::vector<std::filesystem::path>& listed,
                                             const std::vector<std::filesystem::path>& added);

}  // namespace quorvanta::desktop::inputs
