#pragma once
// The update tests' HTTPS server on 127.0.0.1 (tests/update/server), started for one test
// program and stopped with it, and the switches that point the update request at it.

#include <map>
#include <string>

namespace qztest {

class LoopbackServer {
public:
    // Starts the server in a fresh folder below the test profile; fails the test when it cannot.
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool running() const { return !ports.empty(); }
    int port(const std::string& site) const;
    // The raw HTTP response to a request target.
    void setResponse(const std::string& target, const std::string& rawResponse);
    int requestCount(const std::string& target) const;
    // The method and user agent of the last request to a target, as "GET agent"; empty when none.
    std::string lastRequest(const std::string& target) const;

    // The update request goes to this site from now on.
    void pointUpdateCheckAt(const std::string& site) const;

private:
    std::string folder; // native path
    std::map<std::string, int> ports;
    long process = 0;
};

// A whole response with the status and body, closing the connection.
std::string httpResponse(int status, const std::string& body, const std::string& extraHeaders = {});

// Platform parts.
std::string unixForm(const std::string& nativePath);
long startProgram(const std::string& program, const std::string& argument);
void waitForProgram(long process);
void trustAuthority(const std::string& derFile);
void distrustAuthority(const std::string& derFile);
void setTestEnvironment(const char* name, const std::string& value);
bool libraryLoaded(const std::string& path);
bool runningUnderWine();

} // namespace qztest
