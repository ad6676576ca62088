/*
 * Brings a plug-in module up and down and reads its class list. Loading opens the binary, finds
 * the factory export, runs the module entry, and only then asks for the factory and gives it the
 * host context. Destruction undoes this in reverse. A module linked into the program skips the
 * library and the entry but gets the same kind of context. Direct calls of the exports look the
 * symbols up again and leave the stored state alone.
 */
#include "module.h"

#include "library.h"
#include "text.h"

#include <cstring>

namespace qzhost {

namespace {
using GetFactory = IPluginFactory*(PLUGIN_API*)();

// Copies the raw 16 bytes: an id may contain zeros, so string functions would cut it short.
void copyId(ClassId& to, const char* from)
{
    std::memcpy(to.data(), from, to.size());
}
} // namespace

std::string classIdText(const ClassId& cid)
{
    return uidText(cid.data());
}

std::unique_ptr<Module> Module::load(const std::string& bundlePath, std::string& error)
{
    // Held from the start so that each early return runs the destructor, which closes the library
    // if it was opened and skips the exit while entered_ is false.
    std::unique_ptr<Module> module(new Module);
    module->binaryPath_ = platform::moduleBinaryPath(bundlePath);
    module->library_ = platform::openLibrary(module->binaryPath_, error);
    if (!module->library_) {
        error = "cannot open " + module->binaryPath_ + ": " + error;
        return nullptr;
    }
    auto getFactory = reinterpret_cast<GetFactory>(platform::librarySymbol(module->library_, "GetPluginFactory"));
    if (!getFactory) {
        error = module->binaryPath_ + " exports no GetPluginFactory";
        return nullptr;
    }
    bool present = false;
    const bool entered = platform::callModuleEntry(module->library_, present);
    // Tested before entered, because a missing required entry also gives false and would be
    // reported as a failed one.
    if (!present && platform::moduleEntryRequired()) {
        error = module->binaryPath_ + " exports no module entry";
        return nullptr;
    }
    if (!entered) {
        error = "the module entry of " + module->binaryPath_ + " failed";
        return nullptr;
    }
    module->entered_ = true;
    module->factory_ = owned(getFactory());

    // As hosts do, the factory gets the host context (on Linux it carries the run loop).
    module->context_ = owned(new HostApplication(false));
    // A factory without IPluginFactory3 gets no context; the reference taken here ends with the
    // if.
    if (auto factory3 = module->factory3())
        factory3->setHostContext(static_cast<IHostApplication*>(module->context_.get()));
    return module;
}

std::unique_ptr<Module> Module::linkedIn(IPtr<IPluginFactory> factory, const std::string& label)
{
    // library_ stays null, so the destructor neither runs the exit nor closes anything.
    std::unique_ptr<Module> module(new Module);
    module->binaryPath_ = label;
    module->factory_ = std::move(factory);
    module->context_ = owned(new HostApplication(false));
    if (auto factory3 = module->factory3())
        factory3->setHostContext(static_cast<IHostApplication*>(module->context_.get()));
    return module;
}

Module::~Module()
{
    // A loaded factory's code lives in the library, so its reference must go before the exit and
    // the close. context_ is released after this body, so it is still there while the module shuts
    // down.
    factory_.reset();
    if (library_) {
        if (entered_) {
            bool present = false;
            platform::callModuleExit(library_, present);
        }
        platform::closeLibrary(library_);
    }
}

bool Module::callEntry()
{
    // entered_ is not changed, so the exit at unload still pairs with the entry made by load.
    bool present = false;
    return platform::callModuleEntry(library_, present);
}

bool Module::callExit()
{
    bool present = false;
    return platform::callModuleExit(library_, present);
}

IPtr<IPluginFactory> Module::callGetPluginFactory()
{
    auto getFactory = reinterpret_cast<GetFactory>(platform::librarySymbol(library_, "GetPluginFactory"));
    return owned(getFactory());
}

FactoryInfo Module::factoryInfo() const
{
    FactoryInfo result;
    PFactoryInfo info;
    if (!factory_ || factory_->getFactoryInfo(&info) != kResultOk)
        return result;
    result.vendor = fieldText(info.vendor);
    result.url = fieldText(info.url);
    result.email = fieldText(info.email);
    result.flags = info.flags;
    return result;
}

std::vector<ClassEntry> Module::classes() const
{
    std::vector<ClassEntry> result;
    if (!factory_)
        return result;
    const auto f2 = factory2();
    const auto f3 = factory3();
    const int32 count = factory_->countClasses();
    // A class that answers none of the three forms is skipped, so positions in the result can
    // differ from factory indices.
    for (int32 i = 0; i < count; ++i) {
        ClassEntry entry;
        PClassInfoW w;
        PClassInfo2 i2;
        PClassInfo i1;
        // The form is picked for each class, so one list may mix sources.
        if (f3 && f3->getClassInfoUnicode(i, &w) == kResultOk) {
            entry.source = ClassEntry::Source::Unicode;
            copyId(entry.cid, w.cid);
            entry.cardinality = w.cardinality;
            entry.category = fieldText(w.category);
            entry.name = fieldText(w.name);
            entry.classFlags = w.classFlags;
            entry.subCategories = fieldText(w.subCategories);
            entry.vendor = fieldText(w.vendor);
            entry.version = fieldText(w.version);
            entry.sdkVersion = fieldText(w.sdkVersion);
        } else if (f2 && f2->getClassInfo2(i, &i2) == kResultOk) {
            entry.source = ClassEntry::Source::Info2;
            copyId(entry.cid, i2.cid);
            entry.cardinality = i2.cardinality;
            entry.category = fieldText(i2.category);
            entry.name = fieldText(i2.name);
            entry.classFlags = i2.classFlags;
            entry.subCategories = fieldText(i2.subCategories);
            entry.vendor = fieldText(i2.vendor);
            entry.version = fieldText(i2.version);
            entry.sdkVersion = fieldText(i2.sdkVersion);
        } else if (factory_->getClassInfo(i, &i1) == kResultOk) {
            // PClassInfo has no flags, subcategories, vendor or versions; those fields keep their
            // defaults.
            entry.source = ClassEntry::Source::Info;
            copyId(entry.cid, i1.cid);
            entry.cardinality = i1.cardinality;
            entry.category = fieldText(i1.category);
            entry.name = fieldText(i1.name);
        } else {
            continue;
        }
        result.push_back(entry);
    }
    return result;
}

// Points into entries, so the result is good only while that vector lives unchanged.
const ClassEntry* findClass(const std::vector<ClassEntry>& entries, const std::string& category)
{
    for (const ClassEntry& entry : entries)
        if (entry.category == category)
            return &entry;
    return nullptr;
}

} // namespace qzhost
