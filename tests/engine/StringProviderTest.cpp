// String providers as labels see them: printf forms of each value type and the formats that
// are refused, regular expression rewrites, durations, calendar times, concatenation
// templates and the text-reference modifiers that fill labels from array rows.

#include "Support.h"
#include "Texts.h"

#include "widget-engine/Label.h"
#include "widget-engine/StringProvider.h"
#include "widget-engine/ValueProviders.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

using namespace Engine;
using namespace EngineTest;

namespace {

// Counts its notifications.
struct Counter final : Observer {
    void update() override { ++updates; }
    int updates { 0 };
};

// The provider reads its value through a pointer to source, so both live until update has
// formatted. The text goes back as a std::string, independent of the two locals. A null regex, the
// default, leaves the printf result as it is.
template <typename T>
std::string formatted(const char* format, T value, const char* regex = nullptr)
{
    Result<T> source(value);
    StringProvider<T> provider(format, &source, regex);
    provider.update();
    return provider.text();
}

// The initialisers are matched to the fields by position, so a field added to or moved within
// Widget::Descriptor has to be followed here.
const Widget::Descriptor plainWidget { 0, 0, 200, 20, 0, 0, true, 0xffffffff, 0xff000000, false, 0xffa5a5a5,
                                       0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0, 0, 0, 0xff000000, 0,
                                       nullptr, nullptr };

// A label with a literal text, so nothing is looked up at construction.
struct TextLabel {
    // Declared before label because members are built in declaration order and label's constructor
    // is given this descriptor. It holds the address of plainWidget, which lives as long as the
    // program.
    Label::Descriptor descriptor { &plainWidget, 0, "", 0, 0, false };
    Label label { descriptor };
};

class StringProviders : public ::testing::Test {
protected:
    // The language is shared by the whole program and some tests switch it to German. Resetting it
    // here works even when an expectation failed, so the next test starts in English again.
    void TearDown() override { setLanguage(English); }
};

} // namespace

TEST_F(StringProviders, PrintfFormsOfEachValueType)
{
    EXPECT_EQ(formatted<int>("%d", 42), "42");
    // The width of 5 counts the minus sign, so 42 gets two zeros after the sign and not three.
    EXPECT_EQ(formatted<int>("%05d", -42), "-0042");
    EXPECT_EQ(formatted<int>("%x", 255), "ff");
    EXPECT_EQ(formatted<int>("%#o", 255), "0377");
    EXPECT_EQ(formatted<int>("Gain %+d dB", 3), "Gain +3 dB");
    EXPECT_EQ(formatted<int>("%c", 'A'), "A");
    // The hh modifier is accepted for an int, and printf reduces the value to an unsigned char:
    // 300 - 256 = 44.
    EXPECT_EQ(formatted<int>("%hhu", 300), "44");
    EXPECT_EQ(formatted<int>("100%%", 7), "100%") << "a format without conversion";
    // 2.25 has an exact binary form and lies halfway between 2.2 and 2.3, so the tie goes to the
    // even digit. A value such as 2.35 would not test this, because it is not stored exactly.
    EXPECT_EQ(formatted<float>("%.1f", 2.25f), "2.2") << "as printf rounds it";
    EXPECT_EQ(formatted<float>("T%.1f", 5.6f), "T5.6");
    EXPECT_EQ(formatted<float>("%g m", 1.5f), "1.5 m");
    EXPECT_EQ(formatted<float>("%.2e", 1234.5f), "1.23e+03");
    EXPECT_EQ(formatted<double>("%.3lf", 0.5), "0.500");
    EXPECT_EQ(formatted<long long>("%lld frames", 1000000000000LL), "1000000000000 frames");
    EXPECT_EQ(formatted<const char*>("[%-5s]", "ab"), "[ab   ]");
    EXPECT_EQ(formatted<const char*>("%.3s", "Cinefade"), "Cin");
    EXPECT_EQ(formatted<const char*>("%s", nullptr), "(null)");
}

TEST_F(StringProviders, LongResultsAreCutTo255Characters)
{
    // The source keeps the pointer from c_str(), so the string is a named variable that lives
    // through the formatting.
    const std::string long300(300, 'x');
    EXPECT_EQ(formatted<const char*>("%s", long300.c_str()), std::string(255, 'x'));
}

// None of these may reach printf with the provider's value: each would read the wrong type,
// a missing argument or write through %n.
TEST_F(StringProviders, FormatsThatDoNotFitTheValueAreRefused)
{
    // The length modifier has to match the type exactly: %lld is refused here but accepted for a
    // long long, and %ld is refused for both, even on platforms where long is as wide as one of
    // them.
    const char* intFormats[] = { "%n", "%s", "%f", "%d %d", "%*d", "%.*d", "%1$d", "%lld", "%ld", "%p", "%", "%m",
                                 "abc%" };
    // %Lf would read a long double, while a float passed to printf arrives as a double.
    const char* floatFormats[] = { "%d", "%s", "%Lf", "%n", "%f%f", "%c" };
    const char* textFormats[] = { "%d", "%ls", "%n", "%c", "%s%s" };
    const char* longFormats[] = { "%d", "%ld%n" };
    // The type of the first argument selects the provider: 7 tests StringProvider<int>, 7LL
    // StringProvider<long long>. One body therefore covers all four lists.
    const auto check = [](auto value, const char* format) {
        using T = decltype(value);
        SCOPED_TRACE(format);
        // Taken before the provider is built, so a refusal logged by the constructor is found as
        // well as one logged by update.
        const size_t mark = LogFile::mark();
        Result<T> source(value);
        StringProvider<T> provider(format, &source);
        provider.update();
        EXPECT_EQ(provider.text(), "");
        // The refused format was the first one given, so there is no earlier format to fall back
        // on and the text stays empty even after update.
        EXPECT_EQ(provider.format(), nullptr);
        const std::string log = LogFile::since(mark);
        EXPECT_NE(log.find("does not fit its value, refused."), std::string::npos) << log;
    };
    for (const char* f : intFormats)
        check(7, f);
    for (const char* f : floatFormats)
        check(1.5f, f);
    for (const char* f : textFormats)
        check(static_cast<const char*>("text"), f);
    for (const char* f : longFormats)
        check(7LL, f);
}

TEST_F(StringProviders, ARefusedFormatKeepsTheOldOne)
{
    Result<int> source(12);
    StringProvider<int> provider("%d mm", &source);
    Counter concat;
    provider.setObserver(&concat);
    // An accepted format takes effect at once: the text is formatted anew and the observer told,
    // without a call of update.
    provider.setFormat("%03d");
    EXPECT_EQ(provider.text(), "012");
    EXPECT_EQ(concat.updates, 1);
    provider.setFormat("%s");
    EXPECT_STREQ(provider.format(), "%03d");
    EXPECT_EQ(concat.updates, 1) << "a refused format formats nothing";
    provider.update();
    EXPECT_EQ(provider.text(), "012");
}

TEST_F(StringProviders, ARegexKeepsItsGroupsOfTheFirstMatch)
{
    // The value prints as 2.2 and the pattern matches "2.", but the dot stands outside the group
    // and is dropped.
    EXPECT_EQ(formatted<float>("%.1f", 2.25f, "^([0-9]+)\\."), "2");
    // The first match gives REC and 042, which are joined without the hyphen between them. PLAY-7
    // would match too, but the search ends after the first match.
    EXPECT_EQ(formatted<const char*>("%s", "REC-042 PLAY-7", "([A-Z]+)-([0-9]+)"), "REC042");
    EXPECT_EQ(formatted<const char*>("%s", "abc", "(x)?(b)"), "b") << "an unset group adds nothing";
    EXPECT_EQ(formatted<const char*>("%s", "abc", "b"), "") << "a match without groups";
    EXPECT_EQ(formatted<const char*>("%s", "abc", "([0-9]+)"), "") << "no match";
    // Groups are joined while they fit 255 characters: the second copy does not.
    const std::string text(255, 'y');
    // Both groups match all 255 characters. The first fills the limit exactly, and the second,
    // which would make 510, is left out.
    EXPECT_EQ(formatted<const char*>("%s", text.c_str(), "((.*))"), text);
}

// The rows of a list share one compilation of their pattern: one that goes away or takes another
// pattern leaves the others matching.
TEST_F(StringProviders, RegexesOfOnePatternOutliveEachOther)
{
    const char* pattern = "^([A-Z]+)_";
    // Held by pointer so that it can be destroyed in the middle of the test, while second still
    // uses the same pattern.
    auto first = std::make_unique<Regex>(pattern);
    Regex second(pattern);
    {
        Regex third(pattern);
        EXPECT_EQ(third.groups("REEL_7"), "REEL");
    }
    first.reset();
    EXPECT_EQ(second.groups("CLIP_2"), "CLIP");
    // Changing the pattern must act on this object alone. From here on no living Regex uses the
    // old pattern, so fourth below checks that it can be taken up again after its last user has
    // gone.
    second.compile("([0-9]+)$");
    EXPECT_EQ(second.groups("CLIP_2"), "2");
    Regex fourth(pattern);
    EXPECT_EQ(fourth.groups("TAKE_3"), "TAKE");
}

TEST_F(StringProviders, ARegexThatDoesNotCompileIsLoggedAndIgnored)
{
    const size_t mark = LogFile::mark();
    // The pattern has nine characters, so the reported position 9 is its end, where the closing
    // bracket is missed. The text passes through unfiltered, as if no regex had been given.
    EXPECT_EQ(formatted<int>("%d", 5, "(unclosed"), "5");
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find("RegEx error at character 9: "), std::string::npos) << log;

    Result<int> source(5);
    // The literal 0 after the conversion makes the unfiltered text 50, so it can be told from the
    // filtered 5.
    StringProvider<int> provider("%d0", &source, "(5)");
    provider.update();
    EXPECT_EQ(provider.text(), "5");
    provider.setRegex(nullptr);
    EXPECT_EQ(provider.text(), "50") << "removing the regex formats again";
    // Applied at once, this pattern would cut 50 to 5. The second argument holds that back, so the
    // text still shows the result from before.
    provider.setRegex("([0-9])0", true);
    EXPECT_EQ(provider.text(), "50") << "noUpdate leaves the text for the next formatting";
}

TEST_F(StringProviders, WithoutAValueProviderTheTextIsEmptiedAndNobodyNotified)
{
    Result<int> source(3);
    StringProvider<int> provider("%d", &source);
    Counter concat;
    provider.setObserver(&concat);
    provider.update();
    EXPECT_EQ(provider.text(), "3");
    EXPECT_EQ(concat.updates, 1);
    const size_t mark = LogFile::mark();
    // Taking the provider away acts at once: the old 3 is cleared and the message logged without a
    // call of update. The count of 1 comes from the update before.
    provider.setProvider(nullptr);
    EXPECT_EQ(provider.text(), "");
    EXPECT_EQ(concat.updates, 1);
    EXPECT_NE(LogFile::since(mark).find("FormatModifier: No value provider."), std::string::npos);
}

TEST_F(StringProviders, DurationsWithTheirOwnFields)
{
    // Small letters give what is left after the next larger unit, capitals the whole duration in
    // that unit. 90061 seconds are 86400 + 3600 + 60 + 1, hence 1 in each small field, while %M of
    // 7322 seconds is 7322 / 60 = 122 although %H already shows the 2 hours.
    const struct {
        // Six fields is the limit: in the case with seven, the text ends after the sixth, and the
        // bar is dropped along with the last field.
        const char* format;
        // Fields are printed unsigned. For -61 both the remainder -61 % 60 and the minutes -61 /
        // 60 are -1, since C++ truncates toward zero, and -1 reads as 4294967295.
        int seconds;
        const char* expected;
    } cases[] = {
        { "%02d:%02h:%02m:%02s", 90061, "01:01:01:01" },
        { "%.2M:%.2s", 125, "02:05" },
        { "%02h:%02m:%02s", 3599, "00:59:59" },
        { "Media %02D:%02h:%02m:%02s", 2 * 86400 - 1, "Media 01:23:59:59" },
        { "%S s", 75, "75 s" },
        { "%H h %M min", 7322, "2 h 122 min" },
        { "%4s|", 7, "   7|" },
        { "%s%s%s%s%s%s|%s", 61, "111111" },
        { "%s", -61, "4294967295" },
        { "%m", -61, "4294967295" },
        { "no fields", 5, "no fields" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Result<int> source(c.seconds);
        TimeStringProvider provider(c.format, &source);
        provider.update();
        EXPECT_EQ(provider.text(), c.expected);
    }
}

TEST_F(StringProviders, DurationFormatsAreConvertedOnceAndCheckedAsPrintfFormats)
{
    Result<int> source(125);
    TimeStringProvider provider("%.2M:%.2s", &source, "([0-9]+)");
    // Each field letter has become an unsigned printf conversion, with its width or precision
    // kept.
    EXPECT_STREQ(provider.timeFormat(), "%.2u:%.2u");
    provider.update();
    EXPECT_EQ(provider.text(), "02:05") << "the regex is not applied to durations";

    // The new format is converted and the text made anew at once: 125 seconds hold 2 full minutes.
    provider.setFormat("%02m min");
    EXPECT_EQ(provider.text(), "02 min");
    // One bad conversion spoils the whole format: the first entry is refused for its %n although
    // the %s after it is a valid field.
    for (const char* bad : { "%n%s", "%f", "%*s", "%ls" }) {
        SCOPED_TRACE(bad);
        const size_t mark = LogFile::mark();
        provider.setFormat(bad);
        EXPECT_STREQ(provider.timeFormat(), "%02u min") << "a refused format keeps the old one";
        EXPECT_NE(LogFile::since(mark).find("cannot be printed, refused."), std::string::npos);
    }
    // Longer than 63 characters: the converted format is cut there.
    const std::string longFormat = std::string(70, '-') + "%s";
    // The field stands behind the 70 dashes, so the cut removes it whole and 63 dashes remain.
    TimeStringProvider cut(longFormat.c_str(), &source);
    EXPECT_EQ(std::strlen(cut.timeFormat()), 63u);

    Counter concat;
    // With no value to read, update logs and returns without telling the observer, the same rule
    // as for the printf providers.
    TimeStringProvider unbound("%s", nullptr);
    unbound.setObserver(&concat);
    const size_t mark = LogFile::mark();
    unbound.update();
    EXPECT_EQ(concat.updates, 0);
    EXPECT_NE(LogFile::since(mark).find("TimeFormatModifier: No value provider."), std::string::npos);
}

TEST_F(StringProviders, CalendarTimesInSixtyFourBits)
{
    const char* oldZone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned. After this, oldZone
    // serves only to tell whether the variable was set at all.
    const std::string saved = oldZone ? oldZone : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 2147483648 is one more than a signed 32-bit integer holds, so the last two cases would turn
    // into dates before 1970 if the seconds were narrowed on the way.
    const struct {
        long long seconds;
        const char* expected;
    } cases[] = {
        { 0, "1970-01-01 00:00:00" },
        { 1700000000, "2023-11-14 22:13:20" },
        { 2147483648LL, "2038-01-19 03:14:08" },
        { 2208988800LL, "2040-01-01 00:00:00" },
    };
    for (const auto& c : cases) {
        Result<long long> source(c.seconds);
        UnixTimeStringProvider provider("%Y-%m-%d %H:%M:%S", &source);
        provider.update();
        EXPECT_EQ(provider.text(), c.expected) << c.seconds;
    }
    Result<long long> source(2208988800LL);
    // %B is the month's name in the current locale. The group keeps just the leading digits, so
    // the expectation does not depend on that name.
    UnixTimeStringProvider year("%Y %B", &source, "^([0-9]+)");
    year.update();
    EXPECT_EQ(year.text(), "2040") << "the regex cuts calendar texts";
    // An unset TZ means the system's zone and an empty one UTC, so a variable that was not set has
    // to be removed rather than set to an empty string. The tests that run later in this process
    // see the restored zone.
    if (oldZone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

namespace {

// A provider with a fixed text.
struct Fixed {
    explicit Fixed(const char* text)
        : source(text)
        , provider("%s", &source)
    {
        // Compositions read the text as it stands and do not ask the provider to format, so it has
        // to be filled here.
        provider.update();
    }
    // Declared before provider, which is given its address during construction.
    Result<const char*> source;
    StringProvider<const char*> provider;
};

} // namespace

TEST_F(StringProviders, TemplatesTakeTheProvidersTextsByNumber)
{
    Fixed f1("F1");
    Fixed rec("REC");
    const std::string longText(255, 'z');
    Fixed huge(longText.c_str());
    // A number without a provider shows as E@ and the index of the character after the percent
    // sign: in "UB %0 [%1]" the 1 stands at index 8. Numbers have a single digit, so %10 is
    // provider 1 followed by a literal 0.
    const struct {
        const char* templateText;
        // A provider's text goes in whole or not at all: 255 characters fit an empty result, but
        // after "abc" they would make 258, so they are skipped and the literal "def" still
        // follows.
        std::vector<StringProviderBase*> providers;
        std::string expected;
    } cases[] = {
        { "UB %0 [%1]", { &f1.provider }, "UB F1 [E@8]" },
        { "UB %0 [%1]", { &f1.provider, &rec.provider }, "UB F1 [REC]" },
        { "%1-%0", { &f1.provider, &rec.provider }, "REC-F1" },
        { "100%%", {}, "100%" },
        { "%x", {}, "E@1" },
        { "%0", {}, "E@1" },
        { "%10", { &f1.provider, &rec.provider }, "REC0" },
        { "end %", { &f1.provider }, "end " },
        { "abc%0def", { &huge.provider }, "abcdef" },
        { "%0", { &huge.provider }, longText },
        { "", { &f1.provider }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateText);
        EXPECT_EQ(ConcatModifier::compose(c.templateText, c.providers), c.expected);
    }
    // A marker is cut to the space left in the 255 characters.
    const std::string nearlyFull = std::string(253, '.') + "%q";
    EXPECT_EQ(ConcatModifier::compose(nearlyFull.c_str(), {}), std::string(253, '.') + "E@");
}

TEST_F(StringProviders, AConcatenationComposesItsLabelOnEveryProviderChange)
{
    TextLabel target;
    ConcatModifier concat(TextUserButton, &target.label);
    EXPECT_STREQ(target.label.text(), "UB E@4 [E@8]") << "composed once when built, before any provider";

    EngineTest::IntVariable speed("Speed", 10);
    StringProvider<int> number("%d", nullptr);
    Result<const char*> name("Zoom");
    StringProvider<const char*> title("%s", &name);
    concat.push(&number);
    // A null provider is passed over and uses up no number, so title becomes %1 and not %2.
    concat.push(nullptr);
    concat.push(&title);
    // Pushing makes the concatenation the provider's observer, which is how later changes reach
    // the label.
    EXPECT_EQ(number.observer(), &concat);
    EXPECT_STREQ(target.label.text(), "UB E@4 [E@8]") << "pushing does not compose";

    // The change runs through to the label: number formats 10 and notifies concat, which composes.
    // The marker for %1 is replaced by an empty text, because title is there but has not formatted
    // yet.
    number.setProvider(&speed);
    EXPECT_STREQ(target.label.text(), "UB 10 []");
    title.update();
    EXPECT_STREQ(target.label.text(), "UB 10 [Zoom]");
    // The test links the variable to the provider by hand. From here setValue alone drives the
    // chain from variable to provider, concatenation and label.
    speed.observers.push_back(&number);
    speed.setValue(11);
    EXPECT_STREQ(target.label.text(), "UB 11 [Zoom]");

    TextLabel other;
    ConcatModifier second(TextFirst, &other.label);
    // A provider has room for one observer, so this push takes number away from concat. The first
    // label therefore keeps 11 below.
    second.push(&number);
    speed.setValue(12);
    EXPECT_STREQ(other.label.text(), "12");
    EXPECT_STREQ(target.label.text(), "UB 11 [Zoom]") << "a provider notifies the last concatenation that took it";

    // Composes at once. The new template names no provider, so the 12 disappears though number is
    // still in the list.
    second.setTemplate(TextFocus);
    EXPECT_STREQ(other.label.text(), "Focus");
    setLanguage(German);
    // The template is kept as a text id and looked up at each composition, so update brings in the
    // language set just before.
    second.update();
    EXPECT_STREQ(other.label.text(), "Fokus");
}

// Parts without a template of their own (a date of day, month and year) run on with nothing
// between them, in push order, and follow each provider's change.
TEST_F(StringProviders, JoinedPartsShowOneAfterAnother)
{
    TextLabel target;
    // joinedParts stands in the place of a text id. With nothing pushed yet, the result is empty
    // and holds no markers.
    ConcatModifier date(ConcatModifier::joinedParts, &target.label);
    EXPECT_STREQ(target.label.text(), "");
    Result<int> day(29);
    Result<int> month(12);
    EngineTest::IntVariable year("Year", 2026);
    StringProvider<int> dayText("%02i/", &day);
    StringProvider<int> monthText("%02i/", &month);
    StringProvider<int> yearText("%04i", &year);
    for (StringProvider<int>* part : { &dayText, &monthText, &yearText }) {
        // Pushed before it is updated, since the push links the part to date and does not compose
        // by itself. The slashes come from the parts' own formats.
        date.push(part);
        part->update();
    }
    EXPECT_STREQ(target.label.text(), "29/12/2026");
    year.observers.push_back(&yearText);
    year.setValue(2027);
    EXPECT_STREQ(target.label.text(), "29/12/2027");
    setLanguage(German);
    date.update();
    EXPECT_STREQ(target.label.text(), "29/12/2027") << "no template, so nothing to translate";
}

TEST_F(StringProviders, ARegexThatDoesNotMatchLeavesTheTemplateWithoutTheText)
{
    TextLabel target;
    ConcatModifier concat(TextUserButton, &target.label);
    Result<int> value(42);
    StringProvider<int> digits("%d", &value, "^(x)");
    StringProvider<int> plain("%d", &value);
    concat.push(&digits);
    concat.push(&plain);
    // "42" does not match, which leaves the text empty, yet the concatenation is still notified.
    // Its template keeps the blanks on both sides of %0, hence the two spaces.
    digits.update();
    EXPECT_STREQ(target.label.text(), "UB  []") << "the second provider has not formatted yet";
    plain.update();
    EXPECT_STREQ(target.label.text(), "UB  [42]");
}

TEST_F(StringProviders, RowArgumentsAreFormattedByTheirConversionLetter)
{
    float onePointFive = 1.5f;
    uint32_t floatBits;
    // A row holds plain 32-bit words, so a float travels as its bit pattern. A cast would store
    // the number 1 instead.
    std::memcpy(&floatBits, &onePointFive, sizeof floatBits);
    // Characters are packed from the low byte up, giving 0x00434241 for ABC. The zero byte on top
    // ends the text. 0x44434241 has none, so ABCD must end after the four bytes of its word.
    const uint32_t abc = uint32_t('A') | uint32_t('B') << 8 | uint32_t('C') << 16;
    // The conversion letter alone decides how a word is read and length modifiers are dropped:
    // %lld takes one word like %d, and %hhx prints 0x1ff in full. %n prints nothing, and a
    // conversion beyond the four words prints 0.
    const struct {
        const char* templateText;
        std::vector<uint32_t> words;
        std::string expected;
    } cases[] = {
        { "%s", { abc }, "ABC" },
        { "%s", { 0x44434241 }, "ABCD" },
        { "%.1f", { floatBits }, "1.5" },
        { "%d items", { uint32_t(-3) }, "-3 items" },
        { "%u", { uint32_t(-3) }, "4294967293" },
        { "M%d: %s at %.2f", { 2, abc, floatBits }, "M2: ABC at 1.50" },
        { "%ld|%lld|%Lf|%hhx", { 7, 8, floatBits, 0x1ff }, "7|8|1.500000|1ff" },
        { "%c%c", { 'o', 'k' }, "ok" },
        { "100%% %d", { 7 }, "100% 7" },
        { "%d%%", { 7 }, "7%%" },
        { "a%nb", { 0 }, "ab" },
        { "%d %d %d %d %d", { 1, 2, 3, 4 }, "1 2 3 4 0" },
        { "plain", {}, "plain" },
        { "", { 1 }, "" },
        { "%*d", { 5, 6 }, "%*d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateText);
        // Zeroed because most cases give fewer than four words. A case may not list more than
        // four, or the copy below would run past the array.
        uint32_t words[4] {};
        std::copy(c.words.begin(), c.words.end(), words);
        EXPECT_EQ(TextReferenceModifier::formatRow(c.templateText, words), c.expected);
    }
}

TEST_F(StringProviders, RowTextsAreCutToTheirBuffer)
{
    const uint32_t words[4] { 1, 2, 3, 4 };
    // This literal piece is longer than the buffer by itself, so it is cut to 255, a message is
    // logged and the conversion after it is lost.
    const std::string longPiece = std::string(260, '-') + "%d";
    const size_t mark = LogFile::mark();
    EXPECT_EQ(TextReferenceModifier::formatRow(longPiece.c_str(), words), std::string(255, '-'));
    EXPECT_NE(LogFile::since(mark).find("size of tmpFmt too small!"), std::string::npos);
    // 250 dashes and the 1 make 251 characters, which leaves room for four of the ten plus signs.
    // The second conversion no longer fits.
    const std::string nearlyFull = std::string(250, '-') + "%d" + std::string(10, '+') + "%d";
    EXPECT_EQ(TextReferenceModifier::formatRow(nearlyFull.c_str(), words), std::string(250, '-') + "1" + "++++");
}

namespace {

// Rows of words in memory, with a property per row.
class Rows final : public ArrayVariable {
public:
    // The width is in bytes but the rows are given in words. A row shorter than the width is
    // filled up with zero bytes, and a longer one is cut.
    Rows(unsigned width, std::vector<std::vector<uint32_t>> rows, std::vector<int> properties = {})
        : m_width(width)
        , m_properties(std::move(properties))
    {
        m_bytes.resize(size_t(width) * rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            std::memcpy(m_bytes.data() + r * width, rows[r].data(), std::min<size_t>(width, rows[r].size() * 4));
        m_rows = unsigned(rows.size());
    }
    const char* name() const override { return "Rows"; }
    uint8_t* address() const override { return const_cast<uint8_t*>(m_bytes.data()); }
    unsigned width() const override { return m_width; }
    unsigned rowSize() const override { return m_rows; }
    unsigned columnSize() const override { return 0; }
    // Rows without an entry report 7, which the warnings test relies on to have rows shown when it
    // gives no list.
    int properties(unsigned row) const override { return row < m_properties.size() ? m_properties[row] : 7; }
    // Cells cannot be reached through typed variables here, so a modifier under test has to read
    // the raw bytes from address().
    ScalarVariable<int>* getIntVariable(unsigned, unsigned) const override { return nullptr; }
    ScalarVariable<float>* getFloatVariable(unsigned, unsigned) const override { return nullptr; }
    Engine::StringVariable* getStringVariable(unsigned, unsigned) const override { return nullptr; }

private:
    unsigned m_width;
    std::vector<uint8_t> m_bytes;
    std::vector<int> m_properties;
    unsigned m_rows { 0 };
};

// The table points at the labels of the same object, so a copy's table would still point at the
// original's. The text "old" marks labels that a modifier did not touch.
struct FourLabels {
    FourLabels()
    {
        for (int i = 0; i < 4; ++i) {
            labels[i].label.setText("old");
            table[i] = &labels[i].label;
        }
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const TextLabel& l : labels)
            out.emplace_back(l.label.text());
        return out;
    }
    TextLabel labels[4];
    Label* table[4] {};
};

} // namespace

TEST_F(StringProviders, WarningsFillTheLabelsOfValidShownRows)
{
    const uint32_t abc = uint32_t('A') | uint32_t('B') << 8 | uint32_t('C') << 16;
    // 24 bytes are six words. The text's arguments start at the third, so row 1 shows its 4 and X
    // and not the leading nines. A property of 0 hides row 2.
    Rows rows(24, { { 0, 0, 3, abc }, { 9, 9, 4, uint32_t('X') }, { 0, 0, 5, 0 } }, { 1, 1, 0 });
    FourLabels view;
    const TextId ids[] = { TextWarning, TextWarning };
    Counter before;
    WarningsModifier warnings(view.table, 4, ids, 2, &rows, &before);
    warnings.update();
    EXPECT_EQ(before.updates, 1) << "the observer before is updated first";
    EXPECT_EQ(view.texts(), (std::vector<std::string> { "Motor 3: ABC", "Motor 4: X", "old", "old" }))
        << "row 2 is not shown, rows 3 on do not exist";

    // Texts are chosen by row number here. Two ids serve rows 0 and 1, and the shown row 2 has
    // none left.
    Rows more(24, { { 0, 0, 1, 0 }, { 0, 0, 2, 0 }, { 0, 0, 7, 0 } });
    WarningsModifier undefined(view.table, 4, ids, 2, &more);
    undefined.update();
    EXPECT_EQ(view.texts()[2], "UNDEFINED") << "a row without a text id";

    Rows narrow(16, { { 0, 0, 1, 0 } });
    WarningsModifier refused(view.table, 4, ids, 2, &narrow);
    // Taken after the construction, so the message has to come from update: the row width is
    // checked there.
    const size_t mark = LogFile::mark();
    refused.update();
    EXPECT_NE(LogFile::since(mark).find("has no rows of 24 bytes"), std::string::npos);
}

TEST_F(StringProviders, InfoRowsChooseTheirText)
{
    float volts = 7.4f;
    uint32_t bits;
    std::memcpy(&bits, &volts, sizeof bits);
    // Here the first word picks the text: 1 takes TextInfo, 0 TextWarning, and 5 lies beyond the
    // two ids. The arguments start at the fifth word, which together with four argument words
    // gives the 32 bytes. The row starting with -1 has no label to go to.
    Rows rows(32, { { 1, 0, 0, 0, bits, 80 }, { 0, 0, 0, 0, 2, uint32_t('Z') }, { 5, 0, 0, 0, 1 }, { uint32_t(-1) } },
              { 0, 0, 0, 0 });
    FourLabels view;
    const TextId ids[] = { TextWarning, TextInfo };
    InfoModifier info(view.table, 3, ids, 2, &rows);
    // Switched after the modifier was built, so the German text shows that ids are looked up
    // during update.
    setLanguage(German);
    info.update();
    EXPECT_EQ(view.texts(), (std::vector<std::string> { "Akku 7.4 V (80)", "Motor 2: Z", "UNDEFINED", "old" }))
        << "rows are shown whatever their properties; only three labels are given";
}
