#pragma once

// Everything the GUI programs take from the variable bridge.

#include "varbridge/Access.h"
#include "varbridge/Array.h"
#include "varbridge/Availability.h"
#include "varbridge/Enum.h"
#include "varbridge/Flag.h"
#include "varbridge/Limits.h"
#include "varbridge/ProcessControl.h"
#include "varbridge/Scalar.h"
