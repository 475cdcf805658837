#pragma once

// A self-signed certificate for 127.0.0.1 and localhost, made with the openssl command, for
// tests that serve HTTPS on loopback.

#include <cstdlib>
#include <string>

#include "support/tempdir.h"

namespace testsupport {

// Writes "cert.pem" and "key.pem" into `dir`; false when openssl fails.
inline bool MakeSelfSignedCertificate(const TempDir& dir) {
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        dir.File("key.pem") + "' -out '" + dir.File("cert.pem") + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace testsupport
