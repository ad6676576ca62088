#pragma once
// Where the version request goes: the vendor's update server, fixed by the build. A test run
// may point it at a server of its own on this machine's loopback address, and only there.

#include <cstdint>
#include <string>

namespace VarnossQZ {

struct UpdateEndpoint {
    std::string host;
    uint16_t port = 443;
    // Certificate authorities to trust instead of the system's; empty for the system's store.
    std::string caFile;
    // Reached without the system's or the environment's proxy: a proxy cannot reach this
    // machine's own loopback address.
    bool direct = false;
};

// The request's path before the product key.
std::string updateRequestPath();

// The build's server, unless VARNOSSQZ_UPDATE_TEST_PORT names a port: then 127.0.0.1 on that
// port, trusting the authorities in VARNOSSQZ_UPDATE_TEST_CA when given. Certificate and host
// name checks stay on either way.
UpdateEndpoint updateEndpoint();

} // namespace VarnossQZ
