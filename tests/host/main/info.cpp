// qzhost info: what the module's factory offers and the controller's parameter list.

#include "commands.h"

#include "module.h"
#include "plugin_instance.h"

#include <cstdio>

namespace qzhost {

namespace {

// Joins the names of the set bits with spaces, or gives "none". Bits outside this list leave no
// trace in the text, which is why runInfo prints the number beside it.
std::string factoryFlagsText(int32 flags)
{
    std::string text;
    // The first name goes in bare and later ones bring their own leading space, so there is no
    // space to trim at the end.
    auto add = [&](int32 bit, const char* name) {
        if (flags & bit)
            text += text.empty() ? name : std::string(" ") + name;
    };
    add(PFactoryInfo::kClassesDiscardable, "ClassesDiscardable");
    add(PFactoryInfo::kLicenseCheck, "LicenseCheck");
    add(PFactoryInfo::kComponentNonDiscardable, "ComponentNonDiscardable");
    add(PFactoryInfo::kUnicode, "Unicode");
    return text.empty() ? "none" : text;
}

// Works like factoryFlagsText, but runInfo prints no number next to it: a bit without a line here
// does not show in the listing, and a parameter with only such bits reads "none".
std::string parameterFlagsText(int32 flags)
{
    std::string text;
    auto add = [&](int32 bit, const char* name) {
        if (flags & bit)
            text += text.empty() ? name : std::string(" ") + name;
    };
    add(ParameterInfo::kCanAutomate, "CanAutomate");
    add(ParameterInfo::kIsReadOnly, "ReadOnly");
    add(ParameterInfo::kIsWrapAround, "WrapAround");
    add(ParameterInfo::kIsList, "List");
    add(ParameterInfo::kIsHidden, "Hidden");
    add(ParameterInfo::kIsProgramChange, "ProgramChange");
    add(ParameterInfo::kIsBypass, "Bypass");
    return text.empty() ? "none" : text;
}

const char* sourceText(ClassEntry::Source source)
{
    // There is no default label, so a compiler can warn when a new source is added without its
    // text. The return after the switch covers values outside the enumeration.
    switch (source) {
    case ClassEntry::Source::Unicode: return "PClassInfoW";
    case ClassEntry::Source::Info2: return "PClassInfo2";
    case ClassEntry::Source::Info: return "PClassInfo";
    }
    return "";
}

} // namespace

// Prints as it goes, from the module through its classes to the parameters. If a later step fails,
// what was found so far is already on stdout, and the exit code is 1.
int runInfo(const std::string& bundle)
{
    std::string error;
    auto module = Module::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    std::printf("module: %s\n", module->binaryPath().c_str());
    // A module can load and still hand out no factory, so this is checked apart from loading and
    // before the factory is asked for anything.
    if (!module->factory()) {
        std::fprintf(stderr, "qzhost: GetPluginFactory returned no factory\n");
        return 1;
    }

    const FactoryInfo info = module->factoryInfo();
    std::printf("factory\n");
    std::printf("  vendor: %s\n", info.vendor.c_str());
    std::printf("  url:    %s\n", info.url.c_str());
    std::printf("  email:  %s\n", info.email.c_str());
    std::printf("  flags:  %d (%s)\n", int(info.flags), factoryFlagsText(info.flags).c_str());

    const auto classes = module->classes();
    std::printf("classes: %zu\n", classes.size());
    for (const ClassEntry& entry : classes) {
        // The structure name tells which kind of class record the entry was read from, which helps
        // to explain fields that are blank.
        std::printf("  class %s (read as %s)\n", classIdText(entry.cid).c_str(), sourceText(entry.source));
        std::printf("    category:       %s\n", entry.category.c_str());
        std::printf("    name:           %s\n", entry.name.c_str());
        std::printf("    class flags:    %u\n", unsigned(entry.classFlags));
        std::printf("    subcategories:  %s\n", entry.subCategories.c_str());
        // An empty vendor is shown as a reference to the factory's, printed further up, rather
        // than as a gap.
        std::printf("    vendor:         %s\n", entry.vendor.empty() ? "(the factory's)" : entry.vendor.c_str());
        std::printf("    version:        %s\n", entry.version.c_str());
        std::printf("    sdk version:    %s\n", entry.sdkVersion.c_str());
        std::printf("    cardinality:    %d\n", int(entry.cardinality));
    }

    // Needed only for the parameter list. Creating it this late means that a plug-in which cannot
    // be instantiated still gets its factory and classes listed.
    auto instance = PluginInstance::create(*module, HostOptions{}, error);
    if (!instance) {
        std::fprintf(stderr, "qzhost: %s\n", error.c_str());
        return 1;
    }
    const auto parameters = instance->parameters();
    std::printf("parameters: %zu\n", parameters.size());
    for (const ParameterEntry& p : parameters) {
        // The default appears twice: as the normalized number and as the text the plug-in's own
        // formatting gives for it. The quotes make empty units visible.
        std::printf("  %5u  %-24s units \"%s\"  steps %d  default %.6f \"%s\"  flags %s\n", unsigned(p.id),
                    p.title.c_str(), p.units.c_str(), int(p.stepCount), p.defaultValue,
                    instance->displayString(p.id, p.defaultValue).c_str(), parameterFlagsText(p.flags).c_str());
    }
    return 0;
}

} // namespace qzhost
