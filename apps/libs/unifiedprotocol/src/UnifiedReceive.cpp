// The messages the camera or motor controller sends: one catalogue row per message word, each
// with the shortest payload its handler reads, so a short frame is refused before any byte is
// read past its end.

#include "UnifiedProtocol.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>

using namespace protocolaccess;
using namespace unifiedbytes;

namespace {

// Bits count from 0 at the low end: for 0x28, n = 3 and n = 5 give true and n = 4 gives false.
bool bit(uint8_t byte, int n)
{
    return ((byte >> n) & 1) != 0;
}

constexpr int zoomAxis = int(gen::Axis::Zoom);
constexpr int focusAxis = int(gen::Axis::Focus);
constexpr int irisAxis = int(gen::Axis::Iris);

// The camera types that speak the second set of list and clip messages.
bool speaksSecondSet(SharedMemProtocolAccess& access)
{
    switch (uint32_t(access.camera().CamType)) {
    case 7: case 8: case 9: case 10: case 11: case 16:
        return true;
    default:
        return false;
    }
}

// Texts run over frames of one message; the joined bytes end with two check bytes. The
// longest text is 60 characters: a run that grows far beyond it is no text of ours.
constexpr size_t textRunLimit = 128;

// Describes what finishing one text message sets off. clearsBit names the open request that the
// text answers, marksBit a bit for markReceived, and dataChanged tells whether m_dataChanged is
// raised as well. A new text needs an entry here and a catalogue row that leads to receiveText.
struct TextTarget {
    uint16_t word;
    // A function and not a stored pointer, because the table is built without an access object;
    // the field is looked up when a text is complete.
    SharedMemProtocolAccess::TextField (*field)(SharedMemProtocolAccess& access);
    uint32_t eventId;
    int clearsBit;   // -1: none
    int marksBit;    // -1: none
    bool dataChanged;
};

// The capacity is deduced from the array itself, so it follows the declared size of the block's
// field. A plain pointer does not compile here, which keeps a wrong size out.
template <size_t N>
SharedMemProtocolAccess::TextField textField(char (&field)[N])
{
    return { field, N };
}

// Each reads its field from the blocks the protocol works on.
using Access = SharedMemProtocolAccess;
// The place of an entry is also the place of its buffer in m_textBuffers, so texts whose frames
// arrive interleaved do not mix.
const TextTarget textTargets[] = {
    { 0x8520, [](Access& a) { return textField(a.camera().CamMediaCodec); }, gen::VarCamMediaCodecChanged, -1, -1,
      false },
    { 0x8540, [](Access& a) { return textField(a.dynamic().LensExtenderLongDescr); },
      gen::VarLensExtenderLongDescrChanged, 16, -1, true },
    { 0x8560, [](Access& a) { return textField(a.dynamic().LensExtenderShortDescr); },
      gen::VarLensExtenderShortDescrChanged, 17, -1, true },
    { 0x8580, [](Access& a) { return textField(a.dynamic().LensExtenderSerialNr); },
      gen::VarLensExtenderSerialNrChanged, 18, -1, true },
    { 0x8A20, [](Access& a) { return a.userButtonStatusText(1); }, gen::VarCamUserButtonsChanged, -1, -1, false },
    { 0x8A40, [](Access& a) { return a.userButtonStatusText(2); }, gen::VarCamUserButtonsChanged, -1, -1, false },
    { 0x8A60, [](Access& a) { return a.userButtonStatusText(3); }, gen::VarCamUserButtonsChanged, -1, -1, false },
    { 0x8B80, [](Access& a) { return textField(a.camera().CamRecResolution); }, gen::VarCamRecResolutionChanged, -1,
      -1, false },
    { 0x8BA0, [](Access& a) { return textField(a.camera().CamSensorMode); }, gen::VarCamSensorModeChanged, -1, -1,
      false },
    { 0x8C00, [](Access& a) { return a.lensDescriptionText(); }, gen::VarLensTableDescriptionChanged, -1, 9, false },
};
constexpr size_t textTargetCount = std::size(textTargets);

} // namespace

// The word is the message number shifted up by five bits, so 0x8460 is number 0x423. A handler may
// index bytes below its row's minimum without a check, and must test the size itself for anything
// beyond. Whoever makes a handler read further has to raise the number here or add such a test. A
// minimum of 0 means that the handler has to cope with an empty payload.
const UnifiedProtocol::Row UnifiedProtocol::catalogue[] = {
    { 0x0020, 1, &UnifiedProtocol::receiveCameraInformation },
    { 0x8000, 6, &UnifiedProtocol::receiveLensTableId },
    { 0x8020, 1, &UnifiedProtocol::receiveWhiteBalance },
    { 0x8040, 2, &UnifiedProtocol::receiveCameraValue },
    { 0x8060, 3, &UnifiedProtocol::receivePremarked },
    { 0x8080, 0, &UnifiedProtocol::receiveIgnored },
    { 0x80A0, 1, &UnifiedProtocol::receiveContainerAnswer },
    { 0x80C0, 3, &UnifiedProtocol::receiveGearTeeth },
    { 0x8200, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x8220, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x8240, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x8260, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x8280, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x82A0, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x82C0, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x82E0, 0, &UnifiedProtocol::receiveLensTableChunk },
    { 0x83E0, 1, &UnifiedProtocol::receiveCameraStatus },
    { 0x8400, 4, &UnifiedProtocol::receiveControllerStatus },
    { 0x8420, 0, &UnifiedProtocol::receiveIgnored },
    { 0x8440, 0, &UnifiedProtocol::receiveIgnored },
    { 0x8460, 6, &UnifiedProtocol::receivePositions },
    { 0x8480, 8, &UnifiedProtocol::receiveFocusIrisLimits },
    { 0x84A0, 4, &UnifiedProtocol::receiveZoomLimits },
    { 0x84C0, 8, &UnifiedProtocol::receiveFocusIrisSoftLimits },
    { 0x84E0, 4, &UnifiedProtocol::receiveZoomSoftLimits },
    { 0x8500, 4, &UnifiedProtocol::receiveFocusDistance },
    { 0x8520, 0, &UnifiedProtocol::receiveText },
    { 0x8540, 0, &UnifiedProtocol::receiveText },
    { 0x8560, 0, &UnifiedProtocol::receiveText },
    { 0x8580, 0, &UnifiedProtocol::receiveText },
    { 0x85A0, 4, &UnifiedProtocol::receiveExtenderMultiplier },
    { 0x85C0, 8, &UnifiedProtocol::receiveExtenderLengths },
    { 0x85E0, 8, &UnifiedProtocol::receiveOptics },
    { 0x8600, 2, &UnifiedProtocol::receiveListChunk },
    { 0x8620, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8640, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8660, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8680, 0, &UnifiedProtocol::receiveListChunk },
    { 0x86A0, 0, &UnifiedProtocol::receiveListChunk },
    { 0x86C0, 0, &UnifiedProtocol::receiveListChunk },
    { 0x86E0, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8700, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8740, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8760, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8780, 0, &UnifiedProtocol::receiveListChunk },
    { 0x87A0, 0, &UnifiedProtocol::receiveListChunk },
    { 0x87C0, 0, &UnifiedProtocol::receiveListChunk },
    { 0x8800, 6, &UnifiedProtocol::receiveLensValues },
    { 0x8820, 8, &UnifiedProtocol::receiveFocusIrisRanges },
    { 0x8840, 4, &UnifiedProtocol::receiveZoomRange },
    { 0x8860, 8, &UnifiedProtocol::receiveFocusIrisSoftRanges },
    { 0x8880, 4, &UnifiedProtocol::receiveZoomSoftRange },
    { 0x88A0, 0, &UnifiedProtocol::receiveIgnored },
    { 0x8A20, 0, &UnifiedProtocol::receiveText },
    { 0x8A40, 0, &UnifiedProtocol::receiveText },
    { 0x8A60, 0, &UnifiedProtocol::receiveText },
    { 0x8A80, 3, &UnifiedProtocol::receiveExposure },
    { 0x8AA0, 0, &UnifiedProtocol::receiveRecordText },
    { 0x8AC0, 2, &UnifiedProtocol::receiveUserButtonCell },
    { 0x8B80, 0, &UnifiedProtocol::receiveText },
    { 0x8BA0, 0, &UnifiedProtocol::receiveText },
    { 0x8BC0, 0, &UnifiedProtocol::receiveRecordText },
    { 0x8BE0, 0, &UnifiedProtocol::receiveRecordText },
    { 0x8C00, 0, &UnifiedProtocol::receiveText },
    { 0x8C20, 0, &UnifiedProtocol::receiveIgnored },
    { 0x8C40, 0, &UnifiedProtocol::receiveSupply },
    { 0x8E00, 1, &UnifiedProtocol::receiveClipListCount },
    { 0x8E20, 1, &UnifiedProtocol::receiveClipPacket },
    { 0x8E40, 1, &UnifiedProtocol::receiveClipPacket },
    { 0x8E60, 3, &UnifiedProtocol::receiveActiveClip },
    { 0x8E80, 1, &UnifiedProtocol::receiveClipProgress },
    { 0x9000, 0, &UnifiedProtocol::receiveListChunk },
    { 0x9200, 2, &UnifiedProtocol::receiveMotorStatus },
    { 0x9220, 3, &UnifiedProtocol::receiveMotorValue },
    { 0x9400, 1, &UnifiedProtocol::receiveDeviceDistance },
    { 0x9420, 1, &UnifiedProtocol::receiveDeviceStatus },
    { 0x9440, 1, &UnifiedProtocol::receiveSourceStatus },
    { 0x9460, 1, &UnifiedProtocol::receiveMarkers8 },
    { 0x9480, 1, &UnifiedProtocol::receiveMarkers2 },
    { 0x94A0, 1, &UnifiedProtocol::receiveDeviceTypes },
    { 0x94C0, 1, &UnifiedProtocol::receiveDeviceDropped },
};

// Expects a word whose low five bits are already cleared and which has been moved to the first
// set; a raw word with any of those bits set finds nothing. The first matching row wins.
const UnifiedProtocol::Row* UnifiedProtocol::findRow(unsigned word)
{
    for (const Row& row : catalogue)
        if (row.word == word)
            return &row;
    return nullptr;
}

// Returns 1 only when neither the catalogue nor the distance measure code knows the word. A
// message refused for its length, or dropped because it belongs to other camera types, still
// returns 0. The time of receipt is noted and commonTail runs in all of these cases.
int UnifiedProtocol::receive(unsigned word, const unsigned char* data, unsigned length, int sourceKind,
                             uint8_t formatFlag)
{
    m_formatFlag = formatFlag;
    m_sourceKind = sourceKind;
    m_lastReceived = m_clock();
    // A null pointer counts as an empty payload whatever length was passed, so only rows with a
    // minimum of 0 reach their handler.
    if (data == nullptr)
        length = 0;
    const std::span<const uint8_t> payload(data, length);
    // The low five bits play no part in choosing the handler; the eleven bits above them are the
    // message number.
    unsigned masked = word & 0xFFE0;
    const unsigned number = masked >> 5;
    int result = 0;

    // Example: word 0xA620 is number 0x531, is moved down by 0x2000 to 0x8620 and ends in
    // receiveListChunk. Number 0x530 is moved down as well but is not part of secondSet, so the
    // camera type does not decide whether it is accepted.
    const bool secondSet = (number >= 0x531 && number <= 0x53E) || (number >= 0x570 && number <= 0x574)
        || number == 0x580;
    // The second set are the first set's list and clip messages, 0x100 numbers up.
    if (secondSet || number == 0x530)
        masked -= 0x100u << 5;
    // Stored before the handler is called, because handlers shared by several rows, such as
    // receiveText and receiveRecordText, tell their messages apart by it. It holds the word after
    // the move to the first set.
    m_word = masked;
    if (secondSet && !speaksSecondSet(m_access)) {
        // Not this camera's messages: dropped, but known.
    } else if (const Row* row = findRow(masked)) {
        if (length < row->minimumLength)
            LOG(DebugLight, "UP - message 0x%03X refused: %u bytes, at least %u needed", number, length,
                unsigned(row->minimumLength));
        else
            (this->*row->handle)(payload);
    } else if (m_distanceMeasure.receive(masked, data, length)) {
        // A message claimed by the distance measure code makes the radio the distance source. From
        // then on receiveFocusDistance ignores the camera's own distance messages until the source
        // is None again.
        setAndPost(m_access.distanceMeasure().ZvjSource, event(gen::VarZvjSourceChanged), gen::ZvjSources::Radio);
        m_distanceMeasureSeen = true;
    } else {
        result = 1;
    }
    // Has to come after the handler, since it derives values such as the diopter name from what
    // the handler has just stored.
    commonTail();
    return result;
}

// Returns true once the run is complete and the caller may read the buffer. False means either
// that more frames are due or that the run was dropped, in which case the buffer is empty again.
bool UnifiedProtocol::collectTextRun(std::vector<uint8_t>& buffer, std::span<const uint8_t> data) const
{
    // Tested before the bytes are added, so the buffer never grows past the limit: 120 bytes plus
    // a frame of 8 still fit, 121 plus 8 do not.
    if (buffer.size() + data.size() > textRunLimit) {
        LOG_REPEATED(m_textRunDrops, Warn, "UP - text of message 0x%03X longer than %zu bytes dropped", m_word >> 5,
                     textRunLimit);
        buffer.clear();
        return false;
    }
    // On CAN, frames of 8, 8 and 3 bytes make a text of 19 bytes that ends with the third. A run
    // of exactly 16 bytes needs an empty frame after it, since both of its frames are full.
    buffer.insert(buffer.end(), data.begin(), data.end());
    // Only the CAN link ends a run with a short frame; the others send an empty one.
    const bool ended = m_name == "CAN" ? data.size() < 8 : data.empty();
    if (ended)
        LOG_REPEATED_END(m_textRunDrops);
    return ended;
}

// Gathers the frames of one plain text and, at the end of the run, has readTextField put it into
// the block field named by the table. Events, request bits and the change flag follow only for a
// text that was not refused.
void UnifiedProtocol::receiveText(std::span<const uint8_t> data)
{
    size_t index = 0;
    while (index < textTargetCount && textTargets[index].word != m_word)
        ++index;
    if (index == textTargetCount)
        return;
    // Makes the buffers on the first text and changes nothing on later calls, so runs already
    // begun survive. The reference below is taken after this, because a resize could move the
    // buffers.
    m_textBuffers.resize(textTargetCount);
    std::vector<uint8_t>& buffer = m_textBuffers[index];
    if (!collectTextRun(buffer, data))
        return;
    const TextTarget& target = textTargets[index];
    const bool lensName = target.word == 0x8C00;
    // While lens programming is active, the lens name from the camera must not replace the one in
    // the block. The run is emptied so that the next name does not start with leftovers of this
    // one.
    if (lensName && m_access.lensProgramming().LensProgrammingActive) {
        buffer.clear();
        return;
    }
    const SharedMemProtocolAccess::TextField field = target.field(m_access);
    // A refused text leaves the request bit set, so the request still counts as open.
    if (m_radio.readTextField(buffer, field.text, field.capacity, true, false) == SharedRadioParts::TextRefused)
        return;
    post(int(target.eventId), 0, 0);
    if (target.clearsBit >= 0)
        clearRequestBit(target.clearsBit);
    if (target.marksBit >= 0)
        markReceived(target.marksBit);
    if (target.dataChanged)
        m_dataChanged = 1;
}

namespace {

// Characters that are neither printable nor NUL become blanks.
void blankNonPrintable(std::span<uint8_t> text)
{
    for (uint8_t& byte : text) {
        // NUL is let through because it ends the text. The byte is unsigned, so values from 0x80
        // up stay within the range that isprint accepts.
        if (byte != 0 && !std::isprint(byte)) {
            LOG(DebugMost, "Non printable char received: 0x%02X", unsigned(byte));
            byte = ' ';
        }
    }
}

} // namespace

// Collects records made of one leading byte, a button number or filter type, followed by up to 29
// bytes of text. The three messages each have their own buffer, so their runs may overlap in time.
void UnifiedProtocol::receiveRecordText(std::span<const uint8_t> data)
{
    const size_t which = m_word == 0x8AA0 ? 0 : m_word == 0x8BC0 ? 1 : 2;
    std::vector<uint8_t>& buffer = m_recordBuffers[which];
    if (!collectTextRun(buffer, data))
        return;
    // Zeroed so that any part of the record left unwritten reads as NUL and not as stack contents.
    std::array<uint8_t, 30> record {};
    if (m_radio.readTextField(buffer, reinterpret_cast<char*>(record.data()), record.size(), false, true)
        == SharedRadioParts::TextRefused)
        return;
    if (which == 0) {
        takeUserButtonStatus(record);
    } else {
        takeFilter(record, which == 1);
        // Front and rear filter share this bit, so either of the two records sets it.
        markReceived(13);
    }
}

// Stores the status text of one user button, and posts the event only when the text differs from
// the one held.
void UnifiedProtocol::takeUserButtonStatus(std::span<uint8_t, 30> record)
{
    const int button = record[0];
    const SharedMemProtocolAccess::TextField field = m_access.userButtonStatusText(button);
    // Button numbers run from 1 to 15. The null test also covers a button in that range for which
    // no text field is returned.
    if (button < 1 || button > 15 || !field.text)
        return;
    const std::span<uint8_t> text = record.subspan(1);
    blankNonPrintable(text);
    // The text part is 29 bytes, so a smaller field takes only its beginning and a larger one is
    // filled up with zeros by the memset below.
    const size_t size = std::min(field.capacity, text.size());
    if (std::memcmp(field.text, text.data(), size) == 0)
        return;
    std::memset(field.text, 0, field.capacity);
    std::memcpy(field.text, text.data(), size);
    post(int(gen::VarCamUserButtonsChanged), 0, 0);
}

// Type and name are compared and posted separately, so a record that changes only one of them
// raises only that event. commonTail reads both afterwards to fill in the diopter values.
void UnifiedProtocol::takeFilter(std::span<uint8_t, 30> record, bool front)
{
    gen::MemCamera& c = m_access.camera();
    setAndPost(front ? c.CamFrontFilterType : c.CamRearFilterType,
               event(front ? gen::VarCamFrontFilterTypeChanged : gen::VarCamRearFilterTypeChanged),
               gen::FilterType(record[0]));
    const std::span<uint8_t> name = record.subspan(1);
    blankNonPrintable(name);
    // The reference to an array of 30 ties this code to the declared field size: if a block field
    // changes its length, this no longer compiles. The name is 29 bytes, so after the memset the
    // last character stays NUL.
    char (&field)[30] = front ? c.CamFrontFilterName : c.CamRearFilterName;
    if (std::memcmp(field, name.data(), name.size()) == 0)
        return;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
    post(int(front ? gen::VarCamFrontFilterNameChanged : gen::VarCamRearFilterNameChanged), 0, 0);
}

// Row 3 of the button cells carries mode bits; other cells are only noted as received.
void UnifiedProtocol::receiveUserButtonCell(std::span<const uint8_t> data)
{
    // The low four bits go to bits 5 to 8 and the rest of modeSdi is kept: a data byte of 0x05
    // gives 0xA0.
    if (data[0] == 3)
        m_reported.modeSdi = uint16_t((m_reported.modeSdi & ~0x1E0) | ((data[1] & 0x0F) << 5));
    // Set for any cell number. From now on receiveControllerStatus leaves bits 5 to 8 of modeSdi
    // alone, as its single bit would overwrite the four given here.
    m_userButtonCellsReceived = true;
}

void UnifiedProtocol::receiveClipProgress(std::span<const uint8_t> data)
{
    m_radio.setClipProgress(data[0]);
}

void UnifiedProtocol::receiveActiveClip(std::span<const uint8_t> data)
{
    // Values 1 to 127 count from one and become 0 to 126. Zero stays 0, and bytes with the top bit
    // set pass unchanged as positive numbers, so 0xFF is stored as 255 and not as -1.
    const int list = int8_t(data[0]) > 0 ? data[0] - 1 : data[0];
    setAndPost(m_access.camera().CamClipListAct, event(gen::VarCamClipListActChanged), int32_t(list));
    // The camera's clip number is taken over only when sendPending reports false. The question is
    // put before activeClipReported is called, so that call cannot influence the answer.
    if (!m_clipLists.sendPending())
        m_access.setClipActFromCamera(be16(data, 1));
    m_clipLists.activeClipReported();
}

// The first byte holds the motor part in its low four bits and a mode in bits 4 and 5; the next
// two are the value. How the value is read depends on both axis and mode, and combinations not
// listed store nothing.
void UnifiedProtocol::receiveMotorValue(std::span<const uint8_t> data)
{
    const int axis = SharedRadioParts::axisOfPart(data[0] & 0x0F);
    const int mode = (data[0] >> 4) & 3;
    const unsigned value = be16(data, 1);
    if (axis == int(gen::Axis::AUX) && mode == 1) {
        // The top bit is handed over separately, and the lens type decides how many bits of the
        // value remain: 0xD234 gives true with 0x1234 for an MVQLens, and true with 0x5234 for
        // other lenses.
        const unsigned mask = m_access.camera().CamLensType == gen::LensType::MVQLens ? 0x3FFF : 0x7FFF;
        m_access.setAuxRaw((value & 0x8000) != 0, int(value & mask));
    } else if (axis == int(gen::Axis::AUX) && mode == 0) {
        // The whole 16-bit range maps to 0 to 1, so 65535 is 1.0. It is used only when the axis
        // hangs on the modem or this unit is a Qmt slave.
        if (m_access.isConnectedToModem(axis) || m_access.isQmtSlave())
            m_access.setAuxPosition(float(value) / 65535.0f);
    } else if (axis == int(gen::Axis::Filter)) {
        m_access.setCinefadePosition(int(value), mode);
    }
    m_dataChanged = 1;
}

// Reads as many fields as the payload carries; those it does not reach keep their earlier values.
// The raw bytes stay in m_cameraInfo because receiveWhiteBalance needs one of them later.
void UnifiedProtocol::receiveCameraInformation(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    // Bounded by the array as well as by the payload, so all the length tests below hold for both.
    const size_t n = std::min(data.size(), m_cameraInfo.size());
    for (size_t i = 0; i < n; ++i)
        m_cameraInfo[i] = data[i];
    if (n > 1)
        m_access.setCameraType(data[1]);
    if (n > 2) {
        setAndPost(c.CamHighSpeedModeSupport, event(gen::VarCamHighSpeedModeSupportChanged), flag(bit(data[2], 5)));
        setAndPost(c.CamUserButtonsNumber, event(gen::VarCamUserButtonsNumberChanged), int32_t(data[2] & 0x0F));
    }
    if (n > 3) {
        m_radio.setTintDivisor(tintDivisor(data[3]));
        // The bit is inverted: when it is set, lens files cannot be transferred.
        m_access.setLensFileTransferSupport(!bit(data[3], 7));
    }
    if (n > 5) {
        // The longest result is "255.255", which fits with room to spare.
        char version[20];
        std::snprintf(version, sizeof version, "%d.%d", data[4], data[5]);
        setAndPost(c.CamFWVersion, event(gen::VarCamFWVersionChanged), version);
    }
    if (n > 6) {
        SharedMemProtocolAccess::setRadioClientMask(m_radioClients, uint8_t((data[6] >> 4) & 7));
        setAndPost(c.CamCalAllMotorsEnabled, event(gen::VarCamCalAllMotorsEnabledChanged), flag(bit(data[6], 2)));
    }
    if (n > 7) {
        setAndPost(c.CamVFZoomEnabled, event(gen::VarCamVFZoomEnabledChanged), flag(bit(data[7], 3)));
        setAndPost(c.CamSDI1ZoomEnabled, event(gen::VarCamSDI1ZoomEnabledChanged), flag(bit(data[7], 4)));
        setAndPost(c.CamSDI2ZoomEnabled, event(gen::VarCamSDI2ZoomEnabledChanged), flag(bit(data[7], 5)));
        setAndPost(c.CamTrackingZoomEnabled, event(gen::VarCamTrackingZoomEnabledChanged), flag(bit(data[7], 6)));
    }
    // The hook gets the stored bytes, so after a payload of a single byte its second argument
    // still comes from an earlier message. It is called last, when the fields above are already up
    // to date.
    if (m_cameraInformationHook)
        m_cameraInformationHook(m_cameraInfo[0], m_cameraInfo[1]);
}

// The first byte selects the content: 1 brings white balance and tint, 2 an exposure index. The
// row promises only one byte, so each branch tests its own length, and a shorter payload is passed
// over without a log entry.
void UnifiedProtocol::receiveWhiteBalance(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    if (data[0] == 1 && data.size() >= 5) {
        const int kelvin = be16(data, 1);
        if (kelvin != c.CamWhiteBalanceAct)
            LOG(DebugLight, "WhiteBalance from camera: %d", kelvin);
        addCameraSettingBusy(m_access.setWhiteBalanceFromCamera(kelvin));
        // The tint is signed and scaled by the divisor from the camera information: 0xFFF6 is -10,
        // which a divisor of 10 turns into -1.0.
        const float tint = float(int16_t(be16(data, 3))) / float(tintDivisor(m_cameraInfo[3]));
        if (tint != c.CamWhiteBalanceTintAct)
            LOG(DebugLight, "WhiteBalanceTint from camera: %2.1f", double(tint));
        addCameraSettingBusy(m_access.setWhiteBalanceTintFromCamera(tint));
        markReceived(8);
    } else if (data[0] == 2 && data.size() >= 2) {
        const int index = data[1];
        // With the counter at 0, the first two reports of a different index are only counted and
        // the third is accepted. A report equal to the current setting resets the counter,
        // provided the index list is present. Without that list no index is taken over.
        if (index != c.CamExposureIndexSet && m_exposureIndexDrops < 2) {
            // A changed choice is believed when the camera repeats it.
            ++m_exposureIndexDrops;
        } else if (c.CamExposureIndexExtListPresent) {
            addCameraSettingBusy(m_access.setExposureIndexIndexFromCamera(index));
            m_exposureIndexDrops = 0;
        }
    }
}

// The first byte names the value and the second carries it. Names not listed are ignored without a
// log entry.
void UnifiedProtocol::receiveCameraValue(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    const uint8_t value = data[1];
    switch (data[0]) {
    case 0:
        // A result the enumeration does not name is none that any reader could show.
        if (value >= gen::enumInfo<gen::AutoWBResults>().count) {
            LOG_REPEATED_ALIKE(m_unknownAutoWbResults, Warn, "Auto white balance result %u unknown: passed over",
                               unsigned(value));
            break;
        }
        LOG_REPEATED_SETTLED(m_unknownAutoWbResults);
        // Kept apart from the block value, so a repeated result does not reach the block again.
        if (value != m_whiteBalanceAutoResult) {
            m_whiteBalanceAutoResult = value;
            setAndPost(c.CamWhiteBalanceAutoResult, event(gen::VarCamWhiteBalanceAutoResultChanged),
                       gen::AutoWBResults(value));
        }
        break;
    case 1:
        // The value byte is not used here; the message only sets off the mirroring.
        mirrorHighSpeedMode();
        break;
    case 2:
        // The raw byte is kept as the camera sent it, while the filter is set in whole units: 12
        // means 1.2.
        m_reported.nd = value;
        addCameraSettingBusy(m_access.setNdFilterFromCamera(float(value) / 10.0f));
        break;
    case 3:
        m_cameraLists.whiteBalanceAcknowledged(value);
        break;
    case 18:
        if (value == 129) {
            // The row guarantees two bytes, so the third is optional and counts as 0 when absent.
            m_nudgeByte = data.size() > 2 ? data[2] : 0;
            // The time is taken only when no nudge is active yet. Repeats during an active nudge
            // renew the byte but not the time, so the time marks its beginning.
            if (!m_access.dynamic().NudgeStateAct) {
                m_nudgeTime = m_clock();
                LOG(LogLight, "Nudge for %02x received!", unsigned(m_nudgeByte));
            }
            setAndPost(m_access.dynamic().NudgeStateAct, event(gen::VarNudgeStateActChanged), uint8_t(1));
        }
        break;
    default:
        break;
    }
}

// Checks the camera's echo of the premarked value against the one held here. A match marks it
// valid; a mismatch marks it invalid and sends the value again, but only while the focus motor can
// make use of it.
void UnifiedProtocol::receivePremarked(std::span<const uint8_t> data)
{
    // Any answer stops the wait, even a wrong one, because the timer only guards against silence.
    m_premarkedTimerRunning = false;
    LOG_REPEATED_END(m_premarkedTimeouts);
    const int unit = data[0];
    m_premarkedAnswerUnit = uint8_t(unit);
    const unsigned value = be16(data, 1);
    // A value of 0 is not decoded and stands for an empty distance.
    const SharedRadioParts::Premarked answer = value != 0 ? SharedRadioParts::decodePremarked(value, unit)
                                                          : SharedRadioParts::Premarked {};
    LOG(LogLight, "Camera premarked value: %.3f m (%d' %.2f\")", double(answer.metres), answer.feet,
        double(answer.inches));
    // Without lens data neither verdict is given and the valid flag stays as it was.
    if (!m_access.hasLensData())
        return;
    gen::MemDynamic& d = m_access.dynamic();
    // Unit and distance must both agree, so the same number in another unit is a mismatch.
    if (m_radio.matchesPremarked(answer.feet, unit, answer.metres, answer.inches)
        && unit == m_radio.premarkedUnit()) {
        LOG(LogLight, "Premarked value is valid");
        LOG_REPEATED_END(m_premarkedRefusals);
        setAndPost(d.PreMarkedValueValid, event(gen::VarPreMarkedValueValidChanged), uint8_t(1));
        // Focus must be assigned, connected to the modem and present. In any other state a
        // mismatch neither clears the valid flag nor sends anything.
        m_premarkedCount = 0;
    } else if (m_access.isAxisAssigned(focusAxis) && m_access.isConnectedToModem(focusAxis)
               && m_access.getState(focusAxis) == gen::MotorStatus::Present) {
        LOG_REPEATED(m_premarkedRefusals, Warn, "Premarked value is invalid");
        setAndPost(d.PreMarkedValueValid, event(gen::VarPreMarkedValueValidChanged), uint8_t(0));
        sendPremarkedValue(premarkedSends);
    }
}

// The bytes arrive in the order zoom, focus, iris.
void UnifiedProtocol::receiveGearTeeth(std::span<const uint8_t> data)
{
    // The loop runs over the array and not the payload, so the array must not become longer than
    // the minimum in the catalogue row, which is 3.
    for (size_t i = 0; i < m_gearTeeth.size(); ++i)
        m_gearTeeth[i] = data[i];
    // With a count other than zero the numbers are kept in m_gearTeeth but not passed on to the
    // axes. The message counts as received either way.
    if (m_gearTeethCount == 0) {
        m_access.setGearTeeth(focusAxis, m_gearTeeth[1]);
        m_access.setGearTeeth(irisAxis, m_gearTeeth[2]);
        m_access.setGearTeeth(zoomAxis, m_gearTeeth[0]);
    }
    markReceived(10);
}

// Only the first byte is certain; each later one is read if the payload reaches it. Like
// receiveControllerStatus it spreads two-bit counters over m_changeCounters, and the slots used by
// the two handlers must not overlap.
void UnifiedProtocol::receiveCameraStatus(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    const size_t n = data.size();
    // Two bits per slot, lowest first: 0xE4 puts 0, 1, 2 and 3 into slots 9 to 12.
    for (int slot = 0; slot < 4; ++slot)
        m_changeCounters[size_t(9 + slot)] = (data[0] >> (2 * slot)) & 3;
    if (n > 1)
        m_radio.setLensType(gen::LensType(data[1]));
    if (n > 2) {
        const bool extender = bit(data[2], 7);
        // Acts only when the flag changes, otherwise each status message would start the extender
        // requests anew.
        if (extender != m_extenderPresent) {
            m_extenderPresent = extender;
            if (extender) {
                // Bits 16 to 20 ask for the extender data: three texts, the multiplier and the
                // lengths. The handlers of those answers clear their bits one by one.
                m_requestFlags |= 0x1F0000;
                m_resendCounter = resendSteps;
            } else {
                clearExtenderData();
            }
        }
        m_reported.unitSettings = uint8_t((m_reported.unitSettings & ~0x08) | (bit(data[2], 6) ? 0x08 : 0));
        // The bit is inverted: set means that fast forward is not available.
        setAndPost(c.CamPlaybackFastForwardAvailable, event(gen::VarCamPlaybackFastForwardAvailableChanged),
                   flag(!bit(data[2], 5)));
    }
    if (n > 3)
        m_radio.setClipPlayStatus(data[3] != 0);
    if (n > 4) {
        m_access.setOverrideForGui(zoomAxis, (data[4] >> 4) & 3);
        m_access.setOverrideForGui(irisAxis, (data[4] >> 2) & 3);
        m_access.setOverrideForGui(focusAxis, data[4] & 3);
    }
    if (n > 5)
        m_changeCounters[16] = (data[5] >> 6) & 3;
    if (n > 6) {
        m_statusValues.heard(size_t(StatusValue::DiopterState), m_clock());
        setAndPost(c.CamDiopterActive, event(gen::VarCamDiopterActiveChanged), flag(bit(data[6], 7)));
        m_access.setTStopPrecision(data[6] & 0x0F);
    }
    if (n > 7) {
        m_statusValues.heard(size_t(StatusValue::SecondIndexLetter), m_clock());
        m_access.setCamIndexChar(data[7] & 0x1F, 1);
        setAndPost(c.CamSDISurroundViewDisable, event(gen::VarCamSDISurroundViewDisableChanged),
                   flag(bit(data[7], 5)));
    }
    // Copied from the block and not from the payload, so the reported state equals the present
    // setting whatever the length of the message.
    m_reported.diopter = c.CamDiopterStateToggle;
}

// The first four bytes are certain, the other four optional. Besides settings it brings
// m_positionMask, which the handlers of raw positions and limits apply to messages that follow.
void UnifiedProtocol::receiveControllerStatus(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    const size_t n = data.size();

    m_statusValues.heard(size_t(StatusValue::ControllerStatus), m_clock());
    setAndPost(c.CamRemainingTimeWarning, event(gen::VarCamRemainingTimeWarningChanged), flag(bit(data[0], 5)));
    // Tells whether raw positions have 14 or 15 usable bits.
    m_positionMask = bit(data[0], 4) ? 0x3FFF : 0x7FFF;
    const uint8_t lensData = bit(data[0], 3) ? 1 : 0;
    // The camera's lens data went away: its tables are loaded afresh when they come back.
    if (m_cameraLensDataFlag == 1 && lensData == 0)
        resetLensEditing();
    m_cameraLensDataFlag = lensData;
    m_link.reportPeerBusy(bit(data[0], 2));
    const uint8_t change = data[0] & 3;
    if (change != m_lensChangeFlag) {
        LOG(DebugLight, "mChangeTableFlag: %d, mOldChangeTableFlag: %d", int(change), int(m_lensChangeFlag));
        m_lensChangeFlag = change;
    }

    for (int slot = 0; slot < 4; ++slot)
        m_changeCounters[size_t(slot)] = (data[1] >> (2 * slot)) & 3;

    m_access.setCamIndexChar(data[2] & 0x1F, 0);
    setAndPost(c.CamHighSpeedModeAct, event(gen::VarCamHighSpeedModeActChanged), flag(bit(data[2], 5)));
    m_reportedUnitBits = uint8_t((data[2] >> 6) & 3);
    m_statusArrived = true;

    // Bits 2..4: peaking, surround view, exposure tool; bit 6 frame lines.
    m_reported.modeSdi = uint16_t((m_reported.modeSdi & ~0x1C) | (data[3] & 0x1C));
    // Until a button cell has arrived, one bit stands in for the four: bit 5 is set from it and
    // bits 6 to 8 are cleared.
    if (!m_userButtonCellsReceived)
        m_reported.modeSdi = uint16_t((m_reported.modeSdi & ~0x1E0) | (bit(data[3], 5) ? 0x20 : 0));
    m_reported.second = uint8_t((m_reported.second & ~0x02) | (bit(data[3], 6) ? 0x02 : 0));
    // Axes without a connection keep their earlier setting.
    for (int axis : { focusAxis, irisAxis, zoomAxis })
        if (m_access.getConnectionState(axis) != gen::MotorConnection::NotConnected)
            m_access.setCalSkippable(axis, bit(data[3], 7));

    if (n > 4) {
        m_reported.unitSettings = uint8_t((m_reported.unitSettings & ~0x04) | (bit(data[4], 6) ? 0x04 : 0));
        // Bit 0 is zoom, bit 1 focus and bit 2 iris, hence the mixed indices in the calls below.
        for (int i = 0; i < 3; ++i)
            m_reported.side[i] = bit(data[4], i) ? 1 : 0;
        m_access.setSide(focusAxis, gen::MotorSide(m_reported.side[1]));
        m_access.setSide(irisAxis, gen::MotorSide(m_reported.side[2]));
        m_access.setSide(zoomAxis, gen::MotorSide(m_reported.side[0]));
    }
    if (n > 5)
        for (int slot = 0; slot < 4; ++slot)
            m_changeCounters[size_t(4 + slot)] = (data[5] >> (2 * slot)) & 3;
    if (n > 6)
        takeOwnership(data[6]);
    if (n > 7) {
        m_changeCounters[8] = data[7] & 3;
        m_changeCounters[18] = (data[7] >> 2) & 3;
        m_changeCounters[19] = (data[7] >> 4) & 3;
        m_changeCounters[13] = (data[7] >> 6) & 3;
    }
}

// Compares the new ownership byte with the last one and acts on changes only. Bits 0 to 2 say that
// the zoom, focus or iris motor is taken, and bits 4 to 6 tell for the same motor how it was
// taken.
void UnifiedProtocol::takeOwnership(uint8_t ownership)
{
    static constexpr int axes[] = { zoomAxis, focusAxis, irisAxis };
    static constexpr int parts[] = { 0, 1, 2 };
    for (int i = 0; i < 3; ++i) {
        const uint8_t taken = uint8_t(1 << i);
        // From 0 to 0x22 the focus motor becomes NewConnected, and from 0 to 0x02 NotDriven. An
        // axis that is unassigned or not Absent is left alone, yet its bit is stored below, so
        // this step does not come back to it until the bit has fallen and risen again.
        if ((ownership & taken) && !(m_ownership & taken) && m_access.getState(axes[i]) == gen::MotorStatus::Absent
            && m_access.isAxisAssigned(axes[i]))
            m_access.setState(axes[i], (ownership & (taken << 4)) ? gen::MotorStatus::NewConnected
                                                                  : gen::MotorStatus::NotDriven);
    }
    for (int i = 0; i < 3; ++i) {
        const uint8_t taken = uint8_t(1 << i);
        // A released motor loses its state, connection, flags and part state together, so nothing
        // remains of it when it is next taken.
        if (!(ownership & taken) && (m_ownership & taken)) {
            m_access.setState(axes[i], gen::MotorStatus::Absent);
            m_access.setConnectionState(axes[i], gen::MotorConnection::NotConnected);
            m_radio.resetMotorFlags(axes[i]);
            m_radio.clearPartState(parts[i]);
        }
    }
    // Stored last, since both loops need the earlier value. The mask drops bits 3 and 7, which
    // belong to none of the three motors.
    m_ownership = ownership & 0x77;
}

// The bytes go on undecoded, together with whether they are 14-bit positions and which kind of
// source sent them.
void UnifiedProtocol::receivePositions(std::span<const uint8_t> data)
{
    m_access.setLensPositionsFromCamera(m_positionMask == 0x3FFF, data, m_sourceKind);
    markReceived(1);
}

void UnifiedProtocol::receiveFocusIrisLimits(std::span<const uint8_t> data)
{
    // During lens programming all 16 bits count; otherwise the last controller status decides.
    // With the 14-bit mask 0xC123 becomes 0x0123, during programming it stays 0xC123.
    const unsigned mask = m_access.lensProgramming().LensProgrammingActive ? 0xFFFF : m_positionMask;
    m_access.setLowerLimit(focusAxis, be16(data, 0) & mask);
    m_access.setUpperLimit(focusAxis, be16(data, 2) & mask);
    m_access.setLowerLimit(irisAxis, be16(data, 4) & mask);
    m_access.setUpperLimit(irisAxis, be16(data, 6) & mask);
    clearRequestBit(3);
}

void UnifiedProtocol::receiveZoomLimits(std::span<const uint8_t> data)
{
    const unsigned mask = m_access.lensProgramming().LensProgrammingActive ? 0xFFFF : m_positionMask;
    m_access.setLowerLimit(zoomAxis, be16(data, 0) & mask);
    m_access.setUpperLimit(zoomAxis, be16(data, 2) & mask);
    clearRequestBit(4);
}

// The two ends may come in either order, so the smaller becomes the lower limit.
void UnifiedProtocol::receiveFocusIrisSoftLimits(std::span<const uint8_t> data)
{
    for (int i = 0; i < 2; ++i) {
        const int axis = i == 0 ? focusAxis : irisAxis;
        // Masked before the comparison, or a stray high bit would swap the ends: under the 14-bit
        // mask 0x4100 is 0x0100 and thus lies below 0x0200.
        const unsigned a = be16(data, size_t(4 * i)) & m_positionMask;
        const unsigned b = be16(data, size_t(4 * i + 2)) & m_positionMask;
        m_access.setLowerSoftLimit(axis, int(std::min(a, b)));
        m_access.setUpperSoftLimit(axis, int(std::max(a, b)));
    }
    clearRequestBit(5);
}

void UnifiedProtocol::receiveZoomSoftLimits(std::span<const uint8_t> data)
{
    const unsigned a = be16(data, 0) & m_positionMask;
    const unsigned b = be16(data, 2) & m_positionMask;
    m_access.setLowerSoftLimit(zoomAxis, int(std::min(a, b)));
    m_access.setUpperSoftLimit(zoomAxis, int(std::max(a, b)));
    // Zoom shares request bit 5 with focus and iris, so the first of the two soft limit messages
    // already clears it.
    clearRequestBit(5);
}

// Takes a distance reading or a state from the camera. The top four bits of the payload give the
// kind, the other 28 bits the value.
void UnifiedProtocol::receiveFocusDistance(std::span<const uint8_t> data)
{
    // Any chosen distance source takes precedence; the message is then ignored completely and not
    // marked as received.
    if (m_access.distanceMeasure().ZvjSource != gen::ZvjSources::None)
        return;
    setAndPost(m_access.distanceMeasure().FocusBugDeviceCount, event(gen::VarFocusBugDeviceCountChanged),
               decltype(m_access.distanceMeasure().FocusBugDeviceCount)(1));
    const int kind = data[0] >> 4;
    if (kind == 4 || kind == 5) {
        // Bit 27 is the sign of the 28-bit value: 0x4FFFFFFF leaves 0x0FFFFFFF, which becomes -1.
        int32_t v = int32_t(be32(data, 0) & 0x0FFFFFFF);
        if (v & 0x08000000)
            v -= 0x10000000;
        float metres = 0.0f;
        SharedRadioParts::Premarked split {};
        // Negative values are not converted; the same number goes out as feet, metres and inches.
        if (v < 0) {
            metres = float(v);
            split = { float(v), int(v), float(v) };
        } else {
            float inches = 0.0f;
            // Kind 4 counts tenths of a millimetre and kind 5 thousandths of an inch: 15240 and
            // 60000 both give 1.524 m and 60 inches. Inches are rounded to whole ones before the
            // split into feet, while metres are not.
            if (kind == 4) {
                metres = float(v) / 10000.0f;
                inches = std::round(metres / 0.0254f);
            } else {
                inches = std::round(float(v) / 1000.0f);
                metres = float(v) / 1000.0f * 0.0254f;
            }
            split = SharedRadioParts::splitInches(inches);
        }
        m_access.setCtmDistance(m_filters, gen::CtmStates::Reading, split.feet, metres, split.inches);
    } else {
        // Kinds 0 to 3 are themselves the state and carry no distance. Kinds above 5 are treated
        // as 0.
        m_access.setCtmDistance(m_filters, gen::CtmStates(kind < 4 ? kind : 0), 0, 0.0f, 0.0f);
    }
    markReceived(2);
}

// The factor comes in thousandths, so 1400 is stored as 1.4.
void UnifiedProtocol::receiveExtenderMultiplier(std::span<const uint8_t> data)
{
    const uint32_t value = be32(data, 0);
    setAndPost(m_access.dynamic().LensExtenderFocalLengthMulti, event(gen::VarLensExtenderFocalLengthMultiChanged),
               float(value) / 1000.0f);
    clearRequestBit(19);
    // A factor of 0 withdraws all five extender requests, including those for texts and lengths
    // that have not been answered.
    if (value == 0)
        changeRequestWord(m_requestFlags & ~uint32_t(0x1F0000));
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveExtenderLengths(std::span<const uint8_t> data)
{
    gen::MemDynamic& d = m_access.dynamic();
    // Both values are read as signed 32-bit numbers, so 0xFFFFFFFF is stored as -1.
    setAndPost(d.LensExtenderPhysicalLength, event(gen::VarLensExtenderPhysicalLengthChanged), int32_t(be32(data, 0)));
    setAndPost(d.LensExtenderLightLoss, event(gen::VarLensExtenderLightLossChanged), int32_t(be32(data, 4)));
    clearRequestBit(20);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveOptics(std::span<const uint8_t> data)
{
    m_radio.takeOpticsValues(data);
    markReceived(12);
    m_dataChanged = 1;
}

// The counterpart of receivePositions for coded lens values in place of raw motor positions. Both
// mark bit 1, so either form counts as the answer.
void UnifiedProtocol::receiveLensValues(std::span<const uint8_t> data)
{
    m_access.setFocusFromValue(Calculations::decodeExponent16(be16(data, 0)));
    m_access.setIrisFromValue(float(Calculations::irisCodeToValue(be16(data, 2))));
    m_access.setZoomFromValue(Calculations::decodeExponent16(be16(data, 4)));
    markReceived(1);
}

void UnifiedProtocol::receiveFocusIrisRanges(std::span<const uint8_t> data)
{
    // The soft limit requests of both axes are reset before the new ranges are set.
    m_access.setSoftBndRequest(focusAxis, 0);
    m_access.setSoftBndRequest(irisAxis, 0);
    m_access.setFocusEngLimits(Calculations::decodeExponent16(be16(data, 0)),
                               Calculations::decodeExponent16(be16(data, 2)));
    m_access.setIrisEngLimits(float(Calculations::irisCodeToValue(be16(data, 4))),
                              float(Calculations::irisCodeToValue(be16(data, 6))));
    // The same request bit as for the raw focus and iris limits: ranges and limits are two forms
    // of one answer.
    clearRequestBit(3);
}

void UnifiedProtocol::receiveZoomRange(std::span<const uint8_t> data)
{
    m_access.setZoomEngLimits(Calculations::decodeExponent16(be16(data, 0)),
                              Calculations::decodeExponent16(be16(data, 2)));
    clearRequestBit(4);
}

// Pair 1 is read from bytes 0 to 3 and pair 2 from bytes 4 to 7; pair 0 comes from
// receiveZoomSoftRange. Each pair is sorted before it is stored, so the order sent does not
// matter.
void UnifiedProtocol::receiveFocusIrisSoftRanges(std::span<const uint8_t> data)
{
    for (int kind = 1; kind <= 2; ++kind) {
        const size_t at = size_t(4 * (kind - 1));
        const float a = Calculations::decodeExponent16(be16(data, at));
        const float b = Calculations::decodeExponent16(be16(data, at + 2));
        SharedMemProtocolAccess::storeLimitPair(m_limitPairs, kind, std::min(a, b), std::max(a, b));
    }
    clearRequestBit(5);
}

void UnifiedProtocol::receiveZoomSoftRange(std::span<const uint8_t> data)
{
    const float a = Calculations::decodeExponent16(be16(data, 0));
    const float b = Calculations::decodeExponent16(be16(data, 2));
    SharedMemProtocolAccess::storeLimitPair(m_limitPairs, 0, std::min(a, b), std::max(a, b));
    clearRequestBit(5);
}

// The first byte tells whether the exposure comes as a shutter value or as a time, and
// CamExposureTimeValid records which of the two was sent last. Other kinds are only remembered in
// m_exposureKind.
void UnifiedProtocol::receiveExposure(std::span<const uint8_t> data)
{
    gen::MemCamera& c = m_access.camera();
    m_exposureKind = data[0];
    const unsigned value = be16(data, 1);
    if (data[0] == 0) {
        // Sent in hundredths: 18000 is a shutter value of 180.0.
        addCameraSettingBusy(m_access.setShutterFromCamera(float(value) / 100.0f));
        setAndPost(c.CamExposureTimeValid, event(gen::VarCamExposureTimeValidChanged), uint8_t(0));
    } else if (data[0] == 1) {
        addCameraSettingBusy(m_access.setExposureTimeFromCamera(int(value)));
        setAndPost(c.CamExposureTimeValid, event(gen::VarCamExposureTimeValidChanged), uint8_t(1));
    }
}

void UnifiedProtocol::receiveSupply(std::span<const uint8_t> data)
{
    // Takes at most four 16-bit values. An odd last byte is ignored, so 5 bytes give two values,
    // and an empty payload gives none.
    for (size_t i = 0; i < data.size() / 2 && i < 4; ++i)
        m_access.setSupply(int(i), be16(data, 2 * i));
}

// From here on the payload goes to the shared radio parts, which do the decoding. These handlers
// add only the change flag, and raise it even when the values are the same as before.
void UnifiedProtocol::receiveMotorStatus(std::span<const uint8_t> data)
{
    m_radio.takeMotorStatus(data, 0);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveDeviceDistance(std::span<const uint8_t> data)
{
    m_radio.takeDeviceDistance(data);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveDeviceStatus(std::span<const uint8_t> data)
{
    m_radio.takeDistanceDeviceStatus(data);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveSourceStatus(std::span<const uint8_t> data)
{
    m_radio.takeSourceStatus(data);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveMarkers8(std::span<const uint8_t> data)
{
    m_radio.takeMarkers(data, 8, 0);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveMarkers2(std::span<const uint8_t> data)
{
    m_radio.takeMarkers(data, 2, 8);
    m_dataChanged = 1;
}

void UnifiedProtocol::receiveDeviceTypes(std::span<const uint8_t> data)
{
    m_radio.takeDeviceTypes(data);
    m_dataChanged = 1;
}

// The payload is not read; the message serves only to raise the change flag.
void UnifiedProtocol::receiveDeviceDropped(std::span<const uint8_t>)
{
    m_dataChanged = 1;
}

// Upkeep that is driven by incoming traffic and not by a timer of its own: it runs once for each
// received message, so with no messages none of it happens.
void UnifiedProtocol::commonTail()
{
    m_distanceMeasure.checkTimeout();
    // The answer of the check becomes the new pending flag, so checking stops once it returns
    // false.
    if (m_clipStopPending)
        m_clipStopPending = m_radio.checkClipStopPending();
    const gen::MemDistanceMeasure& distance = m_access.distanceMeasure();
    // The focus range goes out only after a distance measure message has been seen and while
    // m_distanceBuffer is empty.
    if (m_distanceBuffer.empty() && m_distanceMeasureSeen)
        m_distanceMeasure.sendFocusRange(distance.VxjDisplayMin, distance.VxjDisplayMax);
    if (distance.ZvjSource == gen::ZvjSources::Radio) {
        m_radio.updateDeviceDistances();
        m_radio.refreshMarkerValues();
        m_radio.checkSliderSource(m_cameraLensDataFlag == 1);
    }
    // Repeated with each message for as long as playback is active and the selected clip is not
    // the current one.
    if (m_access.guiLocal().PlaybackModeActive && !m_access.isClipSetCurrent())
        m_clipLists.sendSelectedClip();
    m_access.updateGlobalUnitEnabled();
    m_access.setMotorcontrollerRemoteControl(m_remoteControl != 0);
    setAndPost(m_access.dynamic().ExternalDevicesStealthModeAvailable,
               event(gen::VarExternalDevicesStealthModeAvailableChanged), m_remoteControl);

    gen::MemCamera& c = m_access.camera();
    // Filter type 1 supplies the diopter name. The front filter is asked first, so with type 1 at
    // both ends its name is shown and the rear one is not. With neither, the diopter is reported
    // absent and its name emptied, so that no old name remains.
    if (uint32_t(c.CamFrontFilterType) == 1) {
        setAndPost(c.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(1));
        setPaddedText(c.CamDiopterName, event(gen::VarCamDiopterNameChanged), fieldText(c.CamFrontFilterName));
    } else if (uint32_t(c.CamRearFilterType) == 1) {
        setAndPost(c.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(1));
        setPaddedText(c.CamDiopterName, event(gen::VarCamDiopterNameChanged), fieldText(c.CamRearFilterName));
    } else {
        setAndPost(c.CamDiopterPresent, event(gen::VarCamDiopterPresentChanged), uint8_t(0));
        setPaddedText(c.CamDiopterName, event(gen::VarCamDiopterNameChanged), "");
    }
}
