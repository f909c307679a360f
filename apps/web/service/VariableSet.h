#pragma once

// set.cgi: one variable set from a small JSON document naming its block, the variable and
// the value (for a record, the field and its value; "Index" chooses the element).

#include <sstream>
#include <string>

// Sets the variable the body names; false with the reason (possibly empty) in errors.
bool setVariableFromJson(const std::string& body, std::stringstream& errors);
