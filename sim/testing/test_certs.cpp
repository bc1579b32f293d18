/*
 * Makes a fresh temporary directory, runs the certificate script on it through bash, and waits for
 * the script to finish before filling in the file paths. `remove_test_certificates` deletes that
 * directory and accepts a result that never got one.
 */
#include "quorvane_sim/testing/test_certs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace quorvane::sim::testing {

const char* test_cert_script() { return QUORVANE_SIM_CERT_SCRIPT; }

Status make_test_certificates(TestCertificates& out) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, giving "/tmp/quorvane-certs.XXXXXX".
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-certs.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return Status::unavailable("Cannot make a directory for test certificates");
    out.directory = buffer.data();

    // No shell: the directory goes to the script as one argument.
    std::string script = test_cert_script();
    std::string bash = "bash";
    char* argv[] = {bash.data(), script.data(), buffer.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0)
        return Status::unavailable("Cannot run " + script);
    int status = 0;
    // A signal or a non-zero exit is a failure; `out.directory` is already set, so the caller can
    // still remove it.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Status::unavailable(script + " failed");

    out.ca_file = out.directory + "/ca.pem";
    out.cert_file = out.directory + "/server.pem";
    out.key_file = out.directory + "/server.key";
    return Status::ok();
}

void remove_test_certificates(const TestCertificates& certificates) {
    // Empty means no directory was ever made.
    if (certificates.directory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(certificates.directory, ignored);
}

}  // namespace quorvane::sim::testing
