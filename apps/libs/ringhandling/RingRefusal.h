#pragma once

// Why a ring is not taken: the log's English words and the id of the text the user reads (the
// GUI's text table, model/texts), so every program shows a refusal in the user's language.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ringtext {

// Ids of the text table.
enum Id : unsigned {
    CouldNotLoad = 518,
    Checksum = 519,
    NotSupported = 520,
    NotFinite = 521,
    OutOfOrder = 522,
    UnknownAxis = 523,
    OutsideFolders = 524,
    CouldNotRead = 525,
    SignatureInvalid = 526,
    CouldNotSave = 527,
    NoUsbDrive = 531,
    CouldNotExport = 532,
    InvalidName = 533,
    InvalidProduct = 534,
    OffTheUsbDrive = 535,
    ClearFailed = 537,
    WriteFailed = 538,
    LeftHandReverse = 539,
    TooManyPoints = 549,
    KnobRingNotTaken = 550,
    ReadOrWriteError = 498,
};

} // namespace ringtext

class RingRefusal : public std::runtime_error {
public:
    RingRefusal(unsigned text, const std::string& log)
        : std::runtime_error(log)
        , m_text(text)
    {
    }

    unsigned text() const { return m_text; }

    // The text of any failure: a refusal's own, else the generic one.
    static unsigned textOf(const std::exception& failure)
    {
        const auto* refusal = dynamic_cast<const RingRefusal*>(&failure);
        return refusal ? refusal->text() : ringtext::ReadOrWriteError;
    }

private:
    unsigned m_text;
};

// Why a custom ring's values cannot be used.
struct RingFault {
    unsigned text;
    std::string log;
};
