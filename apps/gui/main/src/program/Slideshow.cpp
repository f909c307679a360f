#include "Slideshow.h"

#include "ConfinedPath.h"
#include "FolderAt.h"
#include "FramebufferDevice.h"
#include "Host.h"
#include "Log.h"
#include "PostOnChange.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The product's name names a folder under the stick's KOVA folder: it must stay one name.
bool isOneFolderName(std::string_view name)
{
    return name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool isPng(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return strcasecmp(extension.c_str(), ".png") == 0;
}

// The folder itself, after links, still lies under the stick's folder.
bool staysUnder(const fs::path& folder, const fs::path& stick)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error)
        return true; // a folder that is not there lists nothing anyway
    const fs::path realStick = fs::canonical(stick, error);
    return !error && confined::isWithin(real, realStick);
}

} // namespace

// An image of the stick's folder, opened once: what is drawn is what lies on the stick when
// it is opened, whatever its name or the folder's comes to lead to (a link exchanged for one
// to a file of the unit).
void Slideshow::showStickImage(const std::string& path)
{
    try {
        const folderat::Opened image = folderat::openChecked(path, { host::path("/media/usb") });
        if (!S_ISREG(image.status.st_mode))
            RAISE_ERROR("%s: not a file on the USB stick", path.c_str());
        showPng(m_device, image.file.fd(), path);
    } catch (const std::filesystem::filesystem_error& failure) {
        const bool off = failure.code() == std::errc::operation_not_permitted;
        // A FIFO, device or socket is never opened for reading.
        const bool special = failure.code() == std::errc::not_supported;
        RAISE_ERROR("%s: %s", path.c_str(),
                    off ? "not a file on the USB stick" : special ? "not a regular file" : failure.code().message().c_str());
    }
}

Slideshow::Slideshow(FramebufferDevice& device, const gen::BlockSet& blocks, BrokerLink& link)
    : m_device(device)
    , m_blocks(blocks)
    , m_link(link)
{
}

void Slideshow::load()
{
    m_paths.clear();
    m_index = 0;
    imageShown = false;
    if (m_blocks.get<gen::MemMedia>().UsbState == gen::UsbState::Connected) {
        const auto& product = m_blocks.get<gen::MemPersistent>().ProductName;
        const std::string name(product, strnlen(product, sizeof product));
        const fs::path stick = host::path("/media/usb/");
        const fs::path folder = stick / "KOVA" / name / "IMAGES";
        if (!isOneFolderName(name) || !staysUnder(folder, stick)) {
            LOG(Warn, "Slideshow folder of product \"%s\" refused: it is not a folder on the USB stick", name.c_str());
        } else {
            std::error_code error;
            for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
                if (isPng(entry->path()) && entry->is_regular_file(error))
                    m_paths.push_back(entry->path().string());
            if (error)
                LOG(LogLight, "Could not find images on USB: %s", error.message().c_str());
        }
    }
    if (m_paths.empty()) {
        storeAndPost(m_blocks.get<gen::MemGuiLocal>().MessageShow, gen::Message::ScreenSaverImagesMissing,
                     gen::VarMessageShowChanged, m_link);
        endSaver();
    }
}

bool Slideshow::showCurrent()
{
    return showFrom(1);
}

bool Slideshow::step(int direction)
{
    if (m_paths.empty())
        return false;
    const size_t count = m_paths.size();
    m_index = direction < 0 ? (m_index + count - 1) % count : (m_index + 1) % count;
    return showFrom(direction);
}

bool Slideshow::showFrom(int direction)
{
    const bool hadImages = !m_paths.empty();
    while (!m_paths.empty()) {
        try {
            showStickImage(m_paths[m_index]);
            return true;
        } catch (const std::exception&) {
            // Logged where it was raised, once: a broken file leaves the show, which passes to
            // the next image.
        }
        m_paths.erase(m_paths.begin() + std::ptrdiff_t(m_index));
        const size_t count = m_paths.size();
        if (count != 0)
            m_index = direction < 0 ? (m_index + count - 1) % count : m_index % count;
    }
    m_index = 0;
    if (hadImages) {
        storeAndPost(m_blocks.get<gen::MemGuiLocal>().MessageShow, gen::Message::ScreenSaverFileFormat,
                     gen::VarMessageShowChanged, m_link);
        endSaver();
    }
    return false;
}

void Slideshow::endSaver()
{
    storeAndPost(m_blocks.get<gen::MemGuiLocal>().ScreenSaverActive, uint8_t(0), gen::VarScreenSaverActiveChanged,
                 m_link);
}
