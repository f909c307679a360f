#pragma once

// The JSON text of one element of a record variable, assembled as plain text with fixed
// spacing (clients compare it byte for byte), not through the JSON library:
//   {"Name": <field form>,"Next": <field form>}
// texts as {"value":"..", "type": "string" }, flags as Introspection::boolToJson, ints and
// floats as Introspection::describeVariableJson with the model's limits, enumerations as
// IntrospectionEnum::enumToJson, and a nested array as [<entry>,<entry>,...].

#include "schema.h"

#include "gen/Records.h"

#include <string>

namespace IntrospectionGen {

// Element `index` of the records at `base`, each record.size bytes. The index is not
// checked: the caller passes one below the variable's element count.
std::string writeRecordJson(const gen::RecordInfo& record, const void* base, unsigned index);

// The generated to-text functions by the model's positions, for the fields that hold an
// enumeration (enumTable order) or nested records (recordTable order).
extern const ToTextFunction enumTextFunctions[];
extern const ToTextFunction recordJsonFunctions[];

} // namespace IntrospectionGen
