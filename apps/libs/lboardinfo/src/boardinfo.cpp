/*
 * Keeps named board settings in two storages: a block on the eMMC device and a flag word in
 * physical memory. load() must run first, as it adds the fields that the getters and setters look
 * up by name, and then checks the block's length and checksum. Public methods that touch the
 * stored values take a lock on the block, which serves for the flag word too. Each successful
 * change ends by storing a fresh checksum, worked out over the length recorded in the block
 * itself.
 */
#include "boardinfo.h"

#include "Host.h"
#include "Log.h"

#include <memory>
#include <ostream>
#include <sstream>

using PersistentInfo::Bits;
using PersistentInfo::Int;
using PersistentInfo::Private;
using PersistentInfo::Hidden;
using PersistentInfo::StorageLock;
using PersistentInfo::String;

namespace {

constexpr uint32_t flagWordAddress = 0x020CC068;
constexpr uint32_t flagWordLength = 4;
constexpr uint32_t blockOffset = 0x100000;
constexpr uint32_t blockLength = 0x10000;

constexpr unsigned textSize = 30;
constexpr unsigned linearizationSize = 180;

constexpr std::string_view numberFields[] = {
    "knob_position_min", "knob_position_max", "slider_position_min", "slider_position_max",
    "zoom_zero_pos_x", "zoom_zero_pos_y", "bemf_gain", "cal_comp", "cal_bemf",
};

} // namespace

BoardInfo::BoardInfo()
    : m_flags(host::path("/dev/mem"), flagWordAddress, flagWordLength)
    , m_block(host::path("/dev/mmcblk1"), blockOffset, blockLength)
{
}

void BoardInfo::load()
{
    // Fields are added only to an empty layout, so that a second load() checks the record again
    // without adding them twice.
    if (m_block.size() == 0) {
        m_block.addField(std::make_unique<Int>("version", Private));
        m_block.addField(std::make_unique<Int>("length", Private));
        m_block.addField(std::make_unique<Int>("checksum", Private));
        for (const char* name : { "serial", "board", "revision", "k" })
            m_block.addField(std::make_unique<String>(name, textSize));
        for (std::string_view name : numberFields)
            m_block.addField(std::make_unique<Int>(std::string(name)));
        // The widths 1 + 26 + 1 + 4 make 32 bits, the four bytes of flagWordLength; the hidden
        // field fills the gap between the named ones.
        m_flags.addField(std::make_unique<Bits>("update_requested", 1));
        m_flags.addField(std::make_unique<Bits>("unused", 26, Hidden));
        m_flags.addField(std::make_unique<Bits>("boot_failed", 1));
        m_flags.addField(std::make_unique<Bits>("boot_failed_counter", 4));
        m_block.addField(std::make_unique<String>("knob_linearization", linearizationSize));
    }

    // Exclusive for the whole check: a writer in another program cannot be caught between
    // its store and its checksum, so a record in the middle of a write is never reset.
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    uint32_t length = 0;
    m_block.getInt("length", length);
    if (length < layoutSize) {
        LOG(Error, "Differents length, setting new values to default.");
        extendFrom(length);
        // The record has just grown, so the checksum below must be taken over the new length, not
        // the one read before.
        length = layoutSize;
    }
    uint32_t stored = 0;
    m_block.getInt("checksum", stored);
    if (m_block.checksum(length) != stored) {
        LOG(Error, "Wrong checksum, setting defaults.");
        writeDefaults();
    }
}

bool BoardInfo::getInt(std::string_view name, uint32_t& value)
{
    StorageLock lock(m_block, StorageLock::Mode::Shared);
    // The block is asked first and the flag word only when the block does not answer.
    return m_block.getInt(name, value) || m_flags.getInt(name, value);
}

bool BoardInfo::getString(std::string_view name, std::string& out)
{
    StorageLock lock(m_block, StorageLock::Mode::Shared);
    return m_block.getString(name, out) || m_flags.getString(name, out);
}

bool BoardInfo::setInt(std::string_view name, uint32_t value)
{
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    if (!m_block.setInt(name, value, false) && !m_flags.setInt(name, value, false))
        return false;
    // Runs whichever storage took the value; for a flag the block's content is unchanged and its
    // checksum is merely written again.
    storeChecksum();
    return true;
}

bool BoardInfo::setString(std::string_view name, const std::string& text)
{
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    // Only the block is searched, as the flag word has no text fields. An unknown name gives
    // false, while a private one raises an error, even if it is a number.
    const PersistentInfo::Storage::Located at = m_block.find(name);
    if (!at.field)
        return false;
    if (at.field->isPrivate())
        RAISE_ERROR("%s is private.", at.field->name().c_str());
    // Numbers are set through setInt or assign; a text is refused rather than parsed.
    if (!dynamic_cast<const String*>(at.field))
        return false;
    if (!m_block.setFromString(name, text, false))
        return false;
    storeChecksum();
    return true;
}

bool BoardInfo::assign(const std::string& text)
{
    // Splits at the first equals sign, so "a=b=c" sets a to "b=c". An empty value is passed on as
    // it is, and text without the sign is refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string name = text.substr(0, equals);
    const std::string value = text.substr(equals + 1);
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    bool stored = false;
    // The name picks the storage before anything is written: a value the block refuses is not
    // tried on the flag word.
    if (m_block.find(name).field)
        stored = m_block.setFromString(name, value, false);
    else if (m_flags.find(name).field)
        stored = m_flags.setFromString(name, value, false);
    if (stored)
        storeChecksum();
    return stored;
}

void BoardInfo::updateChecksum()
{
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    storeChecksum();
}

void BoardInfo::setDefaults()
{
    // The lock is taken here because writeDefaults() takes none; load() calls the same helper
    // under a lock it already holds. extend() and updateChecksum() are split from their helpers in
    // the same way.
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    writeDefaults();
}

void BoardInfo::extend(uint32_t oldLength)
{
    StorageLock lock(m_block, StorageLock::Mode::Exclusive);
    extendFrom(oldLength);
}

void BoardInfo::print()
{
    StorageLock lock(m_block, StorageLock::Mode::Shared);
    m_block.print();
    m_flags.print();
}

void BoardInfo::printNames(std::ostream& out)
{
    // Both lists are gathered first, so that the space between them is written only when neither
    // is empty.
    std::ostringstream block;
    std::ostringstream flags;
    m_block.printNames(block);
    m_flags.printNames(flags);
    out << block.str();
    if (!block.str().empty() && !flags.str().empty())
        out << ' ';
    out << flags.str();
}

// Expects the caller to hold the exclusive lock, so that no reader that takes the lock sees new
// values beside the old checksum. The length is read back from the block, so it has to be stored
// before this is called.
void BoardInfo::storeChecksum()
{
    uint32_t length = 0;
    m_block.getInt("length", length);
    // The last argument is true for the fields load() marks private, which the public setters pass
    // as false.
    m_block.setInt("checksum", m_block.checksum(length), true);
}

void BoardInfo::writeDefaults()
{
    // Clearing wipes the length as well, so it is set again before storeChecksum() reads it.
    // Fields not named here, such as the calibration numbers, stay cleared.
    m_block.clear();
    m_block.setInt("version", layoutVersion, true);
    m_block.setInt("length", layoutSize, true);
    m_block.setFromString("serial", "00000", false);
    m_block.setFromString("board", "Jq-6", false);
    m_block.setFromString("revision", "1.1", false);
    storeChecksum();
}

void BoardInfo::extendFrom(uint32_t oldLength)
{
    // Zeros start at the old length, so the values a shorter record already held are kept and only
    // the added part begins empty.
    m_block.zeroFill(oldLength, layoutSize);
    m_block.setInt("length", layoutSize, true);
    storeChecksum();
    uint32_t version = 0;
    m_block.getInt("version", version);
    if (version != layoutVersion)
        m_block.setInt("version", layoutVersion, true);
}
