#include "BodySink.h"

#include "Request.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<const BodyRoute*>& routes()
{
    static std::vector<const BodyRoute*> registered;
    return registered;
}

} // namespace

BodyRoute::BodyRoute(std::string script, Factory factory)
    : m_script(std::move(script))
    , m_factory(std::move(factory))
{
    routes().push_back(this);
}

BodyRoute::~BodyRoute()
{
    std::erase(routes(), this);
}

std::unique_ptr<BodySink> BodyRoute::sinkFor(Request& request)
{
    const auto script = request.params.find("SCRIPT_NAME");
    if (script == request.params.end())
        return nullptr;
    // The latest registration of a script wins, as the newest owner serves it.
    for (auto it = routes().rbegin(); it != routes().rend(); ++it) {
        if ((*it)->m_script == script->second)
            return (*it)->m_factory(request);
    }
    return nullptr;
}
