// The conversions around the workbook value model: reader cell data into
// values, date-time text into its normal form, values into text (CSV and
// TSV output) and plain text into numbers (CSV and TSV sources going to
// XLSX or ODS). Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/result.h"
#include "core/sheet/workbook.h"

namespace quorvanta::core::sheet {

enum class SheetErrorCode : std::uint8_t {
  DivisionByZero,
  NotAvailable,
  UndefinedName,
  EmptyIntersection,
  InvalidNumber,
  InvalidReference,
  WrongValueType,
  DataFetching,
};

// "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!", "#DATA!".
std::string_view sheet_error_code_text(SheetErrorCode code);
std::optional<SheetErrorCode> sheet_error_code_from_text(std::string_view text);

enum class DateSystem : std::uint8_t { Base1900, Base1904 };

// What a spreadsheet reader delivers for one cell.
struct ReaderEmpty {};
struct ReaderSerialDate {
  double serial = 0;  // days in the workbook's date system
  bool duration = false;
  DateSystem system = DateSystem::Base1900;
  // The cell's format shows a time of day only.
  bool time_of_day = false;
};
struct ReaderIsoDateTime {
  std::string_view text;
};
struct ReaderIsoDuration {
  std::string_view text;
};
using ReaderCell = std::variant<ReaderEmpty, std::int64_t, double, std::string, bool, ReaderSerialDate,
                                ReaderIsoDateTime, ReaderIsoDuration, SheetErrorCode>;

// The value of a reader's cell; nothing for a cell that holds none (empty,
// or an empty string).
Result<std::optional<CellValue>> convert_reader_cell(ReaderCell cell, const std::filesystem::path& path);

// Whether the serial of a date cell lies outside 1900-01-01 to 9999-12-31:
// such a cell keeps its number (and its reader names it in a note).
bool serial_date_out_of_range(const ReaderCell& cell);

// The report's sentence for the first such cell of a sheet and how many more
// the sheet holds.
std::string out_of_range_date_note(std::string_view sheet, std::uint32_t row, std::uint32_t column,
                                   double serial, std::uint64_t more);

// Letters of a zero-based column: 0 is A, 26 is AA.
void append_column_name(std::string& out, std::uint32_t column);

// HH:MM:SS.mmm of `ms` milliseconds after midnight (below one day).
std::string time_of_day_text(std::int64_t ms);
// The milliseconds after midnight of a Time value's text, or nothing.
std::optional<std::int64_t> parse_time_of_day(std::string_view text);

// A DateTime for a date-time (or a bare date) from 1900 to 9999 in whole
// milliseconds, else Text holding `text`.
CellValue date_text_to_cell(std::string_view text);

// A date-time parsed with the grammar of date_text_to_cell (the year range and
// the millisecond rule not applied).
struct ParsedDateTime {
  std::int64_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
  std::uint32_t nanosecond = 0;
};
// The reason (a small number) when the text is no date-time.
std::expected<ParsedDateTime, int> parse_date_time(std::string_view text);

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);

// The 1900-system serial of a date-time (with the system's leap-day
// convention before 1900-03-01).
double serial_from_date_time(const ParsedDateTime& value);

std::string cell_value_text(const CellValue& value);

// The shortest decimal that reads back as `value`, positional, no trailing ".0".
std::string shortest_number_text(double value);

// A number in the plain grammar (optional sign, digits with an optional
// fraction, optional exponent), or nothing.
std::optional<double> parse_plain_number(std::string_view text);

// Digits of the mantissa from the first non-zero one on.
std::size_t significant_digit_count(std::string_view text);

}  // namespace quorvanta::core::sheet
