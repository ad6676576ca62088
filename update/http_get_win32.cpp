/*
 * Sends one blocking HTTPS GET through WinHTTP and gathers the reply in memory. The one-argument
 * form picks the endpoint and hands over to the other, which opens a session, a connection and a
 * request, each from the one before. A failure to open, send, receive or read gives an empty
 * result with status 0, and the handle owners close whatever was open by then. A reply such as 404
 * is a completed request: its status and body come back with ok false.
 */
#include "update/http_get.h"

#include "update/update_endpoint.h"
#include "update/update_files.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

namespace VarnossQZ {

namespace {

// Owns one WinHTTP handle and closes it when it goes.
class WinHttpHandle {
public:
    explicit WinHttpHandle(HINTERNET handle = nullptr) : handle(handle) {}
    // A copy would close the same handle a second time.
    WinHttpHandle(const WinHttpHandle&) = delete;
    WinHttpHandle& operator=(const WinHttpHandle&) = delete;
    ~WinHttpHandle()
    {
        if (handle != nullptr)
            WinHttpCloseHandle(handle);
    }
    HINTERNET get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    HINTERNET handle;
};

// The text is ASCII: one code unit per byte.
std::wstring widenAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

HttpResult httpGet(const std::string& pathAndQuery)
{
    return httpGet(updateEndpoint(), pathAndQuery);
}

HttpResult httpGet(const UpdateEndpoint& endpoint, const std::string& pathAndQuery)
{
    const HttpResult failed;

    // Declared in the order of opening, so they close in reverse: request, connection, session.
    WinHttpHandle session(WinHttpOpen(widenAscii(kUpdateUserAgent).c_str(),
                                      endpoint.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return failed;
    // Name resolution, connecting, sending and receiving, in that order. Set on the session before
    // the request is opened, because the request inherits them.
    WinHttpSetTimeouts(session.get(), kUpdateTimeoutMs, kUpdateTimeoutMs, kUpdateTimeoutMs, kUpdateTimeoutMs);

    WinHttpHandle connection(WinHttpConnect(session.get(), widenAscii(endpoint.host).c_str(), endpoint.port, 0));
    if (!connection)
        return failed;

    const std::wstring path = widenAscii(pathAndQuery);
    // The secure flag is what makes this HTTPS; the port alone does not.
    WinHttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request)
        return failed;

    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return failed;
    if (!WinHttpReceiveResponse(request.get(), nullptr))
        return failed;

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    // The number flag stores the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return failed;

    std::string body;
    std::vector<char> buffer;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available))
            return failed;
        // Zero bytes after a successful query mark the end of the body.
        if (available == 0)
            break;
        // Tested before the buffer grows. With 60000 bytes held, 5536 more just fit; 5537 fail the
        // whole request, so a cut body is never returned.
        if (body.size() + available > kMaxUpdateFileBytes)
            return failed;
        buffer.resize(available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), available, &read))
            return failed;
        // A read may deliver less than was announced, so only the bytes read are taken.
        body.append(buffer.data(), read);
    }

    HttpResult result;
    result.status = static_cast<int32_t>(status);
    result.ok = status >= 200 && status <= 299;
    result.body = std::move(body);
    return result;
}

} // namespace VarnossQZ
