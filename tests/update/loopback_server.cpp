/*
 * Runs the HTTPS server as a child process and talks to it through files in one folder. The
 * constructor starts it and waits for ports.txt, and a filled port map is what running() reports.
 * Responses are written as files for the server to pick up, its logs are read back for counts and
 * request heads, and a stop file ends it. Which site a client reaches is set in environment
 * variables.
 */
#include "tests/update/loopback_server.h"

#include "tests/support/test_profile.h"
#include "update/update_files.h"
#include "update/update_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qztest {

namespace {

// Has to match the server's own mapping: "/get/ok" becomes "_get_ok". Targets that differ only in
// punctuation share a file, and the later response wins.
std::string responseName(const std::string& target)
{
    std::string name;
    for (const char c : target)
        name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    return name;
}

std::string statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackServer::LoopbackServer()
{
    const char* program = std::getenv("QZ_UPDATE_SERVER");
    if (program == nullptr || program[0] == '\0') {
        ADD_FAILURE() << "QZ_UPDATE_SERVER names no loopback server program";
        return;
    }
    const char sep = nativeSeparator();
    // A new number per object keeps a second server from reading the first one's ports.txt.
    static int serial = 0;
    folder = testProfileFolder() + sep + "update-server-" + std::to_string(++serial);
    // Comes before the start because the server writes here without creating the folder.
    VarnossQZ::writeWholeFile(folder + sep + "responses" + sep + "keep", "");
    // A failed start returns 0 and shows up below, as ports.txt stays away until the deadline.
    process = startProgram(program, unixForm(folder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        // The server renames the finished file into place after writing ca.der, so non-empty text
        // is complete.
        text = VarnossQZ::readWholeFile(folder + sep + "ports.txt");
        if (!text.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const std::string& line : VarnossQZ::splitLines(text)) {
        const std::size_t eq = line.find('=');
        int64_t value = 0;
        if (eq != std::string::npos && VarnossQZ::parseInt64(line.substr(eq + 1), value))
            ports[line.substr(0, eq)] = static_cast<int>(value);
    }
    // One port per site; a partial list is dropped so that running() stays false.
    if (ports.size() != 6) {
        ADD_FAILURE() << "the loopback server did not start";
        ports.clear();
        return;
    }
    trustAuthority(folder + sep + "ca.der");
}

LoopbackServer::~LoopbackServer()
{
    const char sep = nativeSeparator();
    if (running())
        distrustAuthority(folder + sep + "ca.der");
    // Must precede the wait, which on POSIX kills the server after five seconds.
    if (!folder.empty())
        VarnossQZ::writeWholeFile(folder + sep + "stop", "");
    waitForProgram(process);
    setTestEnvironment("VARNOSSQZ_UPDATE_TEST_PORT", "1");
    setTestEnvironment("VARNOSSQZ_UPDATE_TEST_CA", "");
}

int LoopbackServer::port(const std::string& site) const
{
    const auto it = ports.find(site);
    return it != ports.end() ? it->second : 1;
}

void LoopbackServer::setResponse(const std::string& target, const std::string& rawResponse)
{
    const char sep = nativeSeparator();
    VarnossQZ::writeWholeFile(folder + sep + "responses" + sep + responseName(target), rawResponse);
}

int LoopbackServer::requestCount(const std::string& target) const
{
    int count = 0;
    for (const std::string& line : VarnossQZ::splitLines(VarnossQZ::readWholeFile(folder + nativeSeparator() + "requests.log")))
        count += line == target ? 1 : 0;
    return count;
}

std::string LoopbackServer::lastRequest(const std::string& target) const
{
    std::string last;
    // The space keeps "/get/ok" from matching "/get/ok2".
    const std::string prefix = target + " ";
    for (const std::string& line : VarnossQZ::splitLines(VarnossQZ::readWholeFile(folder + nativeSeparator() + "heads.log")))
        if (line.compare(0, prefix.size(), prefix) == 0)
            last = line.substr(prefix.size());
    return last;
}

void LoopbackServer::pointUpdateCheckAt(const std::string& site) const
{
    setTestEnvironment("VARNOSSQZ_UPDATE_TEST_PORT", std::to_string(port(site)));
    setTestEnvironment("VARNOSSQZ_UPDATE_TEST_CA", folder + nativeSeparator() + "ca.pem");
}

// Each extra header must bring its own \r\n. The length counts body bytes: "direct" gives 6.
std::string httpResponse(int status, const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

} // namespace qztest
