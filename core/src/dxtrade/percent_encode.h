// Percent-encoding of values placed into a URL query. Every byte other than
// the unreserved characters (A-Z a-z 0-9 - . _ ~) becomes %XX, so a value
// such as "A&accountId=X" stays one value instead of adding parameters;
// the server decodes it back to the same text.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::dxtrade {

std::string percent_encode(std::string_view value);

}  // namespace quorvane::dxtrade
