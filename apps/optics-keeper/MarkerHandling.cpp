/*
 * Follows the position of a lens axis against its marks and calls onMarker when the position comes
 * near one or jumps over one. Each update leaves lastPosition and nearIndex behind; adding a mark
 * uses the first, clearing or reading the near mark the second, so both act on the latest update.
 */
#include "MarkerHandling.h"

#include <algorithm>
#include <cmath>

void Marker::setValue(float x) const
{
    if (setValueHook)
        setValueHook(x);
    else
        *value = x;
}

void Marker::setAbsValue(float x) const
{
    if (!absValue)
        return;
    if (setAbsValueHook)
        setAbsValueHook(x);
    else
        *absValue = x;
}

void MarkerHandling::update(float position)
{
    const float a = std::clamp(position, 0.0f, 1.0f);
    const float lo = std::min(a, lastPosition);
    const float hi = std::max(a, lastPosition);
    maxReached = true;
    int near = -1;
    int passed = -1;
    // A free slot, being negative, can't count as passed, since lo is never below 0 after
    // clamping. If several marks match, the highest index wins.
    for (size_t i = 0; i < markers.size(); ++i) {
        const float g = *markers[i].value;
        if (g < 0)
            maxReached = false;
        // With tolerance 0.01, a step from 0.2 to 0.6 passes a mark at 0.4, because 0.39 > 0.2 and
        // 0.41 < 0.6.
        if (std::fabs(g - a) < tolerance)
            near = int(i);
        else if (g - tolerance > lo && g + tolerance < hi)
            passed = int(i);
    }
    // Resting in a band reports its mark once, on the change of nearIndex; that report replaces
    // one for a mark passed in the same step.
    if (near != nearIndex) {
        nearIndex = near;
        if (near != -1) {
            if (onMarker)
                onMarker(markers[size_t(near)]);
            lastPosition = a;
            return;
        }
    }
    if (passed != -1 && onMarker)
        onMarker(markers[size_t(passed)]);
    lastPosition = a;
}

void MarkerHandling::addMarker()
{
    // 0 means "no absolute value", so such a result is not stored.
    const float x = toAbsolute && fromAbsolute ? toAbsolute(lastPosition) : 0.0f;
    const auto free = std::find_if(markers.begin(), markers.end(), [](const Marker& m) { return *m.value < 0; });
    if (free == markers.end())
        return;
    free->setValue(lastPosition);
    if (x != 0.0f)
        free->setAbsValue(x);
}

void MarkerHandling::clearNearMarker()
{
    if (nearIndex < 0 || size_t(nearIndex) >= markers.size())
        return;
    markers[size_t(nearIndex)].setValue(-1.0f);
    markers[size_t(nearIndex)].setAbsValue(0.0f);
}

void MarkerHandling::clearAll()
{
    for (const Marker& marker : markers) {
        marker.setValue(-1.0f);
        marker.setAbsValue(0.0f);
    }
}

void MarkerHandling::recomputeFromAbsolute()
{
    if (!toAbsolute || !fromAbsolute)
        return;
    for (const Marker& marker : markers) {
        if (const float a = marker.absoluteValue(); a != 0.0f)
            marker.setValue(fromAbsolute(a));
    }
}

float MarkerHandling::nearMarkerValue() const
{
    if (nearIndex >= 0 && size_t(nearIndex) < markers.size())
        return *markers[size_t(nearIndex)].value;
    return -1.0f;
}
