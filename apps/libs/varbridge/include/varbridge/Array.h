#pragma once

// A table whose rows come from shared memory. Every cell is an ordinary variable of the program,
// found through the program's ArrayType; the array adds the shape, the current row count,
// per-row property bits, change detection over the whole table and one Subject for the lists
// that show it.

#include "varbridge/Availability.h"

#include "widget-engine/Variables.h"

namespace GuiType {
template <typename T>
struct CEnum;
struct Array;
} // namespace GuiType

namespace Backend {

// The program's variable classes. Each Var<T> derives from exactly one library class (Flag<bool>,
// Scalar<T>, String<const char*>, Enum<T>) and adds no fields, so that class is its primary base
// at offset 0 and the library can reach it from a Var<T>* it never sees defined.
template <typename T>
class Var;

namespace Variable {

class VARBRIDGE_API Array : public Engine::ArrayVariable, public Subject, public NameProvider, public Engine::ValueProviderBase {
public:
    // Offset of a 32-bit word inside a row and its mask; in the ValueMask holder the mask field
    // is the expected value.
    struct AvailableColumnConfig {
        uint32_t offset;
        uint32_t mask;
    };

    struct Config {
        // Reported when no row counter gives a count.
        uint32_t rowCount;
    };

    // Cell lookups of the program, one per element type; null when there is no such cell.
    struct ArrayType {
        Var<bool>* (*boolCell)(const Array* array, unsigned int column, unsigned int row);
        Var<int>* (*intCell)(const Array* array, unsigned int column, unsigned int row);
        Var<long long>* (*longLongCell)(const Array* array, unsigned int column, unsigned int row);
        Var<GuiType::CEnum<int>>* (*intEnumCell)(const Array* array, unsigned int column, unsigned int row);
        Var<GuiType::CEnum<float>>* (*floatEnumCell)(const Array* array, unsigned int column, unsigned int row);
        Var<float>* (*floatCell)(const Array* array, unsigned int column, unsigned int row);
        Var<double>* (*doubleCell)(const Array* array, unsigned int column, unsigned int row);
        Var<const char*>* (*stringCell)(const Array* array, unsigned int column, unsigned int row);
    };

    class VARBRIDGE_API Cache {
    public:
        Cache();
        void enable(unsigned char volatile* buffer);
        // True when either side is missing.
        bool isSync(const unsigned char* data, unsigned int length) const;
        void sync(const unsigned char* data, unsigned int length);

    private:
        unsigned char volatile* m_buffer { nullptr };
    };

    static constexpr unsigned int kinds = 3;

    class VARBRIDGE_API Availability {
    public:
        class VARBRIDGE_API ColumnConfigHolder {
        public:
            ColumnConfigHolder();
            const AvailableColumnConfig* configs[kinds];
        };

        // kind 0..2; type 0 or 1 (ValueMask has no bit slots).
        void configAvailableVariables(const IReadAccess<unsigned char*>* provider, unsigned int kind,
                                      AvailableFlag::FlagType type);
        void configAvailableVariableCaches(unsigned char* data, unsigned char* cache, unsigned int kind,
                                           AvailableFlag::FlagType type);
        void configAvailableColumns(const AvailableColumnConfig* config, unsigned int kind, AvailableFlag::FlagType type);

    private:
        friend class Array;
        ReadAttributeType<unsigned char*>* slot(unsigned int kind, AvailableFlag::FlagType type);

        ReadAttributeTypeArray<ReadAttributeType<unsigned char*>, kinds> m_slots[2];
        ColumnConfigHolder m_valueMask;
        ColumnConfigHolder m_setIsAvailable;
        ColumnConfigHolder m_setIsUnavailable;
    };

    Array(unsigned int columns, unsigned int rows, const ArrayType& type);
    ~Array() override;

    const char* name() const override;
    // Where row 0 lies and how wide a row is; the library knows neither (null and 0), a derived
    // class that does overrides both.
    uint8_t* address() const override;
    unsigned width() const override;
    // The row counter's value while it is below the row dimension, else the config's count,
    // else the row dimension.
    unsigned rowSize() const override;
    unsigned columnSize() const override;
    int properties(unsigned row) const override;
    // Each kind's bytes or columns looked at once for all the rows.
    void rowProperties(unsigned count, int* out) const override;
    Engine::ScalarVariable<int>* getIntVariable(unsigned column, unsigned row) const override;
    Engine::ScalarVariable<float>* getFloatVariable(unsigned column, unsigned row) const override;
    Engine::StringVariable* getStringVariable(unsigned column, unsigned row) const override;

    unsigned int rowDimension() const;
    bool isLocal() const;
    // The program's cell of (column, row) for element type T; null outside the shape.
    template <typename T>
    Var<T>* getVariable(unsigned int column, unsigned int row) const;

    bool getAvailableFlag(unsigned int kind, int row, bool& out) const;

    void configArray(const Config* config);
    // The buffer must hold rowDimension() * width() bytes.
    void configCache(unsigned char volatile* buffer);
    void configDirtyCounter(IReadAccess<int>* counter);
    void configCounter(const IReadAccess<unsigned int>* counter);
    bool isCounter() const;
    Availability& availability() { return m_availability; }

    // Takes copies of the dirty counter, the table bytes, the row counter and the availability
    // bytes; notifies only when forced.
    bool syncData(bool force);
    // False when any of those copies differs from the current state.
    bool isSync() const;
    void notifyObserver();

private:
    // The bytes the cache compares: the valid rows, never more than the buffer holds.
    unsigned int cachedLength() const;
    bool columnTest(const AvailableColumnConfig* column, const AvailableColumnConfig* expected, unsigned int row) const;

    uint32_t m_columns;
    uint32_t m_rows;
    Availability m_availability;
    IReadAccess<int>* m_dirtyCounter { nullptr };
    int m_lastDirty { 0 };
    Cache m_cache;
    const Config* m_config { nullptr };
    const ArrayType* m_type;
    ReadAttributeType<unsigned int> m_rowCounter;
};

} // namespace Variable
} // namespace Backend
