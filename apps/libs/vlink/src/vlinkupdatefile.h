#pragma once

// The firmware update file of the motor-bus devices (".xjq"): text records, one a line, with
// fixed-width hexadecimal fields. "SA" headers name the sections (one per device id), "SD"
// descriptors place each section's "SB" data lines in the file, and an "SC" line after a
// section's last data line carries its total checksum. The file comes from a USB stick or an
// upload, so open checks every field, offset and checksum of every section before anything
// is handed to the update engine.

#include "vlinkupdatelog.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Result codes of the file and of the update engine.
enum VLinkUpdateResult : int {
    VLinkUpdateStart = 0,
    VLinkUpdateChecking = 1,
    VLinkUpdateFileOk = 2,
    VLinkUpdateSelectController = 3,
    VLinkUpdateWaitReboot = 4,
    VLinkUpdateWaitBootInfo = 5,
    VLinkUpdateErasing = 6,
    VLinkUpdateProgramming = 7,
    VLinkUpdatePacketLost = 8,
    VLinkUpdateMcuBusy = 9,
    VLinkUpdateFirmwareUpdated = 10,
    VLinkUpdateCompleted = 11,
    VLinkUpdateNoSecondSoftware = 12,
    VLinkUpdateRebootTimeout = -1,
    VLinkUpdateEraseFailed = -2,
    VLinkUpdateBootInfoTimeout = -3,
    VLinkUpdateNoMain = -4,
    VLinkUpdateMissingBootloader = -5,
    VLinkUpdateBootloaderError = -6,
    VLinkUpdateTimedOut = -7,
    VLinkUpdateAlreadyStarted = -8,
    VLinkUpdateChecksumError = -9,
    VLinkUpdateUnsupported = -11,
    VLinkUpdateNameMismatch = -12,
    VLinkUpdateIncompatible = -13,
    VLinkUpdateWrongFile = -14,
    VLinkUpdateNotReadable = -15,
    VLinkUpdateNotFound = -16,
    VLinkUpdateInvalid = -17,
    VLinkUpdateDeviceNotFound = -18,
    VLinkUpdateTooOld = -19,
};

// One section of the file: one firmware part of one device id.
struct VLinkUpdateSection {
    uint8_t id { 0 };
    std::string name;
    std::string version;      // "1.2.3", or "1.2.3rc4" for a release candidate
    uint32_t lastLine { 0 };  // the section has lastLine + 1 data lines
    uint32_t dataOffset { 0 };
    std::string text32;
    std::string text6;
    uint32_t totalSum { 0 };
    uint32_t headerSum { 0 };
};

// Reads width hexadecimal digits at cursor, never beyond end. A blank ends the field early
// (the value keeps the shift of the blank's place); the cursor then moves past the field.
bool parseHex(const char*& cursor, const char* end, int width, uint32_t& out);

class VLinkUpdateFile {
public:
    static constexpr uint32_t FlashBase = 0x08000000;
    static constexpr int LineBytes = 64;

    VLinkUpdateFile() = default;
    virtual ~VLinkUpdateFile() = default;
    VLinkUpdateFile(const VLinkUpdateFile&) = delete;
    VLinkUpdateFile& operator=(const VLinkUpdateFile&) = delete;

    // The largest file taken: three parts of one device (main firmware, bootloader, second
    // controller), each filling the 65536 data lines its line numbers can name, with room for
    // the records around them. A larger file is refused as invalid before it is read.
    static constexpr uint64_t MaxFileBytes = 32u << 20;

    // VLinkUpdateFileOk, or NotFound, Invalid, Unsupported, ChecksumError; also kept.
    int open(const std::string& path, bool closeAfter);
    // The same check in steps, so that a caller's loop goes on meanwhile: begin opens the
    // file and gives VLinkUpdateChecking (or the failure), each advance reads up to maxLines
    // lines and gives VLinkUpdateChecking until the check's result. Each line is read once,
    // whatever the file holds, so the whole check is linear in the file's size.
    int begin(const std::string& path, bool closeAfter);
    int advance(size_t maxLines);
    int result() const { return m_result; }
    bool isOpen() const { return m_in.is_open(); }
    void close();

    const std::vector<VLinkUpdateSection>& sections() const { return m_sections; }
    bool findSection(uint8_t id, VLinkUpdateSection& out) const;

    void seek(uint64_t offset);
    // The next line as a data line of section id: its flash address, line checksum and bytes.
    bool readLine(uint8_t id, uint32_t& address, uint32_t& lineSum, std::vector<uint8_t>& bytes);

    void setLogCallback(VLinkUpdateLog log) { m_log = log; }

private:
    enum class Phase { Idle, Headers, Descriptors, Checksums, Verify };

    int checkReadable();
    bool nextLine(std::string& line);
    // One line (one section for the checksums) of the phase: VLinkUpdateChecking to go on,
    // else the result of the check.
    int headerStep();
    int descriptorStep();
    int checksumStep();
    int verifyStep();
    void toPhase(Phase phase);
    int finish(int result);
    bool checkDataLine(const std::string& line, uint8_t id, uint32_t& address, uint32_t& lineSum,
                       std::vector<uint8_t>& bytes) const;

    int m_result { VLinkUpdateNotFound };
    VLinkUpdateLog m_log { nullptr };
    std::string m_path;
    std::ifstream m_in;
    std::vector<VLinkUpdateSection> m_sections;
    uint64_t m_lineLength { 0 };  // a data line with its newline; 0 until one was seen
    uint64_t m_size { 0 };
    uint64_t m_lastSeek { 0 };
    // The check under way.
    Phase m_phase { Phase::Idle };
    bool m_closeAfter { false };
    int m_sectionOf[256] {};     // index in m_sections + 1 of each device id, 0 for none
    size_t m_section { 0 };      // the section being checked
    uint64_t m_sectionLine { 0 }; // its lines checked
    uint32_t m_sum { 0 };
    std::string m_line;
    std::vector<uint8_t> m_bytes;
};
