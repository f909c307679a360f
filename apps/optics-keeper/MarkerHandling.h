#pragma once

// One set of up to eight marks on a lens axis (focus, iris, zoom or the distance device's
// focus marks). The marks live in shared variables as normalised positions (negative: the
// slot is free) and, where the set has them, as absolute values (a distance, a T-number), so
// a mark keeps its distance or stop when another lens table arrives. The set reports when the
// axis position enters a mark's band or crosses a mark in one step.

#include <functional>
#include <vector>

struct Marker {
    float* value { nullptr };
    float* absValue { nullptr };
    // Writers of the position and the absolute value; empty ones store into the pointers.
    std::function<void(float)> setValueHook;
    std::function<void(float)> setAbsValueHook;

    void setValue(float x) const;
    float absoluteValue() const { return absValue ? *absValue : 0.0f; }
    void setAbsValue(float x) const;
};

class MarkerHandling {
public:
    explicit MarkerHandling(float tolerance)
        : tolerance(tolerance)
    {
    }
    virtual ~MarkerHandling() = default;

    // Reached or passed a mark.
    std::function<void(Marker&)> onMarker;
    std::function<float(float)> toAbsolute;
    std::function<float(float)> fromAbsolute;
    std::vector<Marker> markers;

    void update(float position);
    // The first free slot takes the last position.
    void addMarker();
    void clearNearMarker();
    void clearAll();
    // Moves every mark with an absolute value onto the current table.
    void recomputeFromAbsolute();
    // The near mark's position, -1 without one.
    float nearMarkerValue() const;

    float lastPosition { 0.0f };
    float tolerance;
    int nearIndex { -1 };
    bool maxReached { true };
};
