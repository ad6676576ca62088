// A small HTTPS server on 127.0.0.1 for the update check's tests, run as a native program on
// both targets. It makes its own test authority and certificates, then serves four sites:
//   trusted    a certificate for 127.0.0.1 from the authority written to DIR/ca.pem (and .der)
//   untrusted  a certificate for 127.0.0.1 from an authority nobody trusts
//   wrongname  a certificate from the trusted authority for another host name
//   stall      accepts connections and never answers, not even the TLS handshake
//   silent     the trusted site's certificate; takes the request and never answers it
//   slow       the trusted site, answering each request two seconds late
// Their ports go to DIR/ports.txt. Each request's target is appended to DIR/requests.log (and
// its target, method and user agent, one per line, to DIR/heads.log) and
// answered with the raw HTTP response in DIR/responses/<target with every byte outside
// [A-Za-z0-9] as '_'>, read anew per request, or a 404. The server ends when DIR/stop
// appears, when its parent ends, or after three minutes; it keeps none of the descriptors it
// was started with, so nobody waits for it.
//
// usage: update_test_server DIR

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string dir;
std::mutex logMutex;

EVP_PKEY* newKey()
{
    return EVP_EC_gen("P-256");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer null: self-signed authority.
X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* altNames,
               long serial)
{
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("VarnossQZ tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, altNames);
        addExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuer ? issuerKey : key, EVP_sha256());
    return cert;
}

void writeFileAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << content;
    }
    std::rename(temporary.c_str(), path.c_str());
}

std::string pemOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n));
    BIO_free(bio);
    return text;
}

std::string derOf(X509* cert)
{
    unsigned char* data = nullptr;
    const int n = i2d_X509(cert, &data);
    std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(n));
    OPENSSL_free(data);
    return bytes;
}

SSL_CTX* makeContext(X509* cert, EVP_PKEY* key, X509* chain)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_up_ref(chain);
    SSL_CTX_add_extra_chain_cert(ctx, chain);
    return ctx;
}

int listenLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        return -1;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

std::string responseName(const std::string& target)
{
    std::string name;
    for (const char c : target)
        name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    return name;
}

std::string readFile(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = bool(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a header of the request head, its name compared without regard to case.
std::string headerValue(const std::string& head, const std::string& lowerName)
{
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon == lowerName.size()) {
            bool same = true;
            for (size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) == lowerName[i];
            if (same) {
                size_t from = colon + 1;
                while (from < line.size() && line[from] == ' ')
                    ++from;
                return line.substr(from);
            }
        }
        start = end;
    }
    return {};
}

// delay: seconds before the answer, or -1 for none at all.
void serveConnection(SSL_CTX* ctx, int fd, int delay)
{
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t space1 = head.find(' ');
        const size_t space2 = space1 == std::string::npos ? std::string::npos : head.find(' ', space1 + 1);
        if (space2 != std::string::npos) {
            const std::string target = head.substr(space1 + 1, space2 - space1 - 1);
            {
                std::lock_guard<std::mutex> guard(logMutex);
                std::ofstream log(dir + "/requests.log", std::ios::app | std::ios::binary);
                log << target << "\n";
                std::ofstream heads(dir + "/heads.log", std::ios::app | std::ios::binary);
                heads << target << " " << head.substr(0, space1) << " " << headerValue(head, "user-agent") << "\n";
            }
            std::this_thread::sleep_for(std::chrono::seconds(delay < 0 ? 60 : delay));
            if (delay < 0) {
                SSL_free(ssl);
                close(fd);
                return;
            }
            bool found = false;
            std::string response = readFile(dir + "/responses/" + responseName(target), found);
            if (!found)
                response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            size_t sent = 0;
            while (sent < response.size()) {
                const int n = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    close(fd);
}

void serveSite(SSL_CTX* ctx, int listener, int delay)
{
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::thread(serveConnection, ctx, fd, delay).detach();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_test_server DIR\n");
        return 2;
    }
    dir = argv[1];
    for (int fd = 0; fd < 1024; ++fd)
        close(fd);
    const pid_t parent = getppid();
    signal(SIGPIPE, SIG_IGN);

    EVP_PKEY* caKey = newKey();
    X509* ca = makeCert(caKey, "VarnossQZ test authority", nullptr, nullptr, nullptr, 1);
    EVP_PKEY* otherCaKey = newKey();
    X509* otherCa = makeCert(otherCaKey, "Untrusted test authority", nullptr, nullptr, nullptr, 2);
    EVP_PKEY* key = newKey();
    X509* trusted = makeCert(key, "127.0.0.1", ca, caKey, "IP:127.0.0.1,DNS:127.0.0.1", 3);
    X509* untrusted = makeCert(key, "127.0.0.1", otherCa, otherCaKey, "IP:127.0.0.1,DNS:127.0.0.1", 4);
    X509* wrongName = makeCert(key, "other.invalid", ca, caKey, "DNS:other.invalid", 5);
    writeFileAtomically(dir + "/ca.pem", pemOf(ca));
    writeFileAtomically(dir + "/ca.der", derOf(ca));

    struct Site {
        const char* name;
        SSL_CTX* ctx;
        int delay = 0;
        int fd = -1;
        int port = 0;
    };
    std::vector<Site> sites = {{"trusted", makeContext(trusted, key, ca)},
                               {"untrusted", makeContext(untrusted, key, otherCa)},
                               {"wrongname", makeContext(wrongName, key, ca)},
                               {"stall", nullptr},
                               {"silent", makeContext(trusted, key, ca), -1},
                               {"slow", makeContext(trusted, key, ca), 2}};
    std::string ports;
    for (Site& site : sites) {
        site.fd = listenLoopback(site.port);
        if (site.fd < 0)
            return 1;
        ports += std::string(site.name) + "=" + std::to_string(site.port) + "\n";
        if (site.ctx != nullptr)
            std::thread(serveSite, site.ctx, site.fd, site.delay).detach();
        // The stall site's connections wait in the listen queue, accepted by the system and never
        // answered.
    }
    writeFileAtomically(dir + "/ports.txt", ports);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline && getppid() == parent) {
        if (access((dir + "/stop").c_str(), F_OK) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    _exit(0);
}
