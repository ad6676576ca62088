#pragma once
// One HTTPS GET to the update server (updateEndpoint), synchronous, bounded by four 5000 ms
// time-outs (name resolution, connect, send, receive) and a 65536-byte body. Certificates and
// the host name are checked by the platform; redirects are followed over HTTPS only.

#include "update/update_endpoint.h"
#include "update/update_records.h"

#include <string>

namespace VarnossQZ {

constexpr long kUpdateTimeoutMs = 5000;
constexpr const char* kUpdateUserAgent = "VarnossQZ-UpdateCheck/1.0";

// Any failure, a time-out or an oversized body included, gives status 0 and an empty body.
HttpResult httpGet(const std::string& pathAndQuery);
// The same to an endpoint taken earlier.
HttpResult httpGet(const UpdateEndpoint& endpoint, const std::string& pathAndQuery);

} // namespace VarnossQZ
