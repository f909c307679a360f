#pragma once

// Writes a custom ring extension into a ring's EEPROM file and reads it back until both
// agree (three more tries), reporting progress and the outcome through the shared
// variables. The files go through EepromFiles, so a test can stand in for the chip.

#include <string>

namespace gen {
class BlockSet;
struct MemGuiLocal;
struct MemScalePlanner;
} // namespace gen

class EepromFiles {
public:
    virtual ~EepromFiles() = default;
    virtual bool exists(const std::string& path) = 0;
    // Writes bytes at offset without cutting the file; false when it could not be opened
    // (opened stays false) or the write failed.
    virtual bool write(const std::string& path, const std::string& bytes, int offset, bool& opened) = 0;
    // Everything from offset to the end, at most a chip's worth.
    virtual std::string read(const std::string& path, int offset) = 0;
};

// The EEPROM files themselves.
class SysfsEepromFiles final : public EepromFiles {
public:
    bool exists(const std::string& path) override;
    bool write(const std::string& path, const std::string& bytes, int offset, bool& opened) override;
    std::string read(const std::string& path, int offset) override;
};

class RingWriter {
public:
    static constexpr int readBackRetries = 3;

    // The files must outlive the writer.
    RingWriter(const gen::BlockSet& blocks, EepromFiles& files);

    // Writes the extension at offset of the EEPROM at path and verifies it.
    bool storeCustomRing(const std::string& path, int offset, const std::string& bytes);
    bool writeToEeprom(const std::string& path, const std::string& bytes, int offset, bool reportProgress);
    std::string readFromEeprom(const std::string& path, int offset) { return files.read(path, offset); }
    static void logContents(bool mismatch, const std::string& written, const std::string& read);

    // The running write empties the custom ring (its log lines say so).
    bool clearing { false };

private:
    void progress(float percent);

    gen::MemGuiLocal& gui;
    gen::MemScalePlanner& planner;
    EepromFiles& files;
};
