#pragma once
// The GUI's set-and-post: the field is stored and its event handed to the broker link only when
// the value differs, so a reader is never told of a change that did not happen.

#include "SetAndPost.h"
#include "backend/BrokerLink.h"

#include <cstdint>

template <typename T>
void storeAndPost(T& field, T value, uint32_t event, BrokerLink& link)
{
    if (storeChanged(field, value))
        link.post(event);
}
