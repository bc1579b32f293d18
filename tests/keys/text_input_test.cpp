// The strict number readers behind the forms' quantity, price and client id.
#include <gtest/gtest.h>

#include "text_input.h"

namespace quorvane::tui {
namespace {

// parse_decimal accepts digits with at most one point, with digits on either side of it; it
// rejects signs, exponents, commas, leading spaces and words such as "inf".
TEST(ParseDecimal, DigitsWithAtMostOnePoint) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12", 12.0}, {"1.5", 1.5}, {".5", 0.5}, {"5.", 5.0}, {"007", 7.0},
        {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"-1", std::nullopt},
        {"1e3", std::nullopt}, {"1,5", std::nullopt}, {" 1", std::nullopt}, {"inf", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal(text), expected) << text;
}

// parse_int32 takes one optional sign and then digits, within the exact int32 bounds; 2147483648
// is one past the maximum.
TEST(ParseInt32, OptionalSignThenDigitsInRange) {
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"007", 7}, {"+5", 5}, {"-12", -12}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
        {"+-5", std::nullopt}, {"1a", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_int32(text), expected) << text;
}

TEST(EditText, TrimAndRemoveWholeCharacters) {
    EXPECT_EQ(trim(" \t a b \n"), "a b");
    // "é" takes two bytes in UTF-8, so remove_last_char removes the whole character rather than
    // one byte; on an empty string it does nothing, and append_char writes a code point as UTF-8.
    std::string text = "aé";
    remove_last_char(text);
    EXPECT_EQ(text, "a");
    remove_last_char(text);
    remove_last_char(text);
    EXPECT_EQ(text, "");
    append_char(text, U'€');
    EXPECT_EQ(text, "€");
}

}  // namespace
}  // namespace quorvane::tui
