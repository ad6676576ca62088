#pragma once
// The host context passed to initialize.

#include "sdk/vst3/funknown.h"

namespace Steinberg::Vst {

class IHostApplication : public FUnknown {
public:
    virtual tresult PLUGIN_API getName(String128 name) = 0;
    // Creates host objects; for a message both cid and iid are IMessage::iid.
    virtual tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

} // namespace Steinberg::Vst
