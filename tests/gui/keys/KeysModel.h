#pragma once
// The keys' test model built once per process as the program builds its model: variables,
// the test page modules' setup, their observer tables, one forced synchronisation.

// Idempotent; true once the model stands.
bool buildKeysModel();
