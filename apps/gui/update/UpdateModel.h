#pragma once

// The update program's side of its GUI model: the model's start-up that the engine calls, the
// start values of the update variables, and the writes of the update driver.

#include "UpdateReport.h"

#include <cstddef>
#include <string>

namespace UpdateModel {

// Text keys of the SystemUpdateState entries.
inline constexpr int waitingText = 8;
inline constexpr int runningText = 5;
inline constexpr int failureText = 4;
inline constexpr int successText = 7;
inline constexpr int checkingText = 11;

// The most characters UpdateMessage holds.
inline constexpr size_t messageLength = 300;

int initGuiModel();
void syncGuiModel();

void presetVariables(const std::string& board, const std::string& serial);
void setSteps(int count, int step, int percent);
void setState(int textKey);
// False when the text is longer than the message holds; the message then stays.
bool setMessage(const std::string& text);
int powerHoldTimer();

// The update report's screen: these variables.
UpdateReport::Screen& reportScreen();

} // namespace UpdateModel
