/*
 * Compresses a whole body to gzip in one zlib deflate call, and reads an Accept-Encoding header
 * value to decide whether the client takes gzip. The two functions share no state: a caller checks
 * accepts_gzip on the request before calling gzip_compress on the answer body.
 */
#include "dxtrade/gzip.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>

namespace quorvane::sim {

std::optional<std::string> gzip_compress(std::string_view data) {
    z_stream stream{};
    // 15 window bits + 16: write a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The buffer is sized from deflateBound plus 32 bytes so that one Z_FINISH call can hold all
    // the output. No second deflate call is made, so any result other than Z_STREAM_END returns
    // nothing.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream, and the string is then cut to that
    // length.
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

bool accepts_gzip(std::string_view accept_encoding) {
    while (!accept_encoding.empty()) {
        const auto comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
        const auto semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.back()))) coding.remove_suffix(1);
        if (coding == "gzip" || coding == "x-gzip") {
            if (semi == std::string_view::npos) return true;
            // The weight is searched for only after the first semicolon of this entry, so a "q="
            // inside the coding name cannot match.
            const auto q = item.find("q=", semi);
            if (q == std::string_view::npos) return true;
            // The first gzip or x-gzip entry settles the answer and later entries are not read.
            // For example, "gzip;q=0" gives 0.0 and false, "gzip;q=0.5" gives true, and an
            // unparsable weight reads as 0 and gives false.
            return std::strtod(std::string(item.substr(q + 2)).c_str(), nullptr) > 0.0;
        }
        if (comma == std::string_view::npos) break;
        accept_encoding.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace quorvane::sim
