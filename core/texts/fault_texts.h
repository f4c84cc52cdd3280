// The sentences of faults that are not the file's: a folder that cannot be
// written to, and a disk without room for a job's output and the space that
// must stay free. Each says what happened and what to try.
//
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::core {

// "This folder can’t be written to (Read-only file system). Choose another
// folder." with the system's reason.
std::string folder_not_writable_text(std::string_view reason);

// "Not enough free space on this disk: the output needs about 4.1 MiB, and
// 1.0 GiB must stay free for the rest of the system; 96.2 MiB available.
// Free some space and try again." with the sizes as the caller writes them.
std::string disk_shortage_text(std::string_view output, std::string_view kept_free, std::string_view available);

}  // namespace quorvanta::core
