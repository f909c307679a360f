#include "widget-engine/StringProvider.h"

#include "widget-engine/Glue.h"
#include "widget-engine/Label.h"

#include <pcre.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// The calendar times are converted with a 64-bit time_t on every target (the build sets
// _TIME_BITS=64 for this file), so dates after 2038 show right on the 32-bit device too.
static_assert(sizeof(time_t) == 8, "calendar times need a 64-bit time_t");

namespace Engine {
namespace {

constexpr size_t bufferSize = 256;

// What a checked printf conversion may pass.
enum class Argument { Int, LongLong, Double, Text, Unsigned };

// One conversion of a printf format, as read from its '%'.
struct Conversion {
    const char* start { nullptr }; // the '%'
    const char* end { nullptr };   // one past the conversion letter
    char letter { 0 };
    char length[3] {};             // the length modifier, at most two characters
    bool bad { false };            // '*', '$', an overlong length or no letter at the end
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLength(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't'; }

// Reads the conversion that starts at the '%' at p.
Conversion readConversion(const char* p)
{
    Conversion c;
    c.start = p++;
    while (isFlag(*p))
        ++p;
    while (isDigit(*p))
        ++p;
    if (*p == '.') {
        ++p;
        while (isDigit(*p))
            ++p;
    }
    int n = 0;
    while (isLength(*p)) {
        if (n < 2)
            c.length[n] = *p;
        ++n;
        ++p;
    }
    if (n > 2 || *p == '*' || *p == '$' || *p == 0)
        c.bad = true;
    c.letter = *p;
    c.end = *p ? p + 1 : p;
    return c;
}

bool lengthIs(const Conversion& c, const char* length) { return std::strcmp(c.length, length) == 0; }

bool fits(const Conversion& c, Argument argument)
{
    if (c.bad)
        return false;
    const bool integer = c.letter && std::strchr("diouxX", c.letter);
    const bool shortOrInt = lengthIs(c, "") || lengthIs(c, "h") || lengthIs(c, "hh");
    switch (argument) {
    case Argument::Int: return (integer || c.letter == 'c') && shortOrInt;
    case Argument::Unsigned: return integer && shortOrInt;
    case Argument::LongLong: return integer && lengthIs(c, "ll");
    case Argument::Double: return c.letter && std::strchr("fFeEgGaA", c.letter) && (lengthIs(c, "") || lengthIs(c, "l"));
    case Argument::Text: return c.letter == 's' && lengthIs(c, "");
    }
    return false;
}

// True when every conversion of the format passes the argument type and there are at most
// maxConversions of them ("%%" is none).
bool formatTakes(const char* format, Argument argument, int maxConversions)
{
    int conversions = 0;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        const Conversion c = readConversion(p);
        if (!fits(c, argument) || ++conversions > maxConversions)
            return false;
        p = c.end;
    }
    return true;
}

} // namespace

// --- Regex -----------------------------------------------------------------------------------

struct Regex::Compiled {
    std::string pattern;
    pcre* code { nullptr };
    pcre_extra* extra { nullptr };
    unsigned users { 0 };
};

namespace {

// The compilations in use, by pattern; never destroyed, so a Regex may outlive every other
// static object of the program.
std::vector<Regex::Compiled*>& compilations()
{
    static auto* all = new std::vector<Regex::Compiled*>;
    return *all;
}

} // namespace

Regex::~Regex() { release(); }

void Regex::release()
{
    if (!m_compiled)
        return;
    if (--m_compiled->users == 0) {
        std::vector<Compiled*>& all = compilations();
        all.erase(std::find(all.begin(), all.end(), m_compiled));
        if (m_compiled->extra)
            pcre_free_study(m_compiled->extra);
        pcre_free(m_compiled->code);
        delete m_compiled;
    }
    m_compiled = nullptr;
}

void Regex::compile(const char* pattern)
{
    release();
    if (!pattern || !*pattern)
        return;
    for (Compiled* c : compilations()) {
        if (c->pattern == pattern) {
            ++c->users;
            m_compiled = c;
            return;
        }
    }
    const char* error = nullptr;
    int offset = 0;
    pcre* code = pcre_compile(pattern, 0, &error, &offset, nullptr);
    if (!code) {
        ENGINE_LOG(Warning, "RegEx error at character %i: %s", offset, error ? error : "");
        return;
    }
    // Without the study the pattern still matches, only slower: its error is no fault.
    const char* studyError = nullptr;
    pcre_extra* extra = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &studyError);
    m_compiled = new Compiled { pattern, code, extra, 1 };
    compilations().push_back(m_compiled);
}

std::string Regex::groups(const std::string& subject) const
{
    if (!m_compiled)
        return {};
    // The whole match and up to ten groups, with PCRE's work space.
    int vector[33];
    const int rc = pcre_exec(m_compiled->code, m_compiled->extra, subject.c_str(), int(subject.size()), 0, 0, vector, 33);
    if (rc < 0)
        return {};
    const int pairs = rc == 0 ? 11 : rc;
    std::string result;
    for (int group = 1; group < pairs; ++group) {
        const int from = vector[2 * group];
        const int to = vector[2 * group + 1];
        const size_t length = from >= 0 && to >= from ? size_t(to - from) : 0;
        if (result.size() + length + 1 > bufferSize)
            break;
        if (length)
            result.append(subject, size_t(from), length);
    }
    return result;
}

// --- String providers ------------------------------------------------------------------------

namespace detail {

void formatValue(char (&out)[256], const char* format, const char* value)
{
    out[0] = 0;
    if (format)
        std::snprintf(out, sizeof out, format, value ? value : "(null)");
}

void formatValue(char (&out)[256], const char* format, int value)
{
    out[0] = 0;
    if (format)
        std::snprintf(out, sizeof out, format, value);
}

void formatValue(char (&out)[256], const char* format, double value)
{
    out[0] = 0;
    if (format)
        std::snprintf(out, sizeof out, format, value);
}

void formatValue(char (&out)[256], const char* format, long long value)
{
    out[0] = 0;
    if (format)
        std::snprintf(out, sizeof out, format, value);
}

bool formatFitsValue(const char* format, const char*) { return format && formatTakes(format, Argument::Text, 1); }
bool formatFitsValue(const char* format, int) { return format && formatTakes(format, Argument::Int, 1); }
bool formatFitsValue(const char* format, double) { return format && formatTakes(format, Argument::Double, 1); }
bool formatFitsValue(const char* format, long long) { return format && formatTakes(format, Argument::LongLong, 1); }

void logNoProvider(const char* what) { ENGINE_LOG(Error, "%s: No value provider.", what); }

} // namespace detail

StringProviderBase::StringProviderBase(const char* format, const char* regex)
    : m_format(format)
    , m_regex(regex)
{
}

const char* StringProviderBase::checkedFormat(const char* format) const
{
    if (!format)
        return nullptr;
    if (formatFits(format))
        return format;
    ENGINE_LOG(Error, "FormatModifier: format \"%s\" does not fit its value, refused.", format);
    return nullptr;
}

void StringProviderBase::setFormat(const char* format)
{
    if (format && !checkedFormat(format))
        return;
    m_format = format;
    update();
}

void StringProviderBase::setRegex(const char* pattern, bool noUpdate)
{
    m_regex.compile(pattern);
    if (!noUpdate)
        update();
}

void StringProviderBase::publish(const char* formatted, bool applyRegex)
{
    m_text = formatted;
    if (applyRegex && !m_text.empty() && m_regex.isSet())
        m_text = m_regex.groups(m_text);
    if (m_observer)
        m_observer->update();
}

// --- Durations -------------------------------------------------------------------------------

namespace {

int timeCode(char letter)
{
    static const char letters[] = "sSmMhHdD";
    const char* at = letter ? std::strchr(letters, letter) : nullptr;
    return at ? int(at - letters) : -1;
}

} // namespace

TimeStringProvider::TimeStringProvider(const char* format, const ValueProvider<int>* provider, const char* regex)
    : StringProvider<int>(nullptr, provider, regex)
{
    storeFormat(m_timeFormat);
    if (format && !convert(format))
        ENGINE_LOG(Error, "TimeFormatModifier: format \"%s\" cannot be printed, refused.", format);
}

bool TimeStringProvider::formatFits(const char* format) const
{
    return format && formatTakes(format, Argument::Unsigned, 6);
}

bool TimeStringProvider::convert(const char* format)
{
    char converted[sizeof m_timeFormat] {};
    int32_t codes[6] {};
    size_t out = 0;
    int fields = 0;
    const size_t limit = sizeof converted - 1;
    for (const char* p = format; *p && out < limit && fields < 6;) {
        const char c = *p++;
        converted[out++] = c;
        if (c != '%')
            continue;
        // Flags, width and precision stay; the field letter becomes an unsigned conversion.
        while (*p && out < limit) {
            const char d = *p++;
            const int code = timeCode(d);
            if (code >= 0) {
                converted[out++] = 'u';
                codes[fields++] = code;
                break;
            }
            converted[out++] = d;
        }
    }
    converted[out] = 0;
    if (!formatFits(converted))
        return false;
    std::memcpy(m_timeFormat, converted, sizeof m_timeFormat);
    std::memcpy(m_codes, codes, sizeof m_codes);
    return true;
}

void TimeStringProvider::setFormat(const char* format)
{
    if (!format || !convert(format)) {
        ENGINE_LOG(Error, "TimeFormatModifier: format \"%s\" cannot be printed, refused.", format ? format : "(null)");
        return;
    }
    update();
}

void TimeStringProvider::update()
{
    if (!provider()) {
        detail::logNoProvider("TimeFormatModifier");
        return;
    }
    const int v = provider()->value();
    unsigned values[6];
    for (int i = 0; i < 6; ++i) {
        switch (m_codes[i]) {
        case 0: values[i] = unsigned(v % 60); break;
        case 1: values[i] = unsigned(v); break;
        case 2: values[i] = unsigned((v / 60) % 60); break;
        case 3: values[i] = unsigned(v / 60); break;
        case 4: values[i] = unsigned((v / 3600) % 24); break;
        case 5: values[i] = unsigned(v / 3600); break;
        default: values[i] = unsigned(v / 86400); break;
        }
    }
    char out[bufferSize];
    std::snprintf(out, sizeof out, m_timeFormat, values[0], values[1], values[2], values[3], values[4], values[5]);
    publish(out, false);
}

// --- Calendar times --------------------------------------------------------------------------

UnixTimeStringProvider::UnixTimeStringProvider(const char* format, const ValueProvider<long long>* provider,
                                               const char* regex)
    : StringProvider<long long>(nullptr, provider, regex)
{
    storeFormat(format);
}

void UnixTimeStringProvider::update()
{
    if (!provider()) {
        detail::logNoProvider("FormatModifier");
        clearText();
        return;
    }
    char out[bufferSize];
    out[0] = 0;
    const time_t seconds = time_t(provider()->value());
    tm local {};
    if (format() && ::localtime_r(&seconds, &local) && std::strftime(out, sizeof out, format(), &local) == 0)
        out[0] = 0;
    publish(out);
}

// --- Concatenation ---------------------------------------------------------------------------

ConcatModifier::ConcatModifier(TextId templateText, Label* label, const char* regex)
    : m_templateText(templateText)
    , m_label(label)
    , m_regex(regex)
{
    update();
}

void ConcatModifier::push(StringProviderBase* provider)
{
    if (!provider)
        return;
    m_providers.push_back(provider);
    provider->setObserver(this);
}

void ConcatModifier::setTemplate(TextId templateText)
{
    m_templateText = templateText;
    update();
}

void ConcatModifier::update()
{
    std::string joined;
    if (m_templateText == joinedParts)
        for (size_t i = 0; i < m_providers.size() && i < 10; ++i)
            joined += { '%', char('0' + i) };
    const std::string text = compose(m_templateText == joinedParts ? joined.c_str() : lookupText(m_templateText), m_providers);
    if (m_label)
        m_label->setText(text.c_str());
}

std::string ConcatModifier::compose(const char* templateText, const std::vector<StringProviderBase*>& providers)
{
    constexpr size_t capacity = bufferSize - 1;
    std::string out;
    if (!templateText)
        return out;
    for (size_t i = 0; templateText[i] && out.size() < capacity; ++i) {
        const char c = templateText[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        const char next = templateText[i + 1];
        if (!next)
            break;
        ++i;
        if (next == '%') {
            out.push_back('%');
            continue;
        }
        const size_t left = capacity - out.size();
        if (isDigit(next) && size_t(next - '0') < providers.size()) {
            // A text that does not fit is left out whole.
            const std::string& piece = providers[size_t(next - '0')]->text();
            if (piece.size() <= left)
                out += piece;
            continue;
        }
        char marker[16];
        std::snprintf(marker, sizeof marker, "E@%u", unsigned(i));
        out.append(marker, std::min(std::strlen(marker), left));
    }
    return out;
}

// --- Text references -------------------------------------------------------------------------

TextReferenceModifier::TextReferenceModifier(Label* const* labels, int32_t labelCount, const TextId* textIds,
                                             int32_t textCount, ArrayVariable* array, Observer* before)
    : m_array(array)
    , m_before(before)
    , m_labels(labels)
    , m_textIds(textIds)
    , m_labelCount(labelCount)
    , m_textCount(textCount)
{
}

std::string TextReferenceModifier::formatRow(const char* templateText, const uint32_t words[4])
{
    char out[bufferSize];
    out[0] = 0;
    size_t used = 0;
    int argument = 0;
    const char* p = templateText ? templateText : "";
    while (*p) {
        // The piece runs up to and including the next conversion; "%%" stays inside it.
        const char* q = p;
        while (*q && !(q[0] == '%' && q[1] != '%'))
            q += q[0] == '%' ? 2 : 1;
        if (!*q)
            break;
        const Conversion c = readConversion(q);
        if (c.bad || !c.letter)
            break;
        const size_t pieceLength = size_t(c.end - p);
        const size_t left = sizeof out - used;
        if (pieceLength > 253) {
            ENGINE_LOG(Warning, "size of tmpFmt too small!");
            const size_t copied = std::min(pieceLength, left - 1);
            std::memcpy(out + used, p, copied);
            used += copied;
            out[used] = 0;
            return out;
        }
        // The piece without its length modifier: the word is passed as the letter says.
        char piece[bufferSize];
        size_t n = 0;
        for (const char* r = p; r < c.end; ++r)
            if (r < q || r == c.end - 1 || !isLength(*r))
                piece[n++] = *r;
        piece[n] = 0;
        const uint32_t word = argument < 4 ? words[argument] : 0;
        ++argument;
        int written = 0;
        if (std::strchr("diouxXc", c.letter)) {
            written = std::snprintf(out + used, left, piece, int32_t(word));
        } else if (c.letter == 'p') {
            written = std::snprintf(out + used, left, piece, reinterpret_cast<void*>(uintptr_t(word)));
        } else if (std::strchr("aAeEfFgG", c.letter)) {
            float value;
            std::memcpy(&value, &word, sizeof value);
            written = std::snprintf(out + used, left, piece, double(value));
        } else if (c.letter == 's') {
            char packed[5] = { char(word & 0xff), char((word >> 8) & 0xff), char((word >> 16) & 0xff),
                               char((word >> 24) & 0xff), 0 };
            written = std::snprintf(out + used, left, piece, packed);
        } else if (c.letter == 'n') {
            // Not performed: only the text before it is kept.
            piece[size_t(q - p)] = 0;
            written = std::snprintf(out + used, left, "%s", piece);
        } else {
            break;
        }
        if (written < 0 || size_t(written) >= left) {
            used = std::strlen(out);
            return std::string(out, used);
        }
        used += size_t(written);
        p = c.end;
    }
    const size_t rest = std::min(std::strlen(p), sizeof out - 1 - used);
    std::memcpy(out + used, p, rest);
    used += rest;
    return std::string(out, used);
}

namespace {

// The row's four argument words from byte offset first.
void rowWords(const uint8_t* row, size_t first, uint32_t (&words)[4]) { std::memcpy(words, row + first, sizeof words); }

} // namespace

const uint8_t* TextReferenceModifier::beginRows(unsigned rowBytes, const char* who) const
{
    if (m_before)
        m_before->update();
    if (!m_array)
        return nullptr;
    const uint8_t* rows = m_array->address();
    if (!rows || m_array->width() < rowBytes) {
        ENGINE_LOG(Error, "%s: array %s has no rows of %u bytes.", who, m_array->name(), rowBytes);
        return nullptr;
    }
    return rows;
}

void WarningsModifier::update()
{
    const uint8_t* rows = beginRows(24, "WarningsModifier");
    if (!rows)
        return;
    const unsigned rowCount = m_array->rowSize();
    const unsigned width = m_array->width();
    for (int32_t i = 0; m_labels && i < m_labelCount; ++i) {
        if (unsigned(i) >= rowCount || !(m_array->properties(unsigned(i)) & 1) || !m_labels[i])
            continue;
        const char* text = m_textIds && i < m_textCount ? lookupText(m_textIds[i]) : "UNDEFINED";
        uint32_t words[4];
        rowWords(rows + size_t(i) * width, 8, words);
        m_labels[i]->setText(formatRow(text, words).c_str());
    }
}

void InfoModifier::update()
{
    const uint8_t* rows = beginRows(32, "InfoModifier");
    if (!rows)
        return;
    const unsigned width = m_array->width();
    for (int32_t i = 0; m_labels && i < m_labelCount; ++i) {
        if (unsigned(i) >= m_array->rowSize() || !m_labels[i])
            continue;
        const uint8_t* row = rows + size_t(i) * width;
        int32_t choice;
        std::memcpy(&choice, row, sizeof choice);
        const char* text = m_textIds && choice >= 0 && choice < m_textCount ? lookupText(m_textIds[choice]) : "UNDEFINED";
        uint32_t words[4];
        rowWords(row, 16, words);
        m_labels[i]->setText(formatRow(text, words).c_str());
    }
}

} // namespace Engine
