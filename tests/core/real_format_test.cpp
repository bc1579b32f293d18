/*
 * Checks format_real, which writes a double as its shortest round-tripping decimal without an
 * exponent. The default form keeps a point with a digit after it, and the Plain form drops a
 * trailing ".0". NaN and the infinities get fixed words, and random finite doubles must read back
 * bit for bit.
 */
#include "quorvane/real_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorvane {
namespace {

TEST(RealFormatTest, ShortestDecimalWithoutExponent) {
    struct Case {
        double value;
        const char* with_point;
        const char* plain;
    };
    const Case cases[] = {
        {1.0, "1.0", "1"},
        {0.5, "0.5", "0.5"},
        {-2.5, "-2.5", "-2.5"},
        {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {0.00001, "0.00001", "0.00001"},
        {1e15, "1000000000000000.0", "1000000000000000"},
        {1e16, "10000000000000000.0", "10000000000000000"},
        {1.5e21, "1500000000000000000000.0", "1500000000000000000000"},
        {123456.789, "123456.789", "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_real(c.value), c.with_point);
        EXPECT_EQ(format_real(c.value, RealForm::Plain), c.plain);
    }
}

TEST(RealFormatTest, ExtremesReadBackExactly) {
    // A fixed seed gives the same random doubles on every run, so a failing value can be
    // reproduced.
    std::mt19937_64 random(42);
    std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 2000; ++i) {
        double value = 0;
        // Random bit patterns reach subnormals and huge exponents. NaN and infinity patterns are
        // drawn again, since they have no plain decimal form.
        do {
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        values.push_back(value);
    }
    for (double value : values) {
        const std::string text = format_real(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        ASSERT_NE(text.back(), '.') << text;
        double back = 0;
        // from_chars must consume the whole text and give back the identical double, with no
        // rounding step in between.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(error, std::errc()) << text;
        ASSERT_EQ(end, text.data() + text.size()) << text;
        ASSERT_EQ(back, value) << text;
    }
}

}  // namespace
}  // namespace quorvane
