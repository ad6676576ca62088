#pragma once
// The preset last loaded or saved: its name as the page gave it and the normalized value of
// each parameter the file held. Later parameter changes do not touch it.

#include <cstdint>
#include <map>
#include <string>

namespace VarnossQZ {

struct CurrentPreset {
    std::string name;                        // UTF-8; empty when no preset is current
    std::map<std::uint32_t, double> values;  // by parameter id, ascending

    bool empty() const { return name.empty(); }
    void clear()
    {
        name.clear();
        values.clear();
    }
};

} // namespace VarnossQZ
