#pragma once

// Operations that publish shared variables, run in the test world: the library works on the
// blocks as the settings manager creates them and posts through this process's connection to
// the real broker, so a test sees which values were posted and that unchanged ones were not.

#include "LensState.h"
#include "TestSupport.h"
#include "World.h"

namespace calculationstest {

class Publishing : public testsupport::WorldTest {
protected:
    void SetUp() override { ASSERT_TRUE(published().empty()); }

    Calculations::LensState calc { blocks() };
};

} // namespace calculationstest
