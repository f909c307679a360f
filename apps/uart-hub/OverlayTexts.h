#pragma once

// The lens and camera values as the overlay shows them: distances, focal length and T-stop as
// short texts, and the marks of a lens table as scale items.

#include "Scale.h"

#include "gen/Records.h"

#include <functional>
#include <string>

namespace overlaytexts {

// Metres: the infinity sign below 0, else two, one or no decimals by range, chosen before
// rounding ("10.00", "100.0", "123m").
std::string metricDistance(float metres);
// Feet and whole inches ("5'6"); the infinity sign while the metres are negative.
std::string imperialDistance(float metres, int feet, float inches);
// One decimal below 100 mm ("35.0mm"), none from there ("135mm").
std::string focalLength(float millimetres);
// "T " and the stop with its fraction in parts of `precision`.
std::string tStop(float raw, int precision);

// Each entry of an active table marked for the overlay (flag bit 1), in table order, at its
// normalised place between the bounds; oddOnly takes only the entries of odd index. The views
// point into the table. False (nothing called) for a table whose bounds are equal.
bool forEachMark(const gen::LensTable& table, bool oddOnly, const std::function<void(const Ui::Scale::ItemData&)>& mark);

} // namespace overlaytexts
