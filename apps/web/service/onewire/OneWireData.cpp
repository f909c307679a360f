#include "OneWireData.h"

#include "Request.h"

namespace onewire {

void handleModemData(Request& request)
{
    request.sendJsonHeader() << "{ \"result\": 0 }";
    request.end();
}

void handlePremarkedData(Request& request)
{
    request.sendJsonHeader() << "{ \"result\": 0 }";
    request.end();
}

}
