#pragma once
// A VST 3 module loaded from its bundle as a host loads it: open the binary, run the module
// entry, take one reference to the factory; on destruction release it, run the exit, close.

#include "host_application.h"

#include "sdk/vst3/ipluginbase.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qzhost {

using ClassId = std::array<char, 16>;

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    int32 flags = 0;
};

// One class entry, read the way hosts read it: the Unicode form first, then PClassInfo2, then
// PClassInfo. The text is UTF-8; the vendor is the class's own (often empty).
struct ClassEntry {
    enum class Source { Unicode, Info2, Info };
    Source source = Source::Info;
    ClassId cid{};
    int32 cardinality = 0;
    std::string category;
    std::string name;
    uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

class Module {
public:
    // Null on failure, with the reason in `error`. A module whose GetPluginFactory gives null
    // still loads: factory() is then null.
    static std::unique_ptr<Module> load(const std::string& bundlePath, std::string& error);
    // A module whose code is linked into this program: its factory as the module would hand it
    // out, with the same host context, but no library to open or entry to run.
    static std::unique_ptr<Module> linkedIn(IPtr<IPluginFactory> factory, const std::string& label);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    IPluginFactory* factory() const { return factory_.get(); }
    IPtr<IPluginFactory2> factory2() const { return queryInterfaceOf<IPluginFactory2>(factory_.get()); }
    IPtr<IPluginFactory3> factory3() const { return queryInterfaceOf<IPluginFactory3>(factory_.get()); }

    FactoryInfo factoryInfo() const;
    std::vector<ClassEntry> classes() const;

    // Direct calls of the module's exports, beside the ones the load and unload make.
    bool callEntry();
    bool callExit();
    IPtr<IPluginFactory> callGetPluginFactory(); // takes over the reference it returns

    const std::string& binaryPath() const { return binaryPath_; }
    HostApplication& context() { return *context_; }

private:
    Module() = default;

    std::string binaryPath_;
    void* library_ = nullptr;
    bool entered_ = false;
    IPtr<IPluginFactory> factory_;
    IPtr<HostApplication> context_;
};

std::string classIdText(const ClassId& cid);

// The first class of a category, e.g. "Audio Module Class"; null if there is none.
const ClassEntry* findClass(const std::vector<ClassEntry>& entries, const std::string& category);

} // namespace qzhost
