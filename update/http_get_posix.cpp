#include "update/http_get.h"

#include "update/update_endpoint.h"
#include "update/update_files.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <memory>
#include <mutex>

namespace VarnossQZ {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxUpdateFileBytes)
        return 0; // aborts the transfer
    body->append(data, n);
    return n;
}

bool prepareCurl()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // A host may end the process while a request still waits: TLS state must not be torn
        // down by an exit handler under the worker's feet. The system frees it with the process.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ready;
}

} // namespace

HttpResult httpGet(const std::string& pathAndQuery)
{
    return httpGet(updateEndpoint(), pathAndQuery);
}

HttpResult httpGet(const UpdateEndpoint& endpoint, const std::string& pathAndQuery)
{
    const HttpResult failed;
    if (!prepareCurl())
        return failed;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failed;
    CURL* c = curl.get();

    const std::string url = "https://" + endpoint.host + ":" + std::to_string(endpoint.port) + pathAndQuery;
    std::string body;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUpdateUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!endpoint.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, endpoint.caFile.c_str());
    if (endpoint.direct)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Name resolution, connect and the TLS handshake, then nothing received for as long: the
    // same bounds as the time-outs of the Windows request, and all four together at most.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2 * kUpdateTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kUpdateTimeoutMs / 1000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 4 * kUpdateTimeoutMs);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxUpdateFileBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

    if (curl_easy_perform(c) != CURLE_OK)
        return failed;
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 || status > 999)
        return failed;
    HttpResult result;
    result.status = static_cast<int32_t>(status);
    result.ok = status >= 200 && status <= 299;
    result.body = std::move(body);
    return result;
}

} // namespace VarnossQZ
