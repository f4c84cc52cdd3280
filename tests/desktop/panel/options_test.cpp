/*
 * Follows an operation's options from their defaults through typed text to checked parameters. A
 * chosen operation keeps each option as text, chosen_operation_set_value changes that text, and
 * validate_option_input turns the texts into parameters plus a map of errors by option key.
 * Validation reads the current texts without running anything, so a test can set a value, validate
 * and set again. Options that need an editor of their own are reported separately, because the
 * form cannot fill them in.
 */
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "desktop/panel/options.h"

namespace quorvanta::desktop::panel {
namespace {

// The id has to be in the catalog, because the record found for it is dereferenced to build the
// form's defaults.
ChosenOperation chosen_of(std::string_view id) {
  const core::OperationRecord* record = core::find_operation(id);
  EXPECT_NE(record, nullptr) << id;
  return chosen_operation_new(*record);
}

// An absent key answers "<missing>", so a test can tell it from an option that exists with an
// empty text.
std::string text_of(const ChosenOperation& c, std::string_view key) {
  for (const OptionEntry& e : c.entries) {
    if (e.spec.key == key) return e.text;
  }
  return "<missing>";
}

TEST(ChosenOperation, DefaultsAreWrittenAsTheFormShowsThem) {
  const ChosenOperation jpg = chosen_of("convert.png.jpg");
  EXPECT_EQ(text_of(jpg, "quality"), "90");
  EXPECT_EQ(text_of(jpg, "background"), "#FFFFFF");
  const ChosenOperation fit = chosen_of("tool.image.fit");
  EXPECT_EQ(text_of(fit, "focal_x"), "0.5");
  EXPECT_EQ(text_of(fit, "enlarge"), "false");
  EXPECT_EQ(text_of(fit, "fit"), "fill");
  EXPECT_EQ(text_of(fit, "suffix"), "fitted");
  // An option without a default starts as an empty text rather than as a zero.
  EXPECT_EQ(text_of(fit, "target_bytes"), "");
}

TEST(ChosenOperation, CompressShowsOneMemberOfItsGroupAtATime) {
  ChosenOperation c = chosen_of("tool.image.compress");
  ASSERT_EQ(c.exclusive_groups.size(), 1u);
  // The group starts with a member already active, and the other one is hidden from the form.
  EXPECT_EQ(c.exclusive_groups[0].active, "reduction_percent");
  EXPECT_TRUE(option_hidden(c, "target_bytes"));
  // Neither member has a default: empty texts are left out without error.
  OptionValidation v = validate_option_input(c);
  EXPECT_TRUE(v.errors.empty());
  EXPECT_EQ(core::params_lookup(v.params, "reduction_percent"), nullptr);

  chosen_operation_set_value(c, "reduction_percent", "30");
  // "exclusive_group" is not an option but the key that switches the active member. The switch
  // also empties the member left behind, so the 30 typed above is gone.
  chosen_operation_set_value(c, "exclusive_group", "target_bytes");
  EXPECT_EQ(text_of(c, "reduction_percent"), "");
  EXPECT_FALSE(option_hidden(c, "target_bytes"));
  EXPECT_TRUE(option_hidden(c, "reduction_percent"));

  // Typing into the hidden member makes it the active one.
  chosen_operation_set_value(c, "target_bytes", "5000");
  chosen_operation_set_value(c, "reduction_percent", "25");
  EXPECT_EQ(c.exclusive_groups[0].active, "reduction_percent");
  EXPECT_EQ(text_of(c, "target_bytes"), "");
  // Only the active member reaches the parameters: 25 percent is passed on, and the 5000 bytes
  // were cleared when the percentage was set.
  v = validate_option_input(c);
  ASSERT_NE(core::params_lookup(v.params, "reduction_percent"), nullptr);
  EXPECT_EQ(core::params_lookup(v.params, "target_bytes"), nullptr);
}

// One text typed into one option, with the error expected for it.
struct TextCase {
  const char* operation;
  const char* key;
  const char* text;
  const char* error;  // null: valid
};

TEST(ValidateOptionInput, ChecksEachTextByItsKind) {
  // The table below keeps c_str() pointers, so the strings they point into are held here until the
  // loop is done.
  const std::string whole(kWholeNumberError), number(kNumberError), color(kColorError), boolean(kBoolError);
  // Spaces around a number and a leading plus are accepted, a sign alone is not.
  // 9223372036854775808 is one more than a signed 64-bit integer can hold and must be refused
  // rather than wrap. "nan" and "inf" are refused too, although common number parsers accept them.
  const TextCase cases[] = {
      {"convert.png.jpg", "quality", " 42 ", nullptr},
      {"convert.png.jpg", "quality", "+7", nullptr},
      {"convert.png.jpg", "quality", "-", whole.c_str()},
      {"convert.png.jpg", "quality", "+", whole.c_str()},
      {"convert.png.jpg", "quality", "", whole.c_str()},  // has a default: empty is an error
      {"convert.png.jpg", "quality", "4.5", whole.c_str()},
      {"tool.image.compress", "target_bytes", "9223372036854775808", whole.c_str()},
      {"tool.image.compress", "target_bytes", "", nullptr},  // no default: left out
      {"convert.png.jpg", "background", "#a0B1c2", nullptr},
      {"convert.png.jpg", "background", "A0B1C2", nullptr},
      {"convert.png.jpg", "background", "#A0B1C", color.c_str()},
      {"convert.png.jpg", "background", "#A0B1CG", color.c_str()},
      {"tool.image.fit", "enlarge", "true", nullptr},
      {"tool.image.fit", "enlarge", "True", boolean.c_str()},
      {"tool.image.fit", "focal_x", "nan", number.c_str()},
      {"tool.image.fit", "focal_x", "inf", number.c_str()},
      {"tool.image.fit", "focal_x", "0.25", nullptr},
  };
  for (const TextCase& c : cases) {
    // Each case starts from fresh defaults, so an error can come only from the text being tried.
    ChosenOperation chosen = chosen_of(c.operation);
    chosen_operation_set_value(chosen, c.key, c.text);
    const OptionValidation v = validate_option_input(chosen);
    const auto error = v.errors.find(c.key);
    if (c.error == nullptr) {
      // The message reads error->second, which is fine because gtest builds it only when the check
      // fails, that is when an entry was found.
      EXPECT_EQ(error, v.errors.end()) << c.key << " '" << c.text << "': " << error->second;
    } else {
      // This must be an ASSERT: the next line reads the entry, and there is none if the key was
      // not found.
      ASSERT_NE(error, v.errors.end()) << c.key << " '" << c.text << "'";
      EXPECT_EQ(error->second, c.error) << c.key << " '" << c.text << "'";
    }
  }
}

TEST(ValidateOptionInput, SameColourWithOrWithoutHash) {
  ChosenOperation a = chosen_of("convert.png.jpg");
  ChosenOperation b = chosen_of("convert.png.jpg");
  chosen_operation_set_value(a, "background", "#a0b1c2");
  chosen_operation_set_value(b, "background", "A0B1C2");
  const auto va = validate_option_input(a), vb = validate_option_input(b);
  ASSERT_NE(core::params_lookup(va.params, "background"), nullptr);
  EXPECT_EQ(*core::params_lookup(va.params, "background"), *core::params_lookup(vb.params, "background"));
  // The digits are read as hex pairs whatever their case: a0, b1 and c2 become 0xA0, 0xB1 and
  // 0xC2.
  EXPECT_EQ(core::params_lookup(va.params, "background")->as_color(), (core::ParamColor{0xA0, 0xB1, 0xC2}));
}

TEST(ValidateOptionInput, AWholeNumberOutOfItsRangeIsTheOptionsOwnError) {
  ChosenOperation c = chosen_of("convert.png.jpg");
  // 101 is a proper whole number and passes the text check, so the error comes from the option's
  // own range. Its wording is left open here as long as it names the option.
  chosen_operation_set_value(c, "quality", "101");
  const OptionValidation v = validate_option_input(c);
  ASSERT_TRUE(v.errors.contains("quality"));
  EXPECT_NE(v.errors.at("quality").find("quality"), std::string::npos);
  // With an option in error the whole set is not checked.
  EXPECT_FALSE(v.errors.contains("form"));
}

TEST(ValidateOptionInput, EditorValuesKeepRunDisabled) {
  // Page order is an editor kind the form can show only without page lists.
  const OptionValidation pages = validate_option_input(chosen_of("tool.pdf.organize_pages"));
  // The flag and the error go together: the flag says an editor is needed, the error marks which
  // option is waiting for it.
  EXPECT_TRUE(pages.needs_editor);
  EXPECT_EQ(pages.errors.at("pages"), kEditorOptionError);
  const OptionValidation fit = validate_option_input(chosen_of("tool.image.fit"));
  EXPECT_FALSE(fit.needs_editor);
  EXPECT_TRUE(fit.errors.empty());
  // Crop needs an editor as well, whereas fit above can be run from its defaults.
  EXPECT_TRUE(validate_option_input(chosen_of("tool.image.crop")).needs_editor);
}

TEST(ValidateOptionInput, CollageTakesItsOrderFromTheSelection) {
  // The order of the pictures follows the selection, so it is neither an error nor a reason to ask
  // for an editor, even though nothing was typed.
  const OptionValidation v = validate_option_input(chosen_of("tool.image.collage"));
  EXPECT_TRUE(v.errors.empty()) << v.errors.begin()->second;
  EXPECT_FALSE(v.needs_editor);
}

}  // namespace
}  // namespace quorvanta::desktop::panel
