#pragma once

// The world range-finder runs in: the test world (the 23 blocks, the real broker, a recorder
// of every posted event, this process as another program) with the real settings manager
// under the supervisor stand-in filling the blocks, the distance-device peer holding the line
// "/dev/ttymxc1" under the root, and the real range-finder as a child.

#include "ChildProgram.h"
#include "DistanceDevicePeer.h"
#include "SetAndPost.h"
#include "SettingsManager.h"
#include "TestRoot.h"
#include "World.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rftest {

using serialtest::Bytes;

using testsupport::eventually;
using testsupport::SettingsManager;

class RangeFinderWorld : public testsupport::WorldTest {
protected:
    RangeFinderWorld();

    // The line's node under the root.
    std::string node() const { return root().path("/dev/ttymxc1"); }
    // The distance device on the line.
    void attachDevice();
    // Starts range-finder; with a device, returns once the program answers its events (the
    // one control frame that took is taken from the peer, the records from the recorder).
    void startProgram();

    // The peer's next frames, waiting (bounded) for `count` intact ones: a payload in hex per
    // intact frame and "!<error>" per broken one, everything received since the last ask.
    std::vector<std::string> frames(int count);
    // The program's CPU time in seconds so far (user and system).
    double cpuSeconds() const;

    // Writes the field and posts its event, as set-and-post does; `always` posts also when
    // the value does not change.
    template <typename T, typename V>
    void set(T& field, uint32_t event, V value, bool always = false)
    {
        if (always) {
            field = T(value);
            post(int(event), 0, 0);
        } else {
            setAndPost(field, Notify { event, 0, 0 }, T(value));
        }
    }

    // The metric focus scale, read in place by the program: infinity at 0 counts, 250 mm at
    // 60000, linear in the reciprocal, so a distance d lies at 0.25 m / d of the travel.
    void writeFocusTable(bool active);

    gen::MemDistanceMeasure& distance { mem<gen::MemDistanceMeasure>() };

    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<serialtest::DistanceDevicePeer> device;
    std::unique_ptr<testsupport::ChildProgram> program;
};

} // namespace rftest
