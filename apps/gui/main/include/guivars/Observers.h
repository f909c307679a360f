#pragma once
// The observer tables of the GUI variables: one constant table per observed variable, its page
// observers first and its own callback observer last, handed to the variable's Subject once
// the page modules are set up.
#include "guivars/GuiVariableTable.h"
#include "widget-engine/Object.h"

#include <cstdint>

namespace Engine {

// Calls a plain function when its subject changes; without one it does nothing.
class CallbackObserver : public Observer {
public:
    explicit CallbackObserver(void (*function)() = nullptr)
        : function(function)
    {
    }
    void update() override
    {
        if (function)
            function();
    }

    void (*function)();
};

} // namespace Engine

namespace GuiVariables {

// Which variable a table belongs to: a plain entry (Var), an array (ArrayId) or one cell of
// an array.
struct ObservedVariable {
    enum class Kind : uint8_t { Plain, Array, Cell };
    Kind kind;
    uint16_t index;
    uint16_t column;
    uint16_t row;
    Engine::Observer* const* table;
    uint32_t count;
};

// The program's tables in attach order, and its callback observers: element i closes table i.
struct ObserverTables {
    const ObservedVariable* tables;
    unsigned count;
    const Engine::CallbackObserver* callbacks;
    unsigned callbackCount;
};
const ObserverTables& programObserverTables();

// The Subject that notifies for v, null when its variable does not exist (yet).
Backend::Variable::Subject* subjectOf(const ObservedVariable& v);
// The entry's name as the attach order compares it: a cell answers its array's name.
const char* nameOf(const ObservedVariable& v);

// Hands every table to its variable in the given order, then switches the trace's categories
// to TRACE_INFO_VARIABLE's address (none: every category off until the shell points them at
// shared memory). Runs only after createBackendVariables succeeded.
void attachVariableObservers(const ObservedVariable* tables, unsigned count);
// The same over the program's tables.
void attachVariableObservers();

} // namespace GuiVariables
