// Attaching stores a pointer and a count per variable: the tables are constant data that
// outlive every variable, so nothing is copied or allocated.
#include "guivars/Observers.h"

#include "widget-engine/Trace.h"

namespace GuiVariables {
namespace {

using gen::gui::Kind;

// The conversion to the common base gives variables of every value type one return type, and a
// null variable stays null.
template <typename T>
Backend::Variable::Subject* subject(Backend::Var<T>* v)
{
    return v;
}

// The accessors are templates on the value type, so the kind known at run time has to choose the
// instantiation here. A kind outside the five yields null.
Backend::Variable::Subject* plainSubject(Kind kind, Var id)
{
    switch (kind) {
    case Kind::Flag:
        return subject(variable<bool>(id));
    case Kind::Int:
        return subject(variable<int>(id));
    case Kind::Float:
        return subject(variable<float>(id));
    case Kind::String:
        return subject(variable<const char*>(id));
    case Kind::Enum:
        return subject(variable<GuiType::CEnum<int>>(id));
    }
    return nullptr;
}

Backend::Variable::Subject* cellSubject(Kind kind, ArrayId id, unsigned column, unsigned row)
{
    switch (kind) {
    case Kind::Flag:
        return subject(cell<bool>(id, column, row));
    case Kind::Int:
        return subject(cell<int>(id, column, row));
    case Kind::Float:
        return subject(cell<float>(id, column, row));
    case Kind::String:
        return subject(cell<const char*>(id, column, row));
    case Kind::Enum:
        return subject(cell<GuiType::CEnum<int>>(id, column, row));
    }
    return nullptr;
}

} // namespace

// A plain entry or a cell needs its kind from the generated tables, so its index is checked before
// that read: an index equal to plainCount already gives null. An array is its own subject and
// needs no kind.
Backend::Variable::Subject* subjectOf(const ObservedVariable& v)
{
    switch (v.kind) {
    case ObservedVariable::Kind::Plain:
        if (v.index >= gen::gui::plainCount)
            return nullptr;
        return plainSubject(gen::gui::plainEntries[v.index].kind, Var(v.index));
    case ObservedVariable::Kind::Array:
        return array(ArrayId(v.index));
    case ObservedVariable::Kind::Cell:
        // The order of the two tests matters: the column count is read from the array's entry,
        // which exists only once the index has passed.
        if (v.index >= gen::gui::arrayCount || v.column >= gen::gui::arrays[v.index].columns)
            return nullptr;
        return cellSubject(gen::gui::arrays[v.index].cells[v.column].kind, ArrayId(v.index), v.column, v.row);
    }
    return nullptr;
}

// A cell gets the name of its whole array, without column or row. An index outside its table gives
// an empty text, not null.
const char* nameOf(const ObservedVariable& v)
{
    if (v.kind == ObservedVariable::Kind::Plain)
        return v.index < gen::gui::plainCount ? gen::gui::plainEntries[v.index].name : "";
    return v.index < gen::gui::arrayCount ? gen::gui::arrays[v.index].name : "";
}

void attachVariableObservers(const ObservedVariable* tables, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        // Only a variable that was not created has no Subject; its table waits for the next run.
        if (Backend::Variable::Subject* s = subjectOf(tables[i]))
            s->attach(tables[i].table, tables[i].count);
    }
    // This runs even when count is 0. A negative traceInfoArray stands for no such array, and the
    // trace is then given null; otherwise it gets the variable's own address.
    Backend::Var<GuiType::Array>* trace = gen::gui::traceInfoArray < 0 ? nullptr : array(ArrayId(gen::gui::traceInfoArray));
    Engine::Trace::instance().setCategories(trace ? reinterpret_cast<const volatile uint32_t*>(trace->address())
                                                  : nullptr);
}

void attachVariableObservers()
{
    const ObserverTables& program = programObserverTables();
    attachVariableObservers(program.tables, program.count);
}

} // namespace GuiVariables
