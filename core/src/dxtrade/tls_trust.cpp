/*
 * Builds the extra certificate-authority locations from SSL_CERT_FILE and SSL_CERT_DIR, skipping a
 * variable that is set but empty.
 */
#include "dxtrade/tls_trust.h"

#include <cstdlib>

namespace quorvane::dxtrade {

TlsTrust TlsTrust::from_environment() {
    TlsTrust trust;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) trust.ca_file = file;
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) trust.ca_dir = dir;
    return trust;
}

}  // namespace quorvane::dxtrade
