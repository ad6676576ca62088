// Finding the WebView2 runtime without a loader: registry entries of the four channels, version
// folders, the runtime DLL inside them, the overrides, and the call of the runtime's entry point.
#include "editor/webview/webview2_runtime_win32.h"
#include "tests/editor_win32/test_support_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a pretend machine for each test and runs the runtime search and the environment start
// against it. The fixture redirects the registry to private keys and makes a temporary folder;
// install() adds a version folder, a DLL and the registry entry pointing to it. Tests then set
// overrides, call the finder and, where an environment is started, question the fake DLL that was
// loaded. A channel number is an index into this array, so its order has to match the finder's
// channel order.
const wchar_t* const kClients[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr wchar_t kEdgeUpdate[] = L"Software\\Microsoft\\EdgeUpdate";
constexpr wchar_t kPolicies[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
// Lives in the real user hive: it is created before the redirection starts and deleted after it
// ends.
constexpr wchar_t kPrivateRoot[] = L"Software\\VarnossQZ-tests";
// Cleared before and after each test and between table rows. An override missing from this list
// could leak from one case into the next.
const wchar_t* const kVariables[] = {
    L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",          L"WEBVIEW2_CHANNEL_SEARCH_KIND",
    L"WEBVIEW2_RELEASE_CHANNELS",          L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
};

// Opens the key for reading and never creates it. Any failure to open counts as missing.
bool keyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The shallowest key on the way to path that does not exist yet ("" when path exists): removing
// it removes everything a test created there.
std::wstring firstMissingKey(const std::wstring& path)
{
    // For Software\X the first pass cuts at index 8 and tests Software; the second finds no
    // further backslash, so substr takes the whole path and the loop ends after testing it.
    size_t end = 0;
    while (end != std::wstring::npos) {
        end = path.find(L'\\', end + 1);
        const std::wstring prefix = path.substr(0, end);
        if (!keyExists(prefix.c_str()))
            return prefix;
    }
    return {};
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper, not the test
// that called it.
void setRegistryString(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null: four characters give (4 + 1) * 2 =
    // 10.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Receives the environment the way the browser's own handler does.
class RecordingHandler final : public webhost::webview2::EnvironmentCompletedHandler {
public:
    // Answers for IUnknown alone and adds a reference for the caller; any other interface gets a
    // null pointer and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        *object = IsEqualGUID(riid, IID_IUnknown) ? this : nullptr;
        if (*object)
            AddRef();
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes, since the tests keep the handler on the stack. The count is there to be
    // checked.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, webhost::webview2::Environment* environment) override
    {
        ++calls;
        lastError = errorCode;
        lastEnvironment = environment;
        return S_OK;
    }
    // Starts with the test's own reference, so a final value of 1 shows that all others were given
    // back.
    ULONG references = 1;
    int calls = 0;
    // Starts as S_FALSE so that a later S_OK can only have come from Invoke.
    HRESULT lastError = S_FALSE;
    // Kept without a reference, so it may be compared with null but not used.
    void* lastEnvironment = nullptr;
};

class RuntimeFinder : public ::testing::Test {
protected:
    // Both hives are redirected to private keys of this process for the test: what it records
    // is seen by no other program, and installs on the machine running the tests are not seen.
    void SetUp() override
    {
        for (const wchar_t* name : kVariables)
            SetEnvironmentVariableW(name, nullptr);
        root = testsupport::makeTemporaryFolder(L"qz-runtime");
        // Has to run before the private key is created, or the root would already exist and be
        // left behind. With only Software present it yields the whole kPrivateRoot path.
        testsMissing = firstMissingKey(kPrivateRoot);
        // The process id keeps test programs running at the same time out of each other's keys.
        privateKey = std::wstring(kPrivateRoot) + L"\\" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (privateKey + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &userHive, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (privateKey + L"\\machine").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &machineHive, nullptr),
                  ERROR_SUCCESS);
        // Comes after both keys are opened, because from here on HKEY_CURRENT_USER paths resolve
        // inside userHive.
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, userHive), ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machineHive), ERROR_SUCCESS);
    }

    void TearDown() override
    {
        // The redirection ends first, since the deletions below use paths in the real hive.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        // TearDown also runs when an assertion in SetUp failed, so either handle may still be
        // null.
        if (userHive)
            RegCloseKey(userHive);
        if (machineHive)
            RegCloseKey(machineHive);
        // An empty testsMissing means the root was there before, perhaps with another run's keys,
        // so just this process's key goes.
        const std::wstring removed = testsMissing.empty() ? privateKey : testsMissing;
        // RegDeleteKeyW refuses a key with subkeys, so the tree is emptied first.
        RegDeleteTreeW(HKEY_CURRENT_USER, removed.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, removed.c_str());
        for (const wchar_t* name : kVariables)
            SetEnvironmentVariableW(name, nullptr);
        for (const auto& dll : installedDlls) {
            // GetModuleHandleW adds no reference and skips DLLs that the test never loaded.
            if (FakeWebView2* fake = GetModuleHandleW(dll.c_str()) ? testsupport::fakeAt(dll) : nullptr) {
                fake->reset({});
                // Once for the test's own load, once for the finder's.
                while (HMODULE module = GetModuleHandleW(dll.c_str()))
                    FreeLibrary(module);
            }
        }
        // Comes last because Windows will not delete a DLL file that is still loaded.
        testsupport::removeTree(root);
    }

    // A runtime version folder with the stand-in runtime DLL in it.
    std::wstring makeVersionFolder(const std::wstring& name, bool withDll = true)
    {
        const std::wstring folder = root + L"\\" + name;
        // CreateDirectoryW makes one level per call, so parents come first. A nested name such as
        // 0\120.0.2210.91 needs its channel folder to exist already.
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\EBWebView").c_str(), nullptr);
        CreateDirectoryW((folder + L"\\EBWebView\\x64").c_str(), nullptr);
        if (withDll) {
            const std::wstring dll = webhost::runtimeDllOfVersionFolder(folder);
            // Each version folder gets its own copy, so a module handle looked up by full path
            // tells which runtime was loaded.
            EXPECT_TRUE(testsupport::copyFile(testsupport::programFolder() + L"\\fake_runtime\\EmbeddedBrowserWebView.dll", dll));
            installedDlls.push_back(dll);
        }
        return folder;
    }

    // Records a per-user install of a channel, as the updater does.
    std::wstring install(int channel, const std::wstring& version, bool withDll = true)
    {
        const std::wstring channelFolder = std::to_wstring(channel);
        CreateDirectoryW((root + L"\\" + channelFolder).c_str(), nullptr);
        const std::wstring versionFolder = makeVersionFolder(channelFolder + L"\\" + version, withDll);
        // For channel 0 and 120.0.2210.91 this stores root\0\120.0.2210.91 under the first client
        // id. The write goes through the redirected user hive.
        setRegistryString(std::wstring(kEdgeUpdate) + L"\\ClientState\\" + kClients[channel], L"EBWebView",
                          versionFolder);
        // The path is returned even when withDll is false and no file is there.
        return webhost::runtimeDllOfVersionFolder(versionFolder);
    }

    std::wstring root;
    std::vector<std::wstring> installedDlls;
    std::wstring testsMissing;
    std::wstring privateKey;
    HKEY userHive = nullptr;
    HKEY machineHive = nullptr;
};

TEST_F(RuntimeFinder, VersionFolders)
{
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"C:\\R\\120.0.2210.91", true}, {L"C:\\R\\86.0.616.0", true},  {L"C:\\R\\86.0.615.99", false},
        {L"C:\\R\\85.9.9999.0", false},  {L"C:\\R\\120.0.2210", false}, {L"C:\\R\\120.0.2210.91.1", false},
        {L"C:\\R\\latest", false},       {L"C:\\R\\120.0.x.1", false},  {L"C:\\R\\120.0.2210.91\\", true},
        {L"", false},
    };
    for (const auto& [folder, usable] : cases)
        EXPECT_EQ(webhost::isUsableVersionFolder(folder), usable) << narrow(folder);
    EXPECT_EQ(webhost::runtimeDllOfVersionFolder(L"C:\\R\\120.0.2210.91\\"),
              L"C:\\R\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST_F(RuntimeFinder, NothingInstalledIsFileNotFound)
{
    const auto found = webhost::findInstalledRuntime();
    EXPECT_FALSE(found.location);
    EXPECT_EQ(found.error, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(RuntimeFinder, UnusableEntriesAreSkipped)
{
    // Three different reasons to skip an entry: a version that is too old, a name that is no
    // version, and a folder without the DLL. The search has to go on past all of them to channel
    // 3.
    install(0, L"85.0.564.40");
    install(1, L"latest");
    install(2, L"121.0.1.0", false);
    EXPECT_FALSE(webhost::findInstalledRuntime().location);
    const std::wstring canary = install(3, L"122.0.1.0");
    const auto found = webhost::findInstalledRuntime();
    ASSERT_TRUE(found.location);
    EXPECT_EQ(found.location->dllPath, canary);
    EXPECT_EQ(found.location->runtimeType, 0);
}

TEST_F(RuntimeFinder, ChannelsInOrderOfStabilityUnlessAskedOtherwise)
{
    const std::wstring stable = install(0, L"120.0.2210.91");
    const std::wstring beta = install(1, L"121.0.2277.4");
    const std::wstring dev = install(2, L"122.0.2300.1");
    struct Case {
        const wchar_t* variable;
        const wchar_t* value;
        std::wstring expected;
    };
    // Search kind 1 and preference 1 turn the order round, so dev wins over beta and stable. A
    // channel list restricts the search: 1,2 gives beta, and 3, which is not installed, gives
    // nothing instead of falling back to stable.
    const std::vector<Case> cases = {
        {nullptr, nullptr, stable},
        {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1", dev},
        {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0", stable},
        {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1", dev},
        {L"WEBVIEW2_RELEASE_CHANNELS", L"1,2", beta},
        {L"WEBVIEW2_RELEASE_CHANNELS", L"2", dev},
        {L"WEBVIEW2_RELEASE_CHANNELS", L"3", L""},
        {L"WEBVIEW2_RELEASE_CHANNELS", L"7", stable}, // an invalid entry counts as the stable channel
    };
    for (const auto& c : cases) {
        // Clears the previous row's variable, which would otherwise still steer this search.
        for (const wchar_t* name : kVariables)
            SetEnvironmentVariableW(name, nullptr);
        if (c.variable)
            SetEnvironmentVariableW(c.variable, c.value);
        const auto found = webhost::findInstalledRuntime();
        const std::string label = c.variable ? narrow(c.variable) + "=" + narrow(c.value) : "none";
        EXPECT_EQ(found.location ? found.location->dllPath : L"", c.expected) << label;
    }
}

TEST_F(RuntimeFinder, ABrowserFolderOverrideIsAFixedRuntime)
{
    install(0, L"120.0.2210.91");
    // The name is no version number, so an override folder is accepted without the version check
    // that installed entries go through. Type 1 marks it as fixed, against 0 for an installed
    // runtime.
    const std::wstring fixed = makeVersionFolder(L"fixed");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.c_str());
    auto found = webhost::findInstalledRuntime();
    ASSERT_TRUE(found.location);
    EXPECT_EQ(found.location->dllPath, webhost::runtimeDllOfVersionFolder(fixed));
    EXPECT_EQ(found.location->runtimeType, 1);

    // A folder without the runtime does not fall back to the installed one.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (root + L"\\missing").c_str());
    found = webhost::findInstalledRuntime();
    EXPECT_FALSE(found.location);
    EXPECT_EQ(found.error, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // A folder inside the installed browser is refused with its own error, distinct from the one
    // for a missing runtime.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.1.0");
    found = webhost::findInstalledRuntime();
    EXPECT_FALSE(found.location);
    EXPECT_EQ(found.error, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST_F(RuntimeFinder, PoliciesNamedAfterTheHostProgramApply)
{
    install(0, L"120.0.2210.91");
    const std::wstring fixed = makeVersionFolder(L"policy-fixed");
    // The value name has to equal the file name of the running test program; renaming the
    // executable breaks this test.
    setRegistryString(std::wstring(kPolicies) + L"\\BrowserExecutableFolder", L"test_editor_win32.exe", fixed);
    // A wildcard entry is ignored for the user data folder, so the caller's folder comes back
    // until an entry with the program's name is added.
    setRegistryString(std::wstring(kPolicies) + L"\\UserDataFolder", L"*", L"C:\\wildcard-not-allowed");
    const auto found = webhost::findInstalledRuntime();
    ASSERT_TRUE(found.location);
    EXPECT_EQ(found.location->runtimeType, 1);
    EXPECT_EQ(webhost::effectiveUserDataFolder(L"C:\\mine"), L"C:\\mine");
    setRegistryString(std::wstring(kPolicies) + L"\\UserDataFolder", L"test_editor_win32.exe", L"C:\\policy");
    EXPECT_EQ(webhost::effectiveUserDataFolder(L"C:\\mine"), L"C:\\policy");
}

TEST_F(RuntimeFinder, TheRuntimeEntryPointGetsTheFolderAndHandsOnTheEnvironment)
{
    const std::wstring dll = install(0, L"120.0.2210.91");
    RecordingHandler handler;
    // The temporary root holds no loader DLL, which sends the start through the runtime's own
    // entry point.
    ASSERT_EQ(webhost::startWebView2Environment(root, L"C:\\data\\webhost\\0011223344556677", &handler), S_OK);
    FakeWebView2* fake = testsupport::fakeAt(dll);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(std::string(fake->log()), "Runtime.CreateWebViewEnvironmentWithOptionsInternal()\n");
    EXPECT_TRUE(fake->checkRunningInstance());
    EXPECT_EQ(fake->runtimeType(), 0);
    EXPECT_STREQ(fake->userDataFolder(), L"C:\\data\\webhost\\0011223344556677");
    EXPECT_FALSE(fake->optionsGiven());
    // The start only hands over the handler; the result arrives once completeEnvironment is
    // called.
    EXPECT_EQ(handler.calls, 0);

    EXPECT_EQ(fake->completeEnvironment(S_OK), S_OK);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.lastError, S_OK);
    EXPECT_NE(handler.lastEnvironment, nullptr);
    EXPECT_NE(std::string(fake->log()).find("Environment.QueryInterface(Environment)"), std::string::npos);
    // After the handover neither side keeps a reference: the fake counts 0 and the handler is back
    // at 1.
    EXPECT_EQ(fake->referencesHeld(), 0);
    EXPECT_EQ(handler.references, 1u);
}

TEST_F(RuntimeFinder, TheUserDataFolderOverrideReachesTheRuntime)
{
    const std::wstring dll = install(0, L"120.0.2210.91");
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\elsewhere");
    RecordingHandler handler;
    ASSERT_EQ(webhost::startWebView2Environment(root, L"C:\\data", &handler), S_OK);
    FakeWebView2* fake = testsupport::fakeAt(dll);
    ASSERT_NE(fake, nullptr);
    EXPECT_STREQ(fake->userDataFolder(), L"D:\\elsewhere");
    // The environment was never completed, so the fake is made to forget the handler while it
    // still exists; TearDown runs after it has left the stack.
    fake->reset({});
}

TEST_F(RuntimeFinder, ALoaderBesideTheModuleIsPreferred)
{
    const std::wstring dll = install(0, L"120.0.2210.91");
    FakeWebView2* loader = testsupport::loaderFake();
    ASSERT_NE(loader, nullptr);
    RecordingHandler handler;
    // The first argument decides: programFolder() has the loader beside it, while root in the
    // other tests does not.
    ASSERT_EQ(webhost::startWebView2Environment(testsupport::programFolder(), L"C:\\data", &handler), S_OK);
    EXPECT_EQ(std::string(loader->log()), "Loader.CreateCoreWebView2EnvironmentWithOptions()\n");
    EXPECT_STREQ(loader->userDataFolder(), L"C:\\data");
    // A null handle shows that the installed runtime was not even loaded.
    EXPECT_EQ(GetModuleHandleW(dll.c_str()), nullptr);
    // The loader is not in installedDlls, so TearDown would not reset it.
    loader->reset({});
}

// The failure comes back from the call itself; the handler is neither invoked nor left with an
// extra reference.
TEST_F(RuntimeFinder, NoRuntimeAtAllFailsTheStart)
{
    RecordingHandler handler;
    EXPECT_EQ(webhost::startWebView2Environment(root, L"C:\\data", &handler), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(handler.calls, 0);
    EXPECT_EQ(handler.references, 1u);
}

} // namespace
