#pragma once

// Variable texts for labels: string providers format a value with a printf format (and may cut
// the result down with a regular expression), time providers format durations and calendar
// times, a concatenation fills a translated template's %0..%9 with the providers' texts, and
// the text-reference modifiers fill a table of labels from the rows of an array.
//
// A format is checked against the provider's value type whenever it is set: a conversion that
// does not fit the type, more than one conversion, a '*' or positional argument, or %n is
// refused with an error line, so no format can make the GUI read a wrong argument.

#include "widget-engine/Object.h"
#include "widget-engine/TextId.h"
#include "widget-engine/Variables.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Engine {

class Label;

// A compiled regular expression; null when none is set or the pattern did not compile. Every
// Regex of one pattern shares one compilation, studied and compiled to machine code where the
// library can: a pattern that many rows of a list apply is compiled once.
class Regex {
public:
    Regex() = default;
    explicit Regex(const char* pattern) { compile(pattern); }
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // A null or empty pattern leaves none; a pattern that does not compile is logged.
    void compile(const char* pattern);
    bool isSet() const { return m_compiled != nullptr; }
    // Capture groups 1, 2, ... of the first match, joined while they fit 255 characters; empty
    // without a match, without groups or on an error.
    std::string groups(const std::string& subject) const;

    struct Compiled;

private:
    void release();
    Compiled* m_compiled { nullptr };
};

class StringProviderBase : public Observer {
public:
    StringProviderBase(const char* format, const char* regex);

    // Stores the format and formats; a format that does not fit the value type is refused and
    // the old one stays.
    virtual void setFormat(const char* format);
    void setRegex(const char* pattern, bool noUpdate = false);

    const std::string& text() const { return m_text; }
    const char* format() const { return m_format; }
    bool hasRegex() const { return m_regex.isSet(); }
    // The one concatenation notified after every formatting.
    void setObserver(Observer* observer) { m_observer = observer; }
    Observer* observer() const { return m_observer; }

protected:
    // Whether a printf (or strftime) format may be used with this provider's value.
    virtual bool formatFits(const char* format) const = 0;
    // Formats through setFormat's check; null (no format) when the check refuses.
    const char* checkedFormat(const char* format) const;
    // text from the formatted buffer, cut down by the regex when one is set, then notified.
    void publish(const char* formatted, bool applyRegex = true);
    void storeFormat(const char* format) { m_format = format; }
    void clearText() { m_text.clear(); }

private:
    const char* m_format;
    Regex m_regex;
    std::string m_text;
    Observer* m_observer { nullptr };
};

namespace detail {

// printf formatting of one value into a 256-byte buffer; the format has been checked.
void formatValue(char (&out)[256], const char* format, const char* value);
void formatValue(char (&out)[256], const char* format, int value);
void formatValue(char (&out)[256], const char* format, double value);
void formatValue(char (&out)[256], const char* format, long long value);
bool formatFitsValue(const char* format, const char* value);
bool formatFitsValue(const char* format, int value);
bool formatFitsValue(const char* format, double value);
bool formatFitsValue(const char* format, long long value);
void logNoProvider(const char* what);

template <typename T>
using FormatType = std::conditional_t<std::is_same_v<T, float>, double, T>;

} // namespace detail

// T is const char*, int, float, double or long long.
template <typename T>
class StringProvider : public StringProviderBase {
public:
    // Nothing is formatted yet.
    StringProvider(const char* format, const ValueProvider<T>* provider = nullptr, const char* regex = nullptr)
        : StringProviderBase(nullptr, regex)
        , m_provider(provider)
    {
        storeFormat(checkedFormat(format));
    }

    void setProvider(const ValueProvider<T>* provider)
    {
        m_provider = provider;
        update();
    }
    const ValueProvider<T>* provider() const { return m_provider; }

    void update() override
    {
        if (!m_provider) {
            detail::logNoProvider("FormatModifier");
            clearText();
            return;
        }
        char out[256];
        detail::formatValue(out, format(), detail::FormatType<T>(m_provider->value()));
        publish(out);
    }

protected:
    bool formatFits(const char* format) const override
    {
        return detail::formatFitsValue(format, detail::FormatType<T>());
    }

private:
    const ValueProvider<T>* m_provider;
};

// A duration in whole seconds, formatted with its own fields: %s seconds within the minute,
// %S total seconds, %m minutes within the hour, %M total minutes, %h hours within the day,
// %H total hours, %d and %D days; printf flags, width and precision apply. At most six fields.
class TimeStringProvider final : public StringProvider<int> {
public:
    TimeStringProvider(const char* format, const ValueProvider<int>* provider = nullptr, const char* regex = nullptr);

    void setFormat(const char* format) override;
    void update() override;
    // The printf format the fields were turned into.
    const char* timeFormat() const { return m_timeFormat; }

protected:
    bool formatFits(const char* format) const override;

private:
    // False when the converted format would not be safe to print six unsigned numbers with.
    bool convert(const char* format);

    int32_t m_codes[6] {};
    char m_timeFormat[64] {};
};

// Seconds since 1970 as a local calendar time with a strftime format; 64-bit on every target.
class UnixTimeStringProvider final : public StringProvider<long long> {
public:
    UnixTimeStringProvider(const char* format, const ValueProvider<long long>* provider = nullptr,
                           const char* regex = nullptr);
    void update() override;

protected:
    bool formatFits(const char* format) const override { return format != nullptr; }
};

// A translated template whose %0..%9 take the texts of the pushed providers, in push order;
// "%%" is one percent sign and any other placeholder shows "E@" and its position. The template
// joinedParts (the empty text's id) shows the providers' texts one after another.
class ConcatModifier final : public Observer {
public:
    static constexpr TextId joinedParts = 0;

    // Composes once.
    ConcatModifier(TextId templateText, Label* label, const char* regex = nullptr);

    // The provider notifies this concatenation from now on; pushing does not compose.
    void push(StringProviderBase* provider);
    void setTemplate(TextId templateText);
    void update() override;

    // The composed text of a template (exposed for the tests of its rules).
    static std::string compose(const char* templateText, const std::vector<StringProviderBase*>& providers);

private:
    std::vector<StringProviderBase*> m_providers;
    TextId m_templateText;
    Label* m_label;
    // Kept for the generated model; composition does not apply it.
    Regex m_regex;
};

// Labels filled from the rows of an array: each row holds four 32-bit format arguments.
class TextReferenceModifier : public Observer {
public:
    TextReferenceModifier(Label* const* labels, int32_t labelCount, const TextId* textIds, int32_t textCount,
                          ArrayVariable* array, Observer* before = nullptr);

    void setArray(ArrayVariable* array) { m_array = array; }

    // A template with four argument words: d i o u x X c as int, p as an address, a A e E f F
    // g G as the float the word holds, s as up to four characters packed lowest byte first.
    // Length modifiers are dropped (the word is always passed as above); %n is not performed.
    static std::string formatRow(const char* templateText, const uint32_t words[4]);

protected:
    // Updates the observer before, then gives the first row when the array has rows of at
    // least rowBytes; null (logged) otherwise.
    const uint8_t* beginRows(unsigned rowBytes, const char* who) const;

    ArrayVariable* m_array;
    Observer* m_before;
    Label* const* m_labels;
    const TextId* m_textIds;
    int32_t m_labelCount;
    int32_t m_textCount;
};

// Rows of 24 bytes: words 2..5 are the arguments; row i fills label i with text i while the
// row is valid and shown.
class WarningsModifier final : public TextReferenceModifier {
public:
    using TextReferenceModifier::TextReferenceModifier;
    void update() override;
};

// Rows of 32 bytes: word 0 chooses the text, words 4..7 are the arguments.
class InfoModifier final : public TextReferenceModifier {
public:
    using TextReferenceModifier::TextReferenceModifier;
    void update() override;
};

} // namespace Engine
