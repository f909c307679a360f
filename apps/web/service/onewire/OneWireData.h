#pragma once

// modemdata.cgi and premarkeddata.cgi, the service-mode routes that hand accessory data to
// the 1-Wire side: each answers and ends its request itself, with the result object of the
// web interface ({"result": 1 } or {"result": 0, "error": "..." }).

#include <ctime>
#include <nlohmann/json_fwd.hpp>
#include <string>

class Request;

namespace gen {
class BlockSet;
}

namespace onewire {

// Records the connected modem type from "devType" in the service-mode variables of the
// program's blocks.
void handleModemData(Request& request, const gen::BlockSet& blocks);
// Writes a premarked ring: "ringType" and its value member become three lines for w1-util.
void handlePremarkedData(Request& request, const gen::BlockSet& blocks);

// The parts of the routes that do not need a request.

// Appends the string member and a line feed to target; raises "Key: '<member>' is missing"
// when the value is no object or lacks the member, and lets the JSON library's type error
// through when the member is no string.
void appendJsonLine(const nlohmann::json& value, const std::string& member, std::string& target);

// The sign date of a ring: 100 times (year - 2000) plus the week of the year, weeks starting
// on Sunday with week 0 before the first Sunday.
int signDate(const std::tm& localTime);

// The tool's input for a premarked ring body at that local time: the sign date, the ring
// type's digit and the value, one line each, and the empty line that ends the input.
std::string premarkedToolInput(const nlohmann::json& body, const std::tm& localTime);

} // namespace onewire
