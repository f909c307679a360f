#pragma once

// The shared-memory blocks that the lens-state operations read and write. A program hands
// over the blocks it has mapped once, after its start-up; an operation that needs a block the
// program did not hand over raises an error naming the block.

namespace gen {
struct MemPersistent;
struct MemDynamic;
struct MemCamera;
struct MemLens;
struct MemMotors;
struct MemGuiLocal;
struct MemLensProgramming;
struct MemDiopter;
struct MemExternalDevices;
} // namespace gen

namespace Calculations {

struct SharedBlocks {
    gen::MemPersistent* persistent { nullptr };
    gen::MemDynamic* dynamic { nullptr };
    gen::MemCamera* camera { nullptr };
    gen::MemLens* lens { nullptr };
    gen::MemMotors* motors { nullptr };
    gen::MemGuiLocal* guiLocal { nullptr };
    gen::MemLensProgramming* lensProgramming { nullptr };
    gen::MemDiopter* diopter { nullptr };
    gen::MemExternalDevices* externalDevices { nullptr };
};

// Also forgets the inputs cached from the blocks before (the last filter code, the last lens
// whose entrance pupil was published), so the next update publishes afresh.
void setSharedBlocks(const SharedBlocks& blocks);

} // namespace Calculations
