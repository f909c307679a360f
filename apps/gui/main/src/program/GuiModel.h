#pragma once
// The GUI model's start-up, run once by the GUI manager before event posting opens, and its
// synchronisation at the start of every refresh cycle.

// Creates every GUI variable, attaches the observer tables and synchronises every variable
// once by force, so each observer sees its variables before the first event. Answers 1.
int initGuiModel();
void syncGuiModel();
