#pragma once
// The GUI variable table: every GUI variable, created once at start-up from the generated list
// (an array's cells at their first use) and reached by its index in that list.
#include "gen/GuiVariables_gen.h"
#include "guivars/GuiVar.h"

namespace GuiVariables {

using gen::gui::ArrayId;
using gen::gui::Var;

// Creates and configures every entry; leaves by the exception when an allocation fails.
bool createBackendVariables();
// Deletes the plain variables (the page-private ones included); arrays, cells and readers stay.
void deleteBackendVariables();
// Forced: every variable notifies once. Otherwise only enumerations whose availability changed
// and arrays whose contents changed notify, each once.
void syncAllVariables(bool force);
void syncVariables();

// The plain variable of an entry, null before creation or when T is not its kind.
template <typename T>
Backend::Var<T>* variable(Var id);
Backend::Var<GuiType::Array>* array(ArrayId id);
// The cell (column, row) of an array as the bridge finds it; null when there is none. A cell is
// made at its first lookup; until then it is as a new cell: false, 0, an empty text or the raw
// value 0, without observers.
template <typename T>
Backend::Var<T>* cell(ArrayId id, unsigned column, unsigned row);
// The same straight from the table, without the bridge's search of the arrays: the backend
// handler copies whole arrays cell by cell on every record.
template <typename T>
Backend::Var<T>* cellAt(ArrayId id, unsigned column, unsigned row);
// Whether the cell was made: one that was not holds what a new one would.
bool cellMade(ArrayId id, unsigned column, unsigned row);

// The words and bytes the backend handler fills: an array's current row count, and the
// availability bits of an enumeration (by Var) or an array (by ArrayId).
uint32_t& counterWord(ArrayId id);
unsigned char* flagBytes(Var id);
unsigned char* flagBytes(ArrayId id);

// The enumeration type of the generated list by position, and the program's one ArrayType.
const Backend::Variable::EnumType<int, Backend::Variable::OpMode::Deployment>& enumType(unsigned index);
const Backend::Variable::Array::ArrayType& arrayType();

extern template Backend::Var<bool>* variable<bool>(Var);
extern template Backend::Var<int>* variable<int>(Var);
extern template Backend::Var<float>* variable<float>(Var);
extern template Backend::Var<const char*>* variable<const char*>(Var);
extern template Backend::Var<GuiType::CEnum<int>>* variable<GuiType::CEnum<int>>(Var);
extern template Backend::Var<bool>* cell<bool>(ArrayId, unsigned, unsigned);
extern template Backend::Var<int>* cell<int>(ArrayId, unsigned, unsigned);
extern template Backend::Var<float>* cell<float>(ArrayId, unsigned, unsigned);
extern template Backend::Var<const char*>* cell<const char*>(ArrayId, unsigned, unsigned);
extern template Backend::Var<GuiType::CEnum<int>>* cell<GuiType::CEnum<int>>(ArrayId, unsigned, unsigned);
extern template Backend::Var<bool>* cellAt<bool>(ArrayId, unsigned, unsigned);
extern template Backend::Var<int>* cellAt<int>(ArrayId, unsigned, unsigned);
extern template Backend::Var<float>* cellAt<float>(ArrayId, unsigned, unsigned);
extern template Backend::Var<const char*>* cellAt<const char*>(ArrayId, unsigned, unsigned);
extern template Backend::Var<GuiType::CEnum<int>>* cellAt<GuiType::CEnum<int>>(ArrayId, unsigned, unsigned);

} // namespace GuiVariables
