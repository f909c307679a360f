#pragma once

// The diopter service: owns the loaded rear-diopter model in MemDiopter and keeps it
// consistent with the diopter settings in MemPersistent and with the lens in use. Loads the
// model files the user picks in the file browser (type DiopterFiles), switches a diopter off
// with a message when it does not suit the lens, the shim or the inputs, turns the distance
// key pad's entry into DiopterDistance and writes the texts of the diopter pages. Every
// broker event comes to handleEvent.

#include "FileBrowserHelper.h"
#include "LensState.h"
#include "ServerConnection.h"

#include <iosfwd>
#include <string>

class EventPoll;

namespace gen {
class BlockSet;
struct MemCamera;
struct MemDiopter;
struct MemGuiLocal;
struct MemPersistent;
struct MemSemiPersistent;
enum class FileBrowserGuiFunction : uint32_t;
} // namespace gen

class Diopter final : public ServerConnection::EventHandler {
public:
    Diopter(EventPoll& poll, const gen::BlockSet& blocks);

    void init(bool removeContent);
    void handleEvent(const Notify& record) override;

    // Reads a model file into MemDiopter, all of it or nothing; throws on a file that is
    // missing, invalid or outside the diopter folders.
    void loadFile(const std::string& path);
    void updateLensMatch();
    void updateShimValid();
    bool isInputMissing() const;
    void updateStrings();
    // One distance: metric as scale * metres, imperial in feet and inches.
    void writeDistance(std::ostream& out, int scale, float metres) const;
    void applyGuiFunction(gen::FileBrowserGuiFunction function);

private:
    void dispatch(const Notify& record);
    void checkActivation();
    void clear();
    void commitDistance();
    void loadRequest();
    void browserSelection();
    void browserGuiFunction();
    void reportInvalidFile();
    bool inDiopterFolders(const std::string& path) const;

    gen::MemPersistent& persistent;
    gen::MemGuiLocal& gui;
    gen::MemSemiPersistent& semi;
    gen::MemDiopter& diopter;
    const gen::MemCamera& camera;
    Calculations::LensState lensState;
    FileBrowserHelper browser;
};
