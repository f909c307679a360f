#pragma once

// The lens programming controller as far as the lens manager needs it without the wizard:
// unloading the lens and the third-stop marks of an iris table on full stops. The wizard's
// events are not handled yet: handleEvent declines every event, so they reach the
// dispatcher's "Unhandled event" line.

#include "Event.h"

namespace gen {
class BlockSet;
struct LensTable;
struct MemGuiLocal;
struct MemLens;
struct MemPersistent;
} // namespace gen

class LensProgramming {
public:
    explicit LensProgramming(const gen::BlockSet& blocks);

    bool handleEvent(const Notify& record);

    // The four tables and the description emptied, the table-inverted flags cleared.
    void clearLensTables();
    // Minor marks at a third and two thirds between the stops of a table whose value marks
    // run along the full-stop series.
    void addIrisThirdStops(gen::LensTable& table);

private:
    // A line-only mark at encoder value p, in encoder order.
    static bool insertPoint(gen::LensTable& table, int p);

    gen::MemLens& m_lens;
    gen::MemPersistent& m_persistent;
    gen::MemGuiLocal& m_gui;
};
