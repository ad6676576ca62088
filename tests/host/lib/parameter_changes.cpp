/*
 * Holds one block's parameter changes in a fixed pool of queues, one queue per parameter id in
 * use, each with its points sorted by sample offset. addParameterData finds or claims a queue,
 * addPoint fills it, and points and lastValue read it back. The used_ count marks which queues
 * belong to the current block, so clearing costs nothing and the queue objects live on for the
 * next block.
 */
#include "parameter_changes.h"

namespace qzhost {

ParamValueQueue::ParamValueQueue(int32 capacity) : capacity_(capacity)
{
    // addPoint refuses to grow past this capacity, so an insert never reallocates.
    points_.reserve(size_t(capacity));
}

void ParamValueQueue::reset(ParamID id)
{
    id_ = id;
    points_.clear();
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= int32(points_.size()))
        return kInvalidArgument;
    sampleOffset = points_[size_t(index)].offset;
    value = points_[size_t(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    size_t at = 0;
    while (at < points_.size() && points_[at].offset < sampleOffset)
        ++at;
    // With points at 0 and 64, offset 32 goes in at index 1, while offset 64 overwrites the second
    // point. Overwriting comes before the capacity check, so it still works in a full queue.
    if (at < points_.size() && points_[at].offset == sampleOffset) {
        points_[at].value = value;
        index = int32(at);
        return kResultOk;
    }
    if (int32(points_.size()) >= capacity_)
        return kOutOfMemory;
    points_.insert(points_.begin() + std::ptrdiff_t(at), Point{sampleOffset, value});
    index = int32(at);
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 maxParameters, int32 maxPoints)
{
    queues_.reserve(size_t(maxParameters));
    // Every queue exists from the start; adding a parameter only raises used_.
    for (int32 i = 0; i < maxParameters; ++i)
        queues_.push_back(owned(new ParamValueQueue(maxPoints)));
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= used_)
        return nullptr;
    return queues_[size_t(index)].get();
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32 i = 0; i < used_; ++i) {
        if (queues_[size_t(i)]->getParameterId() == id) {
            index = i;
            return queues_[size_t(i)].get();
        }
    }
    if (used_ >= int32(queues_.size()))
        return nullptr;
    index = used_;
    // The queue may still hold points from an earlier block, since clear() leaves them in place.
    queues_[size_t(used_)]->reset(id);
    return queues_[size_t(used_++)].get();
}

bool ParameterChanges::add(ParamID id, ParamValue value, int32 sampleOffset)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    return queue && queue->addPoint(sampleOffset, value, index) == kResultOk;
}

std::optional<ParamValue> ParameterChanges::lastValue(ParamID id) const
{
    // Points are ordered by offset, so the last one is the latest in the block, not the latest
    // added.
    const auto all = points(id);
    if (all.empty())
        return std::nullopt;
    return all.back().value;
}

std::vector<ParameterChanges::Point> ParameterChanges::points(ParamID id) const
{
    std::vector<Point> result;
    for (int32 i = 0; i < used_; ++i) {
        ParamValueQueue& queue = *queues_[size_t(i)];
        if (queue.getParameterId() != id)
            continue;
        for (int32 p = 0; p < queue.getPointCount(); ++p) {
            Point point{};
            queue.getPoint(p, point.offset, point.value);
            result.push_back(point);
        }
    }
    return result;
}

} // namespace qzhost
