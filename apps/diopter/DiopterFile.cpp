/*
 * Turns the JSON text of a diopter model into a DiopterFile, or throws before the caller gets any
 * of it. readDiopterFile fetches the text within a size limit and parseDiopterFile checks it
 * member by member, so Diopter::loadFile can publish the result without checking again.
 */
#include "DiopterFile.h"

#include "AtomicFile.h"

#include "gen/Paths.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace {

// Booleans count as numbers throughout: true reads as 1 and false as 0.
bool isNumber(const json& value)
{
    return value.is_number() || value.is_boolean();
}

// Integers, unsigned integers, floating-point numbers and booleans, as a float.
float number(const json& value, const char* member)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        throw std::runtime_error(std::string("\"") + member + "\" is not a number");
    // Beyond the float's range the value is infinite, as the conversion gives on the device.
    const double number = value.get<double>();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Converting a double outside the float range is undefined in C++, so it is caught first: 1e39
    // becomes infinity and -1e39 minus infinity.
    if (std::fabs(number) > double(std::numeric_limits<float>::max()))
        return number > 0 ? infinity : -infinity;
    return float(number);
}

float required(const json& root, const char* member)
{
    const auto found = root.find(member);
    if (found == root.end())
        throw std::runtime_error(std::string("\"") + member + "\" is missing");
    return number(*found, member);
}

std::vector<float> curveValues(const json& root)
{
    // A missing or null "data" gives an empty curve, and a single number gives a curve of one
    // value.
    std::vector<float> values;
    const auto data = root.find("data");
    if (data == root.end() || data->is_null())
        return values;
    if (isNumber(*data)) {
        values.push_back(number(*data, "data"));
    } else if (data->is_array() || data->is_object()) {
        // An object's members come in the order of their keys.
        if (data->size() > DiopterFile::curveCapacity)
            throw std::runtime_error("\"data\" holds " + std::to_string(data->size()) + " values, at most "
                                     + std::to_string(DiopterFile::curveCapacity) + " fit");
        // Keys are ordered as text, so in an object the value under "10" comes before the one
        // under "2".
        for (const json& value : *data)
            values.push_back(number(value, "data"));
    } else {
        throw std::runtime_error("\"data\" is neither a number nor a list of numbers");
    }
    return values;
}

} // namespace

DiopterFile parseDiopterFile(const std::string& text)
{
    // Standard JSON only: no comments, nothing after the root value.
    json root = json::parse(text);
    // A null root is treated as an empty object and then fails on the missing "multiplier".
    if (root.is_null())
        root = json::object();
    if (!root.is_object())
        throw std::runtime_error("the root is no object");

    DiopterFile file;
    file.multiplier = required(root, "multiplier");
    // The model and the shim are optional: if absent or of another type, they keep their defaults,
    // an empty name and 0.
    if (const auto model = root.find("model"); model != root.end() && model->is_string())
        file.model = model->get<std::string>();
    if (const auto shim = root.find("shim"); shim != root.end() && isNumber(*shim))
        file.shim = number(*shim, "shim");
    file.curveIrisStart = required(root, "data-start");
    file.curve = curveValues(root);
    return file;
}

DiopterFile readDiopterFile(const std::string& path)
{
    std::string text;
    // The error is an errno value, which strerror turns into the message.
    if (const int error = readRegularFile(path, gen::paths::diopterExtensionMaxBytes, text); error != 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    return parseDiopterFile(text);
}
