#include "AddonLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

AddonLogSink& sink()
{
    static AddonLogSink installed;
    return installed;
}

} // namespace

void addon_lib_set_log_sink(AddonLogSink replacement)
{
    sink() = std::move(replacement);
}

void addon_lib_log(int level, const char* format, ...)
{
    if (!sink())
        return;
    char* text = nullptr;
    va_list args;
    va_start(args, format);
    const int length = vasprintf(&text, format, args);
    va_end(args);
    if (length > 0)
        sink()(LogLevel(level), std::string(text, size_t(length)));
    if (length >= 0)
        free(text);
}
