// The JSON record of a taken-in input (menus' "inputs" and inspect's
// successful records). Pure.
#pragma once

#include "cli/present/json_value.h"
#include "core/intake/intake_record.h"

namespace quorvanta::cli {

JsonValue intake_record_json(const core::IntakeRecord& record);

}  // namespace quorvanta::cli
