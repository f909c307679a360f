#pragma once
// The GUI model's start-up, run once by the GUI manager before event posting opens, and its
// synchronisation at the start of every refresh cycle.

// Creates every GUI variable, sets up the page modules, attaches the observer tables and
// synchronises every variable once by force, so each observer sees its variables before the
// first event. Answers 0, with nothing bound, when the variables cannot be created.
int initGuiModel();
void syncGuiModel();
