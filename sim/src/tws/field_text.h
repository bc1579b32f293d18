// How the simulated TWS spells values in its fields, and how it reads the
// fields an API client sends. TWS is a Java program: doubles come out the
// way Java's Double.toString writes them ("150.25", "0.0", "1.0E7"), unset
// values as the Java sentinels, decimal quantities as plain text ("100",
// "0.5"), and text with non-ASCII characters as \uXXXX escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::sim::tws {

// Java's Double.toString: the shortest digits that read back as `value`, in
// plain notation for 1e-3 <= |value| < 1e7, else as "d.dddE<exp>".
std::string java_double(double value);
// A decimal quantity: "100", "0.5", "-50".
std::string decimal_text(double value);
// Money in account summary rows: two digits after the point.
std::string money_text(double value);
// Non-ASCII characters of UTF-8 text as \uXXXX (surrogate pairs above the
// BMP), as TWS writes error texts, long names and descriptions.
std::string escape_text(std::string_view utf8);

// Reads the fields of one message from a client in order, by name. Each
// read records (name, raw text) for the inspection log. The first problem
// (a field missing, a number that is not one) stops the reading: later
// reads return defaults and record nothing, and `problem()` says what and
// where.
class FieldReader {
public:
    explicit FieldReader(const std::vector<std::string>& fields);

    std::string text(std::string_view name);
    // Integers: empty reads as 0.
    int integer(std::string_view name);
    std::int64_t long_integer(std::string_view name);
    // An int TWS may leave unset: empty or 2147483647 read as nothing.
    std::optional<int> optional_integer(std::string_view name);
    // Doubles: empty, the Java or Python max-double spelling read as nothing;
    // "Infinity" and "-Infinity" are numbers.
    std::optional<double> number(std::string_view name);
    // Decimal quantities: empty and the unset spellings read as nothing.
    std::optional<double> decimal(std::string_view name);
    // "1" or "0" (empty: false); any other integer counts as true.
    bool boolean(std::string_view name);
    // Skips `count` fields of a group the simulator does not use, recording
    // each under `name`.
    void skip(std::string_view name, int count);

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    std::size_t left() const { return ok() ? fields_.size() - next_ : 0; }
    // Sets the problem when fields are left over.
    void expect_end();
    // Everything read so far, in order.
    const std::vector<std::pair<std::string, std::string>>& named() const { return named_; }

private:
    const std::string* take(std::string_view name);
    void fail(std::string why);

    const std::vector<std::string>& fields_;
    std::size_t next_ = 0;
    std::string problem_;
    std::vector<std::pair<std::string, std::string>> named_;
};

}  // namespace quorvane::sim::tws
