/*
 * Gives the loopback server its Windows side, for test programs run under Wine beside a Unix
 * server program. Paths are turned into Unix form for the server's argument, the program is
 * started without being tracked, and its authority is added to the user's root store and later
 * removed by matching the same DER file. Small helpers set variables and query loaded modules.
 */
#include "tests/update/loopback_server.h"

#include "update/update_files.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>

namespace qztest {

namespace {

// The current user's root store of wine's prefix; WinHTTP trusts what it holds.
HCERTSTORE openRootStore()
{
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

} // namespace

// Wine maps drive Z: to the Unix root.
std::string unixForm(const std::string& nativePath)
{
    // "Z:\tmp\a" becomes "/tmp/a"; another drive keeps its letter, so "C:\a" becomes "C:/a".
    std::string path = nativePath;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path.erase(0, 2);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Wine starts a Unix program like any other; it gives no process handle for one, so the server
// ends through its stop file or when this process ends.
long startProgram(const std::string& program, const std::string& argument)
{
    // Quotes keep a path with spaces as one argument; the string is not const because
    // CreateProcessA takes a writable buffer.
    std::string commandLine = "\"" + program + "\" \"" + argument + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 0;
    if (info.hThread != nullptr)
        CloseHandle(info.hThread);
    if (info.hProcess != nullptr)
        CloseHandle(info.hProcess);
    // A mark of success, not a process id.
    return 1;
}

void waitForProgram(long) {}

void trustAuthority(const std::string& derFile)
{
    const std::string der = VarnossQZ::readWholeFile(derFile);
    HCERTSTORE store = openRootStore();
    if (store == nullptr || der.empty())
        return;
    CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
}

void distrustAuthority(const std::string& derFile)
{
    const std::string der = VarnossQZ::readWholeFile(derFile);
    HCERTSTORE store = openRootStore();
    if (store == nullptr || der.empty())
        return;
    // The search needs a context made from the same bytes, so that only this certificate is
    // deleted.
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                         static_cast<DWORD>(der.size()));
    if (wanted != nullptr) {
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        if (found != nullptr)
            CertDeleteCertificateFromStore(found); // frees found
        CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
}

// An empty value removes the variable here, while the POSIX version keeps it set.
void setTestEnvironment(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
}

bool libraryLoaded(const std::string& path)
{
    // Takes no reference, so asking does not keep the module loaded.
    return GetModuleHandleA(path.c_str()) != nullptr;
}

bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function; Windows' own does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace qztest
