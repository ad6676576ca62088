/*
 * Flattens a meter snapshot into one JSON object with short keys. The waveform slices go out as
 * parallel arrays, one per field, so index i in each of them belongs to the same slice. In the
 * band, spectrum and hit levels, a value that is not finite is swapped for a fixed number on the
 * way.
 */
#include "editor/meters_json.h"

#include <cmath>
#include <cstddef>

namespace VarnossQZ {

namespace {

using json = nlohmann::json;

// JSON has no NaN or infinity, and the library would write null for them; a replacement keeps the
// entry a number.
float finiteOr(float value, float replacement)
{
    return std::isfinite(value) ? value : replacement;
}

// An array of n values built in place, without growing.
template <typename Get>
json arrayOf(std::size_t n, Get get)
{
    json array = json::array();
    // The json type itself has no reserve, so the room is set aside on the array type beneath it.
    json::array_t& items = array.get_ref<json::array_t&>();
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        items.emplace_back(get(i));
    return array;
}

json floats(const std::vector<float>& values)
{
    return arrayOf(values.size(), [&](std::size_t i) { return double(values[i]); });
}

json hitObject(const HitWindow& hit)
{
    json object = json::object();
    object["id"] = hit.id;
    object["pre"] = hit.pre;
    object["pointMs"] = double(hit.pointMs);
    object["onsetDb"] = double(finiteOr(hit.onsetDb, -200.0f));
    object["thrDb"] = double(finiteOr(hit.thrDb, -80.0f));
    object["inMin"] = floats(hit.inMin);
    object["inMax"] = floats(hit.inMax);
    object["outMin"] = floats(hit.outMin);
    object["outMax"] = floats(hit.outMax);
    object["gain"] = floats(hit.gain);
    object["flags"] = arrayOf(hit.flags.size(), [&](std::size_t i) { return unsigned(hit.flags[i]); });
    return object;
}

} // namespace

json metersObject(const MeterSnapshot& s)
{
    const std::vector<WaveformSlice>& slices = s.slices;
    const std::size_t n = slices.size();
    json object = json::object();
    object["fresh"] = s.fresh;
    object["in"] = json::array({double(s.in[0]), double(s.in[1])});
    object["out"] = json::array({double(s.out[0]), double(s.out[1])});
    object["boost"] = double(s.boost);
    object["cut"] = double(s.cut);
    object["clip"] = double(s.clip);
    object["det"] = double(s.det);
    object["flags"] = s.flags;
    object["hits"] = s.hits;
    object["lat"] = s.lat;
    object["sliceSec"] = double(s.sliceSec);
    object["fs"] = double(s.fs);
    object["si"] = arrayOf(n, [&](std::size_t i) { return double(slices[i].inputDb); });
    object["so"] = arrayOf(n, [&](std::size_t i) { return double(slices[i].outputDb); });
    object["sgx"] = arrayOf(n, [&](std::size_t i) { return double(slices[i].gainMaxDb); });
    object["sgn"] = arrayOf(n, [&](std::size_t i) { return double(slices[i].gainMinDb); });
    object["sf"] = arrayOf(n, [&](std::size_t i) { return unsigned(slices[i].flags); });
    // Four entries go out per band array whatever bands holds. A non-finite boost or cut becomes
    // 0, while the spectrum entries below fall back to -200.
    object["mb"] = {
        {"bands", s.bands},
        {"boost", arrayOf(4, [&](std::size_t i) { return double(finiteOr(s.bandBoost[i], 0.0f)); })},
        {"cut", arrayOf(4, [&](std::size_t i) { return double(finiteOr(s.bandCut[i], 0.0f)); })},
    };
    object["spec"] = {
        {"t", arrayOf(32, [&](std::size_t i) { return double(finiteOr(s.specTransient[i], -200.0f)); })},
        {"s", arrayOf(32, [&](std::size_t i) { return double(finiteOr(s.specTonal[i], -200.0f)); })},
    };
    // An id of 0 means there is no hit. The key is then absent, not null, so a reader has to test
    // for it.
    if (s.hit.id != 0)
        object["hit"] = hitObject(s.hit);
    return object;
}

} // namespace VarnossQZ
