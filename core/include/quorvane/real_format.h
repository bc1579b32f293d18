// Reals as text in diagnostic lines and read-in identifiers: the shortest
// decimal that reads back as the same double, never with an exponent, so
// 1e15 is 1000000000000000.0 and 0.00001 stays 0.00001.
#pragma once

#include <string>

namespace quorvane {

enum class RealForm {
    // At least one digit after the point: "1.0", "0.5", "10000000000000000.0".
    // The debug form of a real, and the text of a JSON number that was
    // written with a fraction or an exponent.
    WithPoint,
    // Whole values without a point: "1", "2.5", "1000000000000000". For
    // quantities in plain text.
    Plain,
};

// Non-finite values are written "NaN", "inf" and "-inf"; -0.0 keeps its sign.
std::string format_real(double value, RealForm form = RealForm::WithPoint);

}  // namespace quorvane
