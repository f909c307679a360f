#pragma once

// modemdata.cgi and premarkeddata.cgi: each answers and ends its request itself.

class Request;

namespace onewire {

void handleModemData(Request& request);
void handlePremarkedData(Request& request);

}
