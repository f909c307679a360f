#pragma once
// What the handler's parts ask of the generated tables, without each including them.

#include <cstdint>

// Whether the id's case copies a whole array, so that records of it arriving together are
// handled once.
bool isCoalescedEvent(uint32_t id);
