// The user's region as a two-letter country code, read from the locale
// variables (LC_ALL, LC_TELEPHONE, LANG). Reads the environment; safe as long
// as nobody changes it meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::platform {

// The 249 assigned ISO 3166-1 alpha-2 codes, AD through ZW, upper case,
// separated by single spaces.
extern const std::string_view kCountryCodes;

// The territory of one locale value ("de_DE.UTF-8" gives DE), or nothing.
std::optional<std::string> locale_value_country_code(std::string_view value);

// The first of LC_ALL, LC_TELEPHONE and LANG that names a known territory.
std::optional<std::string> locale_country_code();

}  // namespace quorvanta::platform
