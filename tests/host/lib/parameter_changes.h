#pragma once
// The parameter changes of one processing block, in both directions. Storage is reserved up front
// so that a plug-in writing its output changes inside process never makes the host allocate.

#include "host_object.h"

#include "sdk/vst3/iparameterchanges.h"

#include <optional>
#include <vector>

namespace qzhost {

using namespace Steinberg::Vst;

class ParamValueQueue : public HostObject<IParamValueQueue> {
public:
    explicit ParamValueQueue(int32 capacity);

    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return int32(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Keeps the points ordered by offset; a point at an offset already present replaces it.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    void reset(ParamID id);

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id_ = kNoParamId;
    int32 capacity_;
    std::vector<Point> points_;
};

class ParameterChanges : public HostObject<IParameterChanges> {
public:
    explicit ParameterChanges(int32 maxParameters = 256, int32 maxPoints = 64);

    int32 PLUGIN_API getParameterCount() override { return used_; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    // The queue of `id`, made when it is not there yet; null when the block is full.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    // Host side: adds one point for `id`.
    bool add(ParamID id, ParamValue value, int32 sampleOffset = 0);
    void clear() { used_ = 0; }

    // The last point of `id` in this block, if it has one.
    std::optional<ParamValue> lastValue(ParamID id) const;
    // Every point of `id`, in order.
    struct Point {
        int32 offset;
        ParamValue value;
    };
    std::vector<Point> points(ParamID id) const;

private:
    int32 used_ = 0;
    std::vector<IPtr<ParamValueQueue>> queues_;
};

} // namespace qzhost
