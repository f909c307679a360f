#include "ZrmApp.h"

#include "Request.h"

ZrmApp::ZrmApp() = default;

void ZrmApp::handleRequest(Request& request, int /*version*/)
{
    request.sendJsonHeader() << "{ \"result\": 0 }";
    request.end();
}
