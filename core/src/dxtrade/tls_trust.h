// Which certificate authorities the connector's TLS connections trust. Both
// transports (HTTPS on libcurl, WSS on Boost.Beast) verify the server's
// certificate chain and host name, always, against the system's trust store
// plus what is named here. By default that is what the standard OpenSSL
// variables SSL_CERT_FILE and SSL_CERT_DIR name, so a user behind a
// corporate authority (or a test with a throw-away one) sets them once for
// both transports.
#pragma once

#include <string>

namespace quorvane::dxtrade {

struct TlsTrust {
    std::string ca_file;  // PEM bundle; empty: none beyond the system's
    std::string ca_dir;   // OpenSSL hashed directory; empty: none beyond the system's

    // SSL_CERT_FILE and SSL_CERT_DIR when set and not empty.
    static TlsTrust from_environment();
};

}  // namespace quorvane::dxtrade
