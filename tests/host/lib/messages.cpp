/*
 * Stores typed values under string ids and pairs such a list with a message id. Setters copy what
 * they are given and replace an earlier value of the same id, whatever its type. Getters answer
 * only when the stored type matches the one asked for; nothing is converted. Text is copied out to
 * the caller, while binary data is lent as a pointer into the list.
 */
#include "messages.h"

#include <algorithm>
#include <cstring>

namespace qzhost {

namespace {

// Leaves out untouched unless it returns kResultOk. An absent id and a value of another type both
// give kResultFalse, so an int64 read as double fails.
template <class T, class Map>
tresult readValue(const Map& values, IAttributeList::AttrID id, T& out)
{
    if (!id)
        return kInvalidArgument;
    const auto it = values.find(id);
    if (it == values.end())
        return kResultFalse;
    const T* value = std::get_if<T>(&it->second);
    if (!value)
        return kResultFalse;
    out = *value;
    return kResultOk;
}

} // namespace

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    if (!id)
        return kInvalidArgument;
    values_[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    return readValue(values_, id, value);
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    if (!id)
        return kInvalidArgument;
    values_[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    return readValue(values_, id, value);
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string)
        return kInvalidArgument;
    values_[id] = std::u16string(string);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    std::u16string text;
    const tresult result = readValue(values_, id, text);
    if (result != kResultOk)
        return result;
    if (!string)
        return kInvalidArgument;
    // As hosts do: the stored units with their terminator, cut to the buffer; a buffer that is
    // too small gets no terminator.
    const size_t bytes = std::min<size_t>((text.size() + 1) * sizeof(TChar), sizeInBytes);
    // "abc" needs 8 bytes with its terminator; a 6-byte buffer gets the three units alone.
    std::memcpy(string, text.c_str(), bytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (!id || (!data && sizeInBytes))
        return kInvalidArgument;
    const char* bytes = static_cast<const char*>(data);
    values_[id] = std::vector<char>(bytes, bytes + sizeInBytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    const auto it = values_.find(id);
    if (it == values_.end())
        return kResultFalse;
    const auto* bytes = std::get_if<std::vector<char>>(&it->second);
    if (!bytes)
        return kResultFalse;
    // Points into the map: good until this id is set again or the list goes. Setting other ids
    // does not move it.
    data = bytes->data();
    sizeInBytes = static_cast<uint32>(bytes->size());
    return kResultOk;
}

Message::Message() : attributes_(owned(new AttributeList)) {}

FIDString PLUGIN_API Message::getMessageID()
{
    return hasId_ ? id_.c_str() : nullptr;
}

void PLUGIN_API Message::setMessageID(FIDString id)
{
    hasId_ = id != nullptr;
    id_ = id ? id : "";
}

IAttributeList* PLUGIN_API Message::getAttributes()
{
    // Borrowed: no reference is added for the caller.
    return attributes_.get();
}

} // namespace qzhost
