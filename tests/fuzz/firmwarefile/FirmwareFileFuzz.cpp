// Any bytes as the radio module's firmware file: read or refused with an exception, never
// reaching past the file; a file that is read holds its whole image, whose CRC it names.

#include "Crc.h"
#include "FuzzCheck.h"
#include "TestRoot.h"
#include "firmwarefile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = testsupport::TestRoot::process().folder() + "/module.bin";
    // A new file each time: truncating one makes some file systems flush it on close.
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        const RadioFirmwareFile file = RadioFirmwareFile::read(path);
        check(file.image().size() < size);
        check(file.crc() == crc16Xmodem(0, file.image().data(), file.image().size()));
        check(RadioFirmwareFile::parseVersion(file.versionText()).major == file.version().major);
    } catch (const std::exception&) {
        // Refused: wrong module, short, CRC, or the header's own errors.
    }
    return 0;
}
