// The JSON of changed variables, built from the marked event ids. The blocks are not mapped
// here, so values read "n/a"; the shape of the text is what counts.

#include "RequestHandler.h"
#include "introspection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>

namespace {

struct Place {
    int memory;
    int variable;
};

std::optional<Place> placeOf(uint32_t id)
{
    Place place {};
    if (!Introspection::findVariableById(int(id), place.memory, place.variable))
        return std::nullopt;
    if (Introspection::getVariableType(unsigned(place.memory), unsigned(place.variable)) == CompositeType)
        return std::nullopt; // a record's text needs its block
    return place;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string answerOf(std::bitset<Notify::idCount>& changed)
{
    return "{\r\n\"id\": 1,\r\n" + RequestHandler::takeUpdateText(changed);
}

TEST(UpdateText, EachMemoryIsOneMemberWhateverTheOrderOfIds)
{
    // Three variable ids in a row whose memories go A, B, A.
    std::optional<uint32_t> first;
    for (uint32_t id = 6; id + 2 < Notify::idCount && !first; ++id) {
        const auto a = placeOf(id), b = placeOf(id + 1), c = placeOf(id + 2);
        if (a && b && c && a->memory == c->memory && a->memory != b->memory)
            first = id;
    }
    ASSERT_TRUE(first) << "the schema has no interleaved ids";
    std::bitset<Notify::idCount> changed;
    for (uint32_t id = *first; id < *first + 3; ++id)
        changed.set(id);
    const std::string text = answerOf(changed);
    EXPECT_TRUE(changed.none());

    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["errors"], nlohmann::json::array());
    const Place a = *placeOf(*first), b = *placeOf(*first + 1), c = *placeOf(*first + 2);
    const std::string memoryA = Introspection::getMemoryName(unsigned(a.memory));
    const std::string memoryB = Introspection::getMemoryName(unsigned(b.memory));
    EXPECT_EQ(occurrences(text, "\"" + memoryA + "\" : {"), 1u) << text;
    EXPECT_EQ(json["variables"].size(), 2u);
    for (const Place& p : { a, b, c }) {
        const std::string memory = Introspection::getMemoryName(unsigned(p.memory));
        EXPECT_TRUE(json["variables"][memory].contains(
            Introspection::getVariableName(unsigned(p.memory), unsigned(p.variable))))
            << text;
    }
}

TEST(UpdateText, IdsOfNoVariableLeaveAnEmptyObject)
{
    std::bitset<Notify::idCount> changed;
    changed.set(0);
    changed.set(5);
    const auto json = nlohmann::json::parse(answerOf(changed));
    EXPECT_EQ(json["variables"], nlohmann::json::object());
    EXPECT_TRUE(changed.none());
}

TEST(VariableJson, AValueThatFailsIsAnErrorObjectInItsPlace)
{
    // A variable beyond the memory's list: nothing of it can be read.
    std::stringstream out;
    out << "{\"x\": [";
    RequestHandler::writeValueJson(0, Introspection::getVariableCount(0) + 5, out, 0);
    out << "]}";
    const auto json = nlohmann::json::parse(out.str());
    ASSERT_TRUE(json["x"][0].contains("ERROR")) << out.str();
    EXPECT_TRUE(json["x"][0]["ERROR"].get<std::string>().ends_with("Index exceeds limit")) << out.str();
}

} // namespace
