#pragma once

// The companion-app interface: device information, update upload and status, file access
// and folder listings, chosen by PATH_INFO.

#include <string>

class Request;

class ZrmApp {
public:
    ZrmApp();
    ZrmApp(const ZrmApp&) = delete;
    ZrmApp& operator=(const ZrmApp&) = delete;

    // Answers and ends the request; version is 1 or 2 (the script name's interface).
    void handleRequest(Request& request, int version);
};
