#pragma once
// The module's class factory: the processor and controller classes of one plug-in instance.

#include "sdk/vst3/ipluginbase.h"

namespace VarnossQZ {

// Hosts store these in their projects to find the plug-in again: they never change.
inline constexpr Steinberg::Uid processorClassId = Steinberg::makeUid(0x6B2E91D4, 0x3A7C4F05, 0x9E18B2C6, 0x54D0A7F3);
inline constexpr Steinberg::Uid controllerClassId = Steinberg::makeUid(0xC1F0583A, 0x7D2B4E69, 0xA4963E0B, 0x8F15C27D);

inline constexpr char kVendor[] = "VarnossLab";
inline constexpr char kVendorUrl[] = "https://www.varnosslab.com";
inline constexpr char kVendorEmail[] = "support@varnosslab.com";
inline constexpr char kPluginVersion[] = "1.1.0.0";

Steinberg::FUnknown* createInstanceProcessor(void* context);
Steinberg::FUnknown* createInstanceController(void* context);

// The process's one factory, created on the first call; each call hands out one reference.
Steinberg::IPluginFactory* getPluginFactory();

} // namespace VarnossQZ
