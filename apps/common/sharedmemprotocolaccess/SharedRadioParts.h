#pragma once

// The camera link's bulk data into shared variables: the lens-table container, the camera's
// value lists, check-summed texts and clip lines, with the list-line items of the unit's
// camera-setting requests and the clip-playback state. The unified camera protocol fills the
// receive buffers, calls a parser when a transfer is complete and sends what the item makers
// give; the object does no input or output of its own, so it works on its own as well.
//
// Every length and index read from received bytes is checked against the bytes before it is
// used: a record that does not fit is refused with a log line, never read past its end.

#include "ManualCalibration.h"
#include "SharedMemProtocolAccess.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SharedRadioParts {
public:
    SharedRadioParts(ManualCalibration::ExchangeHook exchange, ManualCalibration::AssignmentHook assignment);

    // ---- Receive buffers, filled by the protocol, emptied by every parse --------------------

    std::vector<uint8_t>& lensTableBuffer() { return m_lensTableBuffer; }
    std::vector<uint8_t>& listBuffer() { return m_listBuffer; }

    // ---- Lens tables -----------------------------------------------------------------------

    // Bits of the missing-table mask that a stored table clears.
    enum MissingTable : int {
        MissingFocusMeter = 0x01,
        MissingFocusImperial = 0x02,
        MissingIris = 0x04,
        MissingZoom = 0x08,
        MissingDescription = 0x80,
    };
    // Parses the lens-table buffer into the raw tables; false when a record was refused.
    bool analyseLensTables(int& missingMask);
    // Asks for the focus scale of the unit that has no table; nonzero when that changed.
    int checkMissingScale();

    // ---- Camera lists, from the list buffer ------------------------------------------------
    // Each clears the stored list when the buffer is refused. The list parsers with a change
    // mask OR into it what selecting the camera's value in the new list gave.

    bool analyseSpeedList(int& changes);
    bool analyseShutterList(int& changes);
    bool analyseExposureIndexList(int& changes);
    bool analyseNdFilterList(int& changes);
    bool analyseExposureTimeList(int& changes);
    // second: the form with a 16-bit tint.
    bool analyseWhiteBalanceList(int& changes, bool second);
    bool analyseUserSetupSetupList();
    bool analyseUserButtonsList();
    bool analyseUserSetupDescList();
    bool analyseLiveCamInfo();
    bool analyseMonOutList();
    // The list kind (16) on success, else -1.
    int analyseListX();

    // The extension of the top bit of an n-byte entry, by n - 1.
    static constexpr uint32_t NRG_VALUES_EXPAND[] = { 0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0 };

    // ---- Texts -----------------------------------------------------------------------------

    enum TextResult : int {
        TextRefused = 0,
        TextUnchanged = 1,
        TextChanged = 2,
    };
    // A check-summed text from the buffer into the field, which it empties.
    int readTextField(std::vector<uint8_t>& buffer, char* field, size_t fieldSize, bool filter, bool firstByteIsData);
    void readListText(uint32_t eventId, char* field, size_t fieldSize);

    // ---- Clip lines ------------------------------------------------------------------------

    // Into clip list 0 or 1; the clip number, or -1 when the line was refused.
    int parseClipLine(std::span<const uint8_t> bytes, int clipLists);

    // ---- List-line items of camera-setting requests ----------------------------------------

    // The list named by an item word, in log texts.
    static const char* listName(unsigned itemWord);
    // Each replaces the item with its header and contents; nothing for an index off the list.
    void makeValueItem(std::vector<uint8_t>& item, unsigned itemWord, uint32_t& customValue, int byteCount);
    void makeListLineItem(std::vector<uint8_t>& item, unsigned itemWord, std::span<const uint32_t> list, int index,
                          int byteCount);
    void makeExposureIndexItem(std::vector<uint8_t>& item, unsigned itemWord, int listSize, int index, int byteCount);
    enum TextLineList : int {
        WhiteBalanceI = 0,
        WhiteBalanceII = 1,
        UserSetups = 2,
    };
    // A line longer than an item holds goes out in pieces, one per call.
    void makeTextLineItem(std::vector<uint8_t>& item, unsigned itemWord, TextLineList list, int index);

    // The lists as last received.
    const std::vector<uint32_t>& speedList() const { return m_speedList; }
    const std::vector<uint32_t>& shutterList() const { return m_shutterList; }
    const std::vector<uint32_t>& exposureIndexList() const { return m_exposureIndexList; }
    const std::vector<uint32_t>& ndFilterList() const { return m_ndFilterList; }
    const std::vector<uint32_t>& exposureTimeList() const { return m_exposureTimeList; }
    const std::vector<SharedMemProtocolAccess::WhiteBalanceEntry>& whiteBalanceList() const { return m_whiteBalanceList; }
    const std::vector<SharedMemProtocolAccess::UserSetupEntry>& userSetupList() const { return m_userSetupList; }
    const std::vector<SharedMemProtocolAccess::ExposureIndexEntry>& extendedExposureIndexList() const
    {
        return m_extendedExposureIndexList;
    }

    // 1, 10, 100 or 1000, as the camera says.
    void setTintDivisor(int divisor);

    // ---- Clip playback ---------------------------------------------------------------------

    static int playbackSpeedFactor(int speed);
    void setClipPlayStatus(bool playing);
    void setClipProgress(uint8_t progress);
    // While a playback stop is pending: true until the camera has stopped for three calls.
    bool checkClipStopPending();

    // ---- Optics ----------------------------------------------------------------------------

    // Two big-endian words: the axial effective focal length and the entrance pupil.
    void takeOpticsValues(std::span<const uint8_t> payload);

    ManualCalibration& manualCalibration() { return m_manualCalibration; }

private:
    std::vector<uint8_t> m_lensTableBuffer;
    std::vector<uint8_t> m_listBuffer;
    uint16_t m_lensTableCrc { 0 };

    std::vector<uint32_t> m_speedList;
    std::vector<uint32_t> m_shutterList;
    std::vector<uint32_t> m_exposureIndexList;
    std::vector<uint32_t> m_exposureTimeList;
    std::vector<uint32_t> m_ndFilterList;
    std::vector<SharedMemProtocolAccess::WhiteBalanceEntry> m_whiteBalanceList;
    std::vector<SharedMemProtocolAccess::UserSetupEntry> m_userSetupList;
    std::vector<std::string> m_userButtons;
    std::vector<std::string> m_userSetupDescs;
    std::vector<std::string> m_liveCamInfo;
    std::vector<std::string> m_monOut;
    std::vector<SharedMemProtocolAccess::ExposureIndexEntry> m_extendedExposureIndexList;
    uint8_t m_listKind { 0 };
    uint8_t m_extendedFlags[64] {};

    int m_tintDivisor { 1 };
    int m_clipStopCountdown { 0 };
    int m_textLineReadPosition { 0 };

    SharedMemProtocolAccess m_access;
    ManualCalibration m_manualCalibration;
};
