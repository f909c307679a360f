#pragma once
// Zeroed blocks of the shared layout for the program's parts to read and write in-process, and
// a broker link without a broker: its posts are kept, which the parts never notice.

#include "Event.h"
#include "ServerConnection.h"
#include "backend/BrokerLink.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <memory>

struct ShellBlocks {
    ShellBlocks()
    {
        blocks.set(persistent.get());
        blocks.set(gui.get());
        blocks.set(dynamic.get());
        blocks.set(distance.get());
        blocks.set(devices.get());
        blocks.set(service.get());
        blocks.set(media.get());
    }

    std::unique_ptr<gen::MemPersistent> persistent = std::make_unique<gen::MemPersistent>();
    std::unique_ptr<gen::MemGuiLocal> gui = std::make_unique<gen::MemGuiLocal>();
    std::unique_ptr<gen::MemDynamic> dynamic = std::make_unique<gen::MemDynamic>();
    std::unique_ptr<gen::MemDistanceMeasure> distance = std::make_unique<gen::MemDistanceMeasure>();
    std::unique_ptr<gen::MemExternalDevices> devices = std::make_unique<gen::MemExternalDevices>();
    std::unique_ptr<gen::MemServiceMode> service = std::make_unique<gen::MemServiceMode>();
    std::unique_ptr<gen::MemMedia> media = std::make_unique<gen::MemMedia>();
    gen::BlockSet blocks;

    struct NoRecords final : ServerConnection::EventHandler {
        void handleEvent(const Notify&) override {}
    } handler;
    BrokerLink link { handler };
};
