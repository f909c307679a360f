#include "GaugePeer.h"

#include <sstream>

namespace bktest {

GaugePeer::GaugePeer(const std::string& link, const std::string& key)
    : m_peer("hdqgauge.py", { "serve", link })
{
    if (!key.empty())
        this->key(key);
}

std::vector<std::string> GaugePeer::transfers()
{
    std::istringstream words(command("transfers"));
    std::vector<std::string> taken;
    for (std::string word; words >> word;) {
        if (word != "-")
            taken.push_back(word);
    }
    return taken;
}

} // namespace bktest
