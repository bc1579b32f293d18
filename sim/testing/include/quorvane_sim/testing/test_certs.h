// A throw-away certificate authority and server certificate for 127.0.0.1
// and localhost, for tests that run the simulator (or any loopback server)
// over HTTPS and WSS with full certificate and host-name checks. Made with
// the openssl command by make-test-certs.sh, which shell tests can run too.
#pragma once

#include <string>

#include "quorvane_sim/status.h"

namespace quorvane::sim::testing {

struct TestCertificates {
    std::string directory;  // a fresh directory holding the files below
    std::string ca_file;    // trust this CA (PEM)
    std::string cert_file;  // the server's certificate (PEM), for --tls-cert
    std::string key_file;   // its key (PEM), for --tls-key
};

// Makes the files in a new directory under $TMPDIR (or /tmp).
Status make_test_certificates(TestCertificates& out);

// Deletes the directory and what is in it.
void remove_test_certificates(const TestCertificates& certificates);

// Absolute path of make-test-certs.sh (usage: make-test-certs.sh DIR).
const char* test_cert_script();

}  // namespace quorvane::sim::testing
