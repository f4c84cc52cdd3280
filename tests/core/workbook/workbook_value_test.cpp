// The value model's conversions: reader cells, date-time texts, value texts
// and plain numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/sheet/cell_values.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

// Checks the conversions between what a spreadsheet reader delivers and the CellValue model,
// without opening a workbook. Cells given as numbers, serial dates, durations, ISO texts or error
// codes go through convert_reader_cell, mostly by way of converted, which unwraps the result. The
// other tests cover the helpers that parse or print times, dates and numbers, and last the
// equality of values that the tests themselves rely on. A recurring rule is that a date or
// duration the model cannot hold exactly keeps its original number or text.
const std::filesystem::path kPath = "/data/book.xlsx";

CellValue converted(ReaderCell cell) {
  auto value = convert_reader_cell(std::move(cell), kPath);
  EXPECT_TRUE(value) << error_text(value.error());
  EXPECT_TRUE(value && value->has_value());
  return value && *value ? **value : CellValue::text("<none>");
}

TEST(WorkbookValue, NonFiniteNumbersAreRefused) {
  for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    test_support::expect_failure(convert_reader_cell(bad, kPath), ErrorKind::UnsupportedInput,
                                 "non-finite workbook number is unsupported");
  }
}

TEST(WorkbookValue, SerialDatesInsideTheRange) {
  // These serials have no finite number to fall back on, so they are errors, unlike the finite
  // ones below.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    test_support::expect_failure(convert_reader_cell(ReaderSerialDate{bad, false, DateSystem::Base1900}, kPath),
                                 ErrorKind::UnsupportedInput, "Excel date is outside supported ISO-8601 range");
  }
  // A date outside 1900-9999 keeps its number (its reader names it in a note).
  for (const double outside : {-1.0, 2'958'466.0}) {
    EXPECT_TRUE(serial_date_out_of_range(ReaderSerialDate{outside, false, DateSystem::Base1900}));
    EXPECT_EQ(converted(ReaderSerialDate{outside, false, DateSystem::Base1900}), CellValue::number(outside));
  }
  EXPECT_FALSE(serial_date_out_of_range(ReaderSerialDate{2'958'465.0, false, DateSystem::Base1900}));
  struct Case {
    double serial;
    DateSystem system;
    const char* text;
  };
  // Serials 59 and 61 are neighbouring days because the 1900 system counts a 29 February 1900 that
  // never existed as 60. The two systems lie 1462 days apart: 43860 in the 1904 system is the same
  // day as 45322 in the 1900 one.
  for (const Case& c : {Case{2'958'465.0, DateSystem::Base1900, "9999-12-31T00:00:00.000"},
                        Case{1.0, DateSystem::Base1900, "1900-01-01T00:00:00.000"},
                        Case{59.0, DateSystem::Base1900, "1900-02-28T00:00:00.000"},
                        Case{61.0, DateSystem::Base1900, "1900-03-01T00:00:00.000"},
                        Case{45322.573090277778, DateSystem::Base1900, "2024-01-31T13:45:15.000"},
                        Case{0.0, DateSystem::Base1904, "1904-01-01T00:00:00.000"},
                        Case{43860.5, DateSystem::Base1904, "2024-01-31T12:00:00.000"}}) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(converted(ReaderSerialDate{c.serial, false, c.system}), CellValue::date_time(c.text));
  }
  // Below one day the 1900 system has no date (its day 0 is no day): a time
  // of day, as is any serial below one day whose format shows only a time.
  // A time format over a serial with a date keeps the date.
  struct Time {
    double serial;
    DateSystem system;
    bool time_format;
    CellValue value;
  };
  // 0.99999999999 is less than a thousandth of a millisecond short of a full day, so it rounds up
  // to serial 1 and becomes a date. The two 0.5 cases differ in the time format alone: with it the
  // value is a time, without it noon on the first day of the 1904 system.
  for (const Time& c : {Time{0.0, DateSystem::Base1900, false, CellValue::time("00:00:00.000")},
                        Time{0.1361111111111111, DateSystem::Base1900, true, CellValue::time("03:16:00.000")},
                        Time{0.99999999999, DateSystem::Base1900, false, CellValue::date_time("1900-01-01T00:00:00.000")},
                        Time{0.5, DateSystem::Base1904, true, CellValue::time("12:00:00.000")},
                        Time{0.5, DateSystem::Base1904, false, CellValue::date_time("1904-01-01T12:00:00.000")},
                        Time{45322.5, DateSystem::Base1900, true, CellValue::date_time("2024-01-31T12:00:00.000")}}) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(converted(ReaderSerialDate{c.serial, false, c.system, c.time_format}), c.value);
  }
}

TEST(WorkbookValue, TimesOfDay) {
  EXPECT_EQ(time_of_day_text(0), "00:00:00.000");
  // Times count milliseconds from midnight; a day has 86,400,000, so this is the last valid one.
  EXPECT_EQ(time_of_day_text(86'399'999), "23:59:59.999");
  EXPECT_EQ(parse_time_of_day("23:59:59.999"), 86'399'999);
  // The parser wants the exact shape that time_of_day_text writes: two-digit hours, three decimals
  // and an hour below 24.
  for (const char* bad : {"24:00:00.000", "12:60:00.000", "12:00:00", "1:00:00.000", "12:00:00.00x"}) {
    EXPECT_FALSE(parse_time_of_day(bad)) << bad;
  }
  // ODS stores a time of day as a duration below a day.
  struct Case {
    const char* text;
    CellValue value;
  };
  // Text is kept where a time of day cannot hold the duration: a full day or more, a negative
  // value, a day part, units out of order, or 0.0005 seconds, which is finer than a millisecond.
  for (const Case& c : {Case{"PT03H16M00S", CellValue::time("03:16:00.000")},
                        Case{"PT1H", CellValue::time("01:00:00.000")},
                        Case{"PT23H59M59.5S", CellValue::time("23:59:59.500")},
                        Case{"PT24H00M00S", CellValue::text("PT24H00M00S")},
                        Case{"PT30H", CellValue::text("PT30H")},
                        Case{"PT0.0005S", CellValue::text("PT0.0005S")},
                        Case{"-PT1H", CellValue::text("-PT1H")},
                        Case{"PT1M1H", CellValue::text("PT1M1H")},
                        Case{"P1DT1H", CellValue::text("P1DT1H")}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(converted(ReaderIsoDuration{c.text}), c.value);
  }
}

TEST(WorkbookValue, DurationsAndOtherReaderCells) {
  // A duration reads as an elapsed-time format ([h]:mm:ss) shows it, as
  // LibreOffice writes it into CSV: hours past a day stay hours.
  struct Duration {
    double days;
    const char* shown;
  };
  // 181333 seconds are 50 hours, 22 minutes and 13 seconds. Hours are not padded, and decimals
  // appear only when there are milliseconds to show.
  for (const Duration& d : {Duration{0.5, "12:00:00"}, Duration{181333.0 / 86400.0, "50:22:13"},
                            Duration{5.0 / 86400.0, "0:00:05"}, Duration{1.5 / 86400.0, "0:00:01.500"},
                            Duration{0, "0:00:00"}, Duration{400, "9600:00:00"}}) {
    SCOPED_TRACE(d.shown);
    EXPECT_EQ(converted(ReaderSerialDate{d.days, true, DateSystem::Base1900}), CellValue::text(d.shown));
    // A length of time has no starting day, so the date system must make no difference.
    EXPECT_EQ(converted(ReaderSerialDate{d.days, true, DateSystem::Base1904}), CellValue::text(d.shown));
  }
  // This integer is 2^53 + 1, which a double cannot hold; it becomes the neighbouring even value
  // 2^53.
  EXPECT_EQ(converted(std::int64_t{9'007'199'254'740'993}), CellValue::number(9'007'199'254'740'992.0));
  EXPECT_EQ(converted(true), CellValue::boolean(true));
  EXPECT_EQ(converted(SheetErrorCode::DivisionByZero), CellValue::text("#DIV/0!"));
  EXPECT_EQ(converted(SheetErrorCode::DataFetching), CellValue::text("#DATA!"));
  EXPECT_EQ(converted(ReaderIsoDateTime{"2024-01-31"}), CellValue::date_time("2024-01-31T00:00:00.000"));
  // An empty cell and an empty string both succeed with no value, so neither ends up as a stored
  // cell.
  for (ReaderCell none : {ReaderCell(ReaderEmpty{}), ReaderCell(std::string())}) {
    const auto value = convert_reader_cell(std::move(none), kPath);
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->has_value());
  }
}

TEST(WorkbookValue, DateTextsAreNormalisedOrKept) {
  struct Case {
    const char* text;
    const char* date_time;  // null: stays text
  };
  // Short fields are padded, so "7:05:03.5" becomes "07:05:03.500". Text stays as it is when the
  // day does not exist, the year lies outside 1900 to 9999, the fraction is finer than a
  // millisecond, or a zone or a space in place of the T is present.
  for (const Case& c : {
           Case{"2024-01-31", "2024-01-31T00:00:00.000"},
           Case{"2024-1-5T7:05:03.5", "2024-01-05T07:05:03.500"},
           Case{"2024-01-31T13:45:00.123", "2024-01-31T13:45:00.123"},
           Case{"2024-01-31T13:45:00.1", "2024-01-31T13:45:00.100"},
           Case{"2024-01-31T13:45:00.0005", nullptr},
           Case{"1899-12-31T00:00:00", nullptr},
           Case{"2023-02-29T00:00:00", nullptr},
           Case{"2024-01-31T24:00:00", nullptr},
           Case{"2024-01-31 13:45:00", nullptr},
           Case{"2024-01-31T13:45:00Z", nullptr},
           Case{"10000-01-01T00:00:00", nullptr},
           Case{"hello", nullptr},
       }) {
    SCOPED_TRACE(c.text);
    const CellValue value = date_text_to_cell(c.text);
    if (c.date_time == nullptr) {
      EXPECT_EQ(value, CellValue::text(c.text));
    } else {
      EXPECT_EQ(value, CellValue::date_time(c.date_time));
    }
  }
}

TEST(WorkbookValue, ValueTexts) {
  struct Case {
    CellValue value;
    const char* text;
  };
  // Numbers are written without an exponent, even 1e21 and 1e-7, and with enough digits to read
  // back as the same double. Negative zero keeps its sign.
  for (const Case& c : {Case{CellValue::number(1), "1"}, Case{CellValue::number(0.1 + 0.2), "0.30000000000000004"},
                        Case{CellValue::number(1e21), "1000000000000000000000"}, Case{CellValue::number(-0.0), "-0"},
                        Case{CellValue::number(1e-7), "0.0000001"}, Case{CellValue::number(123456789.5), "123456789.5"},
                        Case{CellValue::number(-2.5), "-2.5"}, Case{CellValue::boolean(true), "TRUE"},
                        Case{CellValue::boolean(false), "FALSE"},
                        Case{CellValue::date_time("2024-01-31T00:00:00.000"), "2024-01-31T00:00:00.000"},
                        Case{CellValue::text("a,b"), "a,b"}}) {
    EXPECT_EQ(cell_value_text(c.value), c.text);
  }
}

TEST(WorkbookValue, PlainNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  // 1e-400 is too small for a double and is accepted as zero, whereas 1e999 below is refused for
  // being too large.
  for (const Case& c : {Case{"7", 7}, Case{"-0", -0.0}, Case{"+3", 3}, Case{"0.5", 0.5}, Case{".5", 0.5},
                        Case{"5.", 5}, Case{"1e5", 1e5}, Case{"1E+05", 1e5}, Case{"-2.5e-3", -2.5e-3},
                        Case{"0", 0}, Case{"1e-400", 0}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_plain_number(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.value);
    // The equality above treats 0 and -0 as the same, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(c.value));
  }
  // Refused are extra leading zeros, group separators, surrounding spaces, incomplete exponents,
  // hexadecimal and the names of non-finite values.
  for (const char* text : {"007", "00.5", "1,000", "1e", "e5", "1e5e2", "NaN", "inf", " 7", "7 ", "", "-", ".",
                           "+.e1", "1e999", "0x10", "1_000"}) {
    EXPECT_FALSE(parse_plain_number(text)) << text;
  }
}

TEST(WorkbookValue, EqualityFollowsKindsAndDoubles) {
  // Equal as doubles, although cell_value_text prints the second one as "-0".
  EXPECT_EQ(CellValue::number(0.0), CellValue::number(-0.0));
  EXPECT_NE(CellValue::number(1), CellValue::text("1"));
  // The kind is compared along with the content, so the same characters as a date and as text are
  // different values.
  EXPECT_NE(CellValue::date_time("2024-01-31T00:00:00.000"), CellValue::text("2024-01-31T00:00:00.000"));
  EXPECT_NE(CellValue::boolean(true), CellValue::number(1));
}

}  // namespace
}  // namespace quorvanta::core::sheet
