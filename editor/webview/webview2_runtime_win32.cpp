/*
 * Starts a WebView2 environment, through the loader DLL if one is usable, else by finding a
 * runtime and calling its entry point directly. The direct route consults overrides, each read
 * from an environment variable and then from policy, to settle the runtime folder, the channels to
 * search and the user data folder. Candidates come from the registry and must pass a version check
 * and exist on disk. The result reaches the caller's handler through a forwarder that normalises
 * the interface; failures before the start come back as the HRESULT.
 */
#include "editor/webview/webview2_runtime_win32.h"

#include "editor/webview/com_handler_win32.h"

#include <array>
#include <cwctype>
#include <vector>

namespace webhost {

namespace {

// Evergreen runtime, then the Edge Beta, Dev and Canary channels: the most stable first.
constexpr std::array<const wchar_t*, 4> kChannelClients = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

constexpr wchar_t kPolicyRoot[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// The first call returns the size with the terminator, the second the length without it. A
// variable set to an empty string gives 0 in the second call and so counts as unset, which lets
// the policy decide. A value that grew between the calls is dropped too.
std::optional<std::wstring> environmentValue(const wchar_t* name)
{
    DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(name, value.data(), length);
    if (length == 0 || length >= value.size())
        return std::nullopt;
    value.resize(length);
    return value;
}

// The view argument is added to the access rights: 0 reads the process's default registry view,
// KEY_WOW64_32KEY the 32-bit one. REG_EXPAND_SZ text is returned with its variables unexpanded.
std::optional<std::wstring> registryString(HKEY root, const std::wstring& subKey, const wchar_t* valueName,
                                           REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::wstring> result;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0 && bytes < 65536) {
        // One spare character covers an odd byte count, which the division rounds down.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD read = bytes;
        if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &read) ==
            ERROR_SUCCESS) {
            value.resize(read / sizeof(wchar_t));
            // Registry strings may be stored with or without terminators, so trailing zeros are
            // cut instead of assuming one.
            while (!value.empty() && value.back() == L'\0')
                value.pop_back();
            result = value;
        }
    }
    RegCloseKey(key);
    return result;
}

std::wstring processExecutablePath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was truncated; an empty result is returned
    // rather than a partial path.
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

std::wstring folderOf(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A policy setting for this process: the value named after the executable, else "*" where a
// wildcard is allowed; machine policies before user policies.
std::optional<std::wstring> policyValue(const wchar_t* setting, bool wildcardAllowed)
{
    const std::wstring exe = processExecutablePath();
    const auto slash = exe.find_last_of(L"\\/");
    const std::wstring exeName = slash == std::wstring::npos ? exe : exe.substr(slash + 1);
    const std::wstring key = std::wstring(kPolicyRoot) + setting;
    // The root is the outer loop, so a machine-wide "*" beats a user value for this very
    // executable.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // An empty value name would read the key's default value, hence the test.
        if (!exeName.empty())
            if (auto value = registryString(root, key, exeName.c_str(), 0))
                return value;
        if (wildcardAllowed)
            if (auto value = registryString(root, key, L"*", 0))
                return value;
    }
    return std::nullopt;
}

// An override from its environment variable, else from its policy.
std::optional<std::wstring> overrideValue(const wchar_t* variable, const wchar_t* setting, bool wildcardAllowed)
{
    if (auto value = environmentValue(variable))
        return value;
    return policyValue(setting, wildcardAllowed);
}

bool fileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool containsNoCase(const std::wstring& text, const std::wstring& part)
{
    auto lower = [](std::wstring s) {
        for (auto& c : s)
            c = static_cast<wchar_t>(std::towlower(c));
        return s;
    };
    return lower(text).find(lower(part)) != std::wstring::npos;
}

// "C:name" and "\name" count as relative, since both depend on a current drive or folder.
bool isAbsolute(const std::wstring& path)
{
    const bool drive = path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
                       (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || unc;
}

// The channels to search, in order: all four unless a release-channel list names some; the least
// stable first when asked for.
std::vector<int> channelOrder()
{
    std::vector<int> channels;
    if (auto list = overrideValue(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", true)) {
        // Entries only set flags, so duplicates merge and the list's own order is lost: "2, 0"
        // yields 0, 2.
        std::array<bool, 4> wanted{};
        size_t start = 0;
        // The condition is <= so that an empty entry after a last comma is still read; the loop
        // ends because start then moves to size + 1.
        while (start <= list->size()) {
            size_t end = list->find(L',', start);
            if (end == std::wstring::npos)
                end = list->size();
            std::wstring entry = list->substr(start, end - start);
            while (!entry.empty() && std::iswspace(entry.front()))
                entry.erase(entry.begin());
            while (!entry.empty() && std::iswspace(entry.back()))
                entry.pop_back();
            // Anything but a single digit from 0 to 3 counts as channel 0: "1,beta" selects 0 and
            // 1. A list that is present therefore selects at least one channel.
            const int channel = entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3' ? entry[0] - L'0' : 0;
            wanted[channel] = true;
            start = end + 1;
        }
        for (int channel = 0; channel < 4; ++channel)
            if (wanted[channel])
                channels.push_back(channel);
    } else {
        channels = {0, 1, 2, 3};
    }
    auto searchKind = overrideValue(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", true);
    // The second setting is read only when the first is absent; a first setting with any value,
    // even an unknown one, hides it.
    if (!searchKind)
        searchKind = overrideValue(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", true);
    if (searchKind && *searchKind == L"1")
        channels.assign(channels.rbegin(), channels.rend());
    return channels;
}

// Hands the environment on as the environment interface, whatever the runtime passed.
class EnvironmentForwarder final
    : public ComHandler<EnvironmentForwarder, webview2::EnvironmentCompletedHandler,
                        webview2::IID_EnvironmentCompletedHandler> {
public:
    // The reference taken here is given back in the destructor, so the target outlives the pending
    // call.
    explicit EnvironmentForwarder(webview2::EnvironmentCompletedHandler* target) : target(target)
    {
        target->AddRef();
    }

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, webview2::Environment* created) override
    {
        webview2::Environment* environment = nullptr;
        // QueryInterface returns an owned reference, released below once the target has run. A
        // target that wants to keep the environment must add its own.
        if (SUCCEEDED(errorCode) && created)
            created->QueryInterface(webview2::IID_Environment, reinterpret_cast<void**>(&environment));
        // Keeps the target from ever seeing a success code together with a null environment.
        if (SUCCEEDED(errorCode) && !environment)
            errorCode = E_NOINTERFACE;
        const HRESULT result = target->Invoke(errorCode, environment);
        if (environment)
            environment->Release();
        return result;
    }

private:
    // The destructor is private, so the base needs friendship to delete the object when its last
    // reference goes.
    friend class ComHandler<EnvironmentForwarder, webview2::EnvironmentCompletedHandler,
                            webview2::IID_EnvironmentCompletedHandler>;
    ~EnvironmentForwarder() { target->Release(); }

    webview2::EnvironmentCompletedHandler* target;
};

HRESULT startFromRuntime(const RuntimeLocation& runtime, const std::wstring& userDataFolder,
                         webview2::EnvironmentCompletedHandler* handler)
{
    // The runtime stays loaded: the environment it creates lives on after this call.
    HMODULE library = LoadLibraryW(runtime.dllPath.c_str());
    if (!library)
        return HRESULT_FROM_WIN32(GetLastError());
    auto create = reinterpret_cast<webview2::CreateRuntimeEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    // Nothing from the library is in use yet, so this is the one path that unloads it.
    if (!create) {
        FreeLibrary(library);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    auto* forwarder = new EnvironmentForwarder(handler);
    const HRESULT result = create(true, runtime.runtimeType, userDataFolder.c_str(), nullptr, forwarder);
    // Drops only this function's reference. A completion that arrives later relies on the one the
    // runtime holds.
    forwarder->Release();
    return result;
}

} // namespace

std::wstring runtimeDllOfVersionFolder(const std::wstring& versionFolder)
{
    std::wstring folder = versionFolder;
    // Trailing separators are cut so the joined path has no doubled backslash.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The folder's own name must be exactly four dotted numbers, such as "120.0.2210.91", and not
// lower than the minimum. Anything before or after them, a suffix for example, makes it unusable.
bool isUsableVersionFolder(const std::wstring& versionFolder)
{
    std::wstring folder = versionFolder;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    const auto slash = folder.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    std::array<unsigned long, 4> parts{};
    size_t position = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t begin = position;
        unsigned long value = 0;
        // At most nine digits are taken, so value stays at or below 999999999 and fits a 32-bit
        // unsigned long. A tenth digit then fails the test for the dot or for the end of the name.
        while (position < name.size() && name[position] >= L'0' && name[position] <= L'9' && position - begin < 9)
            value = value * 10 + (name[position++] - L'0');
        if (position == begin)
            return false;
        parts[i] = value;
        if (i < 3) {
            if (position >= name.size() || name[position] != L'.')
                return false;
            ++position;
        }
    }
    if (position != name.size())
        return false;
    constexpr std::array<unsigned long, 4> minimum = {86, 0, 616, 0};
    return parts >= minimum;
}

RuntimeSearchResult findInstalledRuntime()
{
    // A non-empty override is final: if its folder is unsuitable or lacks the DLL, the error is
    // returned and the installed runtimes are not tried. Its version is not checked either.
    if (auto folder = overrideValue(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", true);
        folder && !folder->empty()) {
        // A fixed-version runtime: the stable Edge browser cannot serve as one.
        if (containsNoCase(*folder, L"\\Edge\\Application"))
            return {std::nullopt, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)};
        // A relative folder is resolved against the executable's folder, not the current
        // directory, which the host may change.
        const std::wstring base = isAbsolute(*folder) ? *folder : folderOf(processExecutablePath()) + L"\\" + *folder;
        const std::wstring dll = runtimeDllOfVersionFolder(base);
        if (!fileExists(dll))
            return {std::nullopt, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)};
        // The runtime type is 1 for a folder named by an override and 0 for an installed runtime;
        // it is passed on unchanged when the environment is created.
        return {RuntimeLocation{dll, 1}, S_OK};
    }
    // First hit wins; per-machine installs before per-user ones.
    for (int channel : channelOrder()) {
        const std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kChannelClients[channel];
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // The install entries are read from the 32-bit registry view, whatever the process's
            // own bitness.
            auto versionFolder = registryString(root, key, L"EBWebView", KEY_WOW64_32KEY);
            if (!versionFolder || !isUsableVersionFolder(*versionFolder))
                continue;
            const std::wstring dll = runtimeDllOfVersionFolder(*versionFolder);
            // An entry can outlast its files, so a missing DLL moves on to the next root or
            // channel instead of failing.
            if (fileExists(dll))
                return {RuntimeLocation{dll, 0}, S_OK};
        }
    }
    return {std::nullopt, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)};
}

std::wstring effectiveUserDataFolder(const std::wstring& userDataFolder)
{
    // No wildcard here: a "*" policy would send different programs to one data folder. An empty
    // override is ignored.
    if (auto folder = overrideValue(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false); folder && !folder->empty())
        return *folder;
    return userDataFolder;
}

HRESULT startWebView2Environment(const std::wstring& loaderFolder, const std::wstring& userDataFolder,
                                 webview2::EnvironmentCompletedHandler* handler)
{
    // Checked first because the forwarder calls AddRef on the handler without a test of its own.
    if (!handler)
        return E_POINTER;
    // The loader by its full path only: a bare name would search the host's folders.
    if (!loaderFolder.empty()) {
        const std::wstring loaderPath = loaderFolder + L"\\WebView2Loader.dll";
        if (fileExists(loaderPath)) {
            if (HMODULE loader = LoadLibraryW(loaderPath.c_str())) {
                auto create = reinterpret_cast<webview2::CreateEnvironmentWithOptionsFunction>(
                    reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
                // Once the entry point is found, the loader's answer is returned even if it is a
                // failure; the search below serves only when the loader is absent or unusable. The
                // loader stays loaded, as its work may finish after this call.
                if (create)
                    return create(nullptr, userDataFolder.c_str(), nullptr, handler);
                FreeLibrary(loader);
            }
        }
    }
    const RuntimeSearchResult runtime = findInstalledRuntime();
    if (!runtime.location)
        return runtime.error;
    // The data folder override is applied only on this route; the loader above receives the
    // caller's folder as given.
    return startFromRuntime(*runtime.location, effectiveUserDataFolder(userDataFolder), handler);
}

} // namespace webhost
