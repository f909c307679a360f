#pragma once

// Small records of typed, named fields kept in place inside a memory-mapped region of a
// device file (a window of the eMMC, a register through /dev/mem). The fields lie back to
// back, bit by bit, in the order they were added; each kind knows its size and its text form.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace PersistentInfo {

enum Flags : uint32_t {
    Private = 1u << 0, // changed only by writes that allow private fields
    Hidden = 1u << 1,  // left out of print and printNames
};

enum Kind : int { StringKind = 0, IntKind = 1, BitsKind = 3 };

// data: the page-aligned start of the mapping; bitOffset: the field's position counted from there.
class Base {
public:
    Base(std::string name, uint32_t flags)
        : m_name(std::move(name))
        , m_flags(flags)
    {
    }
    virtual ~Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    virtual unsigned bitSize() const = 0;
    virtual void toString(const uint8_t* data, unsigned bitOffset, std::string& out) const = 0;
    virtual bool fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const = 0;
    virtual int kind() const { return StringKind; }

    const std::string& name() const { return m_name; }
    uint32_t flags() const { return m_flags; }
    bool isPrivate() const { return m_flags & Private; }
    bool isHidden() const { return m_flags & Hidden; }

private:
    std::string m_name;
    uint32_t m_flags;
};

// An unsigned 32-bit number at the next byte boundary, in the processor's byte order.
class Int final : public Base {
public:
    explicit Int(std::string name, uint32_t flags = 0)
        : Base(std::move(name), flags)
    {
    }
    unsigned bitSize() const override { return 32; }
    void toString(const uint8_t* data, unsigned bitOffset, std::string& out) const override;
    bool fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const override;
    int kind() const override { return IntKind; }

    void get(const uint8_t* data, unsigned bitOffset, uint32_t& value) const;
    bool set(uint8_t* data, unsigned bitOffset, uint32_t value) const;
};

// NUL-terminated text in a fixed number of bytes; bytes behind the NUL keep what they held.
class String final : public Base {
public:
    String(std::string name, unsigned size, uint32_t flags = 0)
        : Base(std::move(name), flags)
        , m_size(size)
    {
    }
    unsigned bitSize() const override { return m_size * 8; }
    void toString(const uint8_t* data, unsigned bitOffset, std::string& out) const override;
    bool fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const override;

    unsigned size() const { return m_size; }

private:
    unsigned m_size;
};

// An unsigned bit field inside one 32-bit word, packed from the word's top bit downwards.
class Bits final : public Base {
public:
    Bits(std::string name, unsigned width, uint32_t flags = 0)
        : Base(std::move(name), flags)
        , m_width(width)
    {
    }
    unsigned bitSize() const override { return m_width; }
    void toString(const uint8_t* data, unsigned bitOffset, std::string& out) const override;
    bool fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const override;
    int kind() const override { return BitsKind; }

    void get(const uint8_t* words, unsigned bitOffset, uint32_t& value) const;
    bool set(uint8_t* words, unsigned bitOffset, uint32_t value) const;
    // Byte offset of the field's word from the mapping start, with the field's mask and shift.
    unsigned locate(unsigned bitOffset, uint32_t& mask, unsigned& shift) const;

private:
    unsigned m_width;
};

// Text to number as std::stoul with base 10 does on the 32-bit device, on every architecture:
// leading blanks and a sign are accepted (minus wraps modulo 2^32), parsing stops at the first
// non-digit; no digits throw std::invalid_argument, more than 32 bits std::out_of_range.
uint32_t parseNumber(const std::string& text);

// One mapped region of a device file and the ordered fields inside it.
class Storage {
public:
    // Opens and maps the region at once; throws when either fails (or, for a regular file
    // standing in for the device, when the file ends before the region does).
    Storage(std::string path, uint32_t offset, uint32_t length);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    struct Located {
        const Base* field { nullptr };
        unsigned bitOffset { 0 };
    };

    // Fields are added once, in layout order, right after construction.
    void addField(std::unique_ptr<Base> field);
    Located find(std::string_view name) const;

    bool getInt(std::string_view name, uint32_t& value) const;
    bool setInt(std::string_view name, uint32_t value, bool allowPrivate);
    bool getString(std::string_view name, std::string& out) const;
    bool setFromString(std::string_view name, const std::string& text, bool allowPrivate);

    unsigned size() const;
    void clear();
    void zeroFill(uint32_t from, uint32_t to);
    // CRC-32/MPEG-2 over the region's bytes 12 .. length - 1 (the first 12 are the header).
    uint32_t checksum(uint32_t length) const;

    void print() const;
    void printNames(std::ostream& out) const;

    const std::string& path() const { return m_path; }
    uint32_t length() const { return m_length; }
    int descriptor() const { return m_fd; }
    // The first byte of the region.
    uint8_t* data() const { return m_address + m_subPageOffset; }

private:
    void open();
    unsigned bitCount() const;
    void requireWritable(const Base& field, bool allowPrivate) const;

    std::string m_path;
    uint32_t m_offset;
    uint32_t m_length;
    int m_fd { -1 };
    uint8_t* m_address { nullptr };
    uint32_t m_subPageOffset { 0 };
    uint32_t m_mappingLength { 0 };
    std::vector<std::unique_ptr<Base>> m_fields;
};

// An advisory lock on a storage's file for the span of one read or one write with its
// checksum; other processes that lock the same file wait meanwhile. Never held across a wait
// of the event loop.
class StorageLock {
public:
    enum class Mode { Shared, Exclusive };
    StorageLock(const Storage& storage, Mode mode);
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

private:
    int m_fd;
};

} // namespace PersistentInfo
