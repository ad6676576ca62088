/*
 * Chooses the server for the version request: the one compiled in, or a loopback server when the
 * environment names a valid port.
 */
#include "update/update_endpoint.h"

#include "update/update_text.h"

#include <cstdlib>

#ifndef QZ_UPDATE_HOST
#define QZ_UPDATE_HOST "update.varnosslab.com"
#endif
#ifndef QZ_UPDATE_PORT
#define QZ_UPDATE_PORT 443
#endif
#ifndef QZ_UPDATE_PATH
#define QZ_UPDATE_PATH "/api/version?product="
#endif

namespace VarnossQZ {

namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";

std::string environmentValue(const char* name)
{
    // An unset variable and an empty one look the same to the caller.
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::string updateRequestPath()
{
    return QZ_UPDATE_PATH;
}

UpdateEndpoint updateEndpoint()
{
    UpdateEndpoint endpoint{QZ_UPDATE_HOST, QZ_UPDATE_PORT, {}, false};
    int64_t port = 0;
    // Unset, malformed or out-of-range text keeps the build's server. Without the upper bound,
    // 65979 would wrap to 443 in the cast below.
    if (parseInt64(environmentValue("VARNOSSQZ_UPDATE_TEST_PORT"), port) && port > 0 && port < 65536) {
        endpoint.host = kLoopbackHost;
        endpoint.port = static_cast<uint16_t>(port);
        endpoint.caFile = environmentValue("VARNOSSQZ_UPDATE_TEST_CA");
        endpoint.direct = true;
    }
    return endpoint;
}

} // namespace VarnossQZ
