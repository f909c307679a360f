#include "FailureText.h"

#include "FileCopy.h"

#include "gen/Blocks.h"
#include "gen/Texts_gen.h"

namespace failuretext {
namespace {

// The reasons the user reads, by the kind of error: ids of the text table.
struct Reason {
    std::errc code;
    unsigned id;
};
constexpr Reason reasons[] = {
    { std::errc::no_space_on_device, 491 }, // "Not enough space"
    { std::errc::file_too_large, 492 }, // "File too large"
    { std::errc::no_such_file_or_directory, 1130 }, // "File not found"
    { std::errc::file_exists, 493 }, // "Already exists"
    { std::errc::permission_denied, 494 }, // "Not allowed"
    { std::errc::operation_not_permitted, 494 },
    { std::errc::read_only_file_system, 495 }, // "Write protected"
    { std::errc::filename_too_long, 496 }, // "Name too long"
    { std::errc::directory_not_empty, 497 }, // "Folder not empty"
    { std::errc::not_supported, 479 }, // "Not a regular file or folder": a device, FIFO or socket
};
constexpr unsigned readOrWriteError = 498;
constexpr unsigned keptNewer = 499; // "Not replaced: the file there is as new or newer"

unsigned reasonId(const std::error_code& code)
{
    if (code == filecopy::keptNewerCode())
        return keptNewer;
    if (code == filecopy::folderTooDeepCode())
        return 478; // "Folder too deep"
    if (code == filecopy::tooManyEntriesCode())
        return 473; // "Too many entries in the folder"
    for (const Reason& reason : reasons)
        if (code == reason.code)
            return reason.id;
    return readOrWriteError;
}

} // namespace

std::string text(unsigned id, gen::Language language)
{
    unsigned index = unsigned(language);
    if (index >= gen::texts::languageCount)
        index = 0;
    return id < gen::texts::textCount ? TranslationTable[index][id] : "";
}

const char* english(unsigned id) { return id < gen::texts::textCount ? TranslationTable[0][id] : ""; }

std::string reason(const std::error_code& code, gen::Language language) { return text(reasonId(code), language); }

std::string withArguments(unsigned id, gen::Language language, std::initializer_list<std::string> arguments)
{
    std::string result = text(id, language);
    size_t n = 0;
    for (const std::string& argument : arguments) {
        const std::string mark = "%" + std::to_string(n++);
        if (const size_t at = result.find(mark); at != std::string::npos)
            result.replace(at, mark.size(), argument);
    }
    return result;
}

std::string withDetail(unsigned id, gen::Language language, const std::string& detail)
{
    return text(id, language) + ":\n" + detail;
}

} // namespace failuretext
