#pragma once

// A diopter model file (".dpt"): one JSON object naming a rear diopter model, its multiplier,
// the shim thickness its curve was measured with and the curve itself.

#include <string>
#include <vector>

struct DiopterFile {
    static constexpr size_t curveCapacity = 100;

    float multiplier { 1.0f };
    std::string model;
    float shim { 0.0f };
    float curveIrisStart { 0.0f };
    std::vector<float> curve;
};

// Reads and checks the whole file; throws std::runtime_error (the JSON library's errors
// included) when it cannot be read (no regular file, or larger than a diopter file can be),
// is no JSON object, lacks "multiplier" or "data-start",
// has a value of the wrong type or more curve values than the curve holds.
DiopterFile readDiopterFile(const std::string& path);
// The same for a document already in memory.
DiopterFile parseDiopterFile(const std::string& text);
