/*
 * Holds the data a plug-in attaches to a message: an id and a list of typed attributes. The
 * message creates its list itself and keeps a reference to it, so whoever fetches the list need
 * not create one. Values live in a map keyed by the id text, one value per id.
 */
#pragma once
// The host's message objects, created for the plug-in through IHostApplication::createInstance.

#include "host_object.h"

#include "sdk/vst3/imessage.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace qzhost {

using namespace Steinberg::Vst;

class AttributeList : public HostObject<IAttributeList> {
public:
    tresult PLUGIN_API setInt(AttrID id, int64 value) override;
    tresult PLUGIN_API getInt(AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat(AttrID id, double value) override;
    tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override;
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    size_t size() const { return values_.size(); }

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<char>>;
    // Keys are copied into strings, so ids compare by text and not by pointer address.
    std::map<std::string, Value> values_;
};

class Message : public HostObject<IMessage> {
public:
    Message();
    FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(FIDString id) override;
    IAttributeList* PLUGIN_API getAttributes() override;

private:
    std::string id_;
    // False while the id is null; id_ alone could not tell null from empty.
    bool hasId_ = false;
    IPtr<AttributeList> attributes_;
};

} // namespace qzhost
