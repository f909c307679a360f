/*
 * Builds lens tables from the motors' real limits, and derives a focus table in one length unit
 * from the table in the other. Requests arrive through handleEvent, which picks the generators. A
 * generator empties its target table in the shared lens block, writes the entries between two
 * bound entries, and sets the size and the active flag only after that, before it posts the
 * change. Generated tables use one fixed encoder range, while a converted table takes range and
 * positions from its source. Both focus paths read label and distance from the same constant
 * texts.
 */
#include "GenericTable.h"

#include "Calculations.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// Range of the generated tables: 105 to 16383, a span of 16278 counts. startGenericRange writes
// these as the table's limits and the generators use them again for the bound entries, so both
// uses must agree.
constexpr int lowEncoder = 105;
constexpr int highEncoder = 0x3FFF;
// 2 to the power of 32, which a float holds exactly. It is only the engraved value of the infinity
// mark; generateMissingScale recognises that mark by its interpolation value of 0 instead.
constexpr float infinityValue = 4294967296.0f;

// These are sums of the bits that IrisProgramming::markFlags sets: 1 for an engraved line, 2 for
// an engraved value, 4 for a value that is not zero. A minor mark is a line alone, NumberMark (2 +
// 4) has a value but no line, and InterpolMark has all three.
enum Flags : int32_t { BoundEntry = 0, MinorMark = 1, NumberMark = 6, InterpolMark = 7 };

using ValueTable = std::span<const char* const>;

// Each list runs from near to far, and its first text is the closest distance it serves. The focus
// code relies on this order: it reads front() and back() as the two ends and walks the list
// forwards or backwards to write the marks.
constexpr const char* metric0[] = { "2.5", "2.6", "2.7", "2.8", "2.9", "3", "3.1", "3.2", "3.3", "3.4", "3.5",
                                    "3.6", "3.8", "4", "4.2", "4.5", "4.7", "5", "5.5", "6", "6.5", "7",
                                    "8", "9", "10", "12", "15", "20", "30", "50", "100" };
constexpr const char* metric1[] = { "1.8", "1.85", "1.9", "1.95", "2", "2.1", "2.2", "2.3", "2.4", "2.5", "2.6", "2.7",
                                    "2.8", "3", "3.2", "3.4", "3.6", "3.8", "4", "4.2", "4.5", "5", "5.5", "6",
                                    "7", "8", "9", "10", "12", "15", "20", "30", "50", "100" };
constexpr const char* metric2[] = { "1.5", "1.55", "1.6", "1.65", "1.7", "1.75", "1.8", "1.85", "1.9", "2", "2.1", "2.2",
                                    "2.3", "2.4", "2.5", "2.6", "2.8", "3", "3.2", "3.4", "3.6", "3.8", "4", "4.5",
                                    "5", "5.5", "6", "7", "8", "10", "12", "15", "20", "30", "50", "100" };
constexpr const char* metric3[] = { "1", "1.05", "1.1", "1.15", "1.2", "1.25", "1.3", "1.35", "1.4", "1.45", "1.5", "1.6",
                                    "1.7", "1.8", "1.9", "2", "2.1", "2.2", "2.3", "2.4", "2.6", "2.8", "3", "3.5",
                                    "4", "4.5", "5", "6", "7", "8", "10", "13", "20", "40" };
constexpr const char* metric4[] = { ".85", ".87", ".9", ".93", ".95", ".97", "1", "1.05", "1.1", "1.15", "1.2",
                                    "1.25", "1.3", "1.35", "1.4", "1.45", "1.5", "1.55", "1.6", "1.7", "1.8", "1.9",
                                    "2", "2.1", "2.2", "2.3", "2.4", "2.6", "2.8", "3", "3.2", "3.5", "4", "4.5",
                                    "5", "6", "7", "8", "10", "13", "20", "40" };
constexpr const char* metric5[] = { ".65", ".67", ".7", ".72", ".74", ".76", ".78", ".8", ".82", ".85", ".9", ".95",
                                    "1", "1.05", "1.1", "1.15", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "2",
                                    "2.2", "2.4", "2.6", "3", "3.5", "4", "5", "6", "7.5", "10", "15", "30" };
constexpr const char* metric6[] = { ".45", ".46", ".48", ".5", ".52", ".54", ".56", ".58", ".6", ".62", ".64", ".66",
                                    ".7", ".75", ".8", ".85", ".9", ".95", "1", "1.1", "1.2", "1.3", "1.4", "1.5",
                                    "1.6", "1.8", "2", "2.2", "2.5", "3", "4", "5", "7", "10", "20" };
constexpr const char* metric7[] = { ".35", ".36", ".37", ".38", ".4", ".42", ".44", ".46", ".48", ".5", ".52", ".54",
                                    ".56", ".58", ".6", ".62", ".65", ".7", ".75", ".8", ".85", ".9", "1", "1.1",
                                    "1.2", "1.3", "1.4", "1.6", "1.8", "2", "2.5", "3", "4", "6", "10" };
constexpr const char* metric8[] = { ".35", ".36", ".37", ".38", ".39", ".4", ".42", ".44", ".46", ".48", ".5",
                                    ".52", ".54", ".56", ".58", ".6", ".62", ".65", ".7", ".75", ".8", ".85",
                                    ".9", ".95", "1", "1.1", "1.2", "1.3", "1.4", "1.6", "1.8", "2", "2.2", "2.5",
                                    "3", "4", "5", "7", "10", "20" };

// The same order in feet and inches. The text is both the label and the source of the number, so
// changing a text moves its mark too.
constexpr const char* imperial0[] = { "8'3", "8'6", "8'9", "9'", "9'3", "9'6", "10'", "10'6", "11'", "11'6", "12'",
                                      "12'6", "13'", "14'", "15'", "16'", "17'", "18'", "19'", "20'", "22'", "24'",
                                      "26'", "28'", "30'", "35'", "40'", "50'", "60'", "80'", "120'", "240'" };
constexpr const char* imperial1[] = { "6'", "6'3", "6'6", "6'9", "7'", "7'3", "7'6", "7'9", "8'", "8'3", "8'6", "8'9",
                                      "9'", "9'6", "10'", "10'6", "11'", "11'6", "12'", "13'", "14'", "15'", "16'",
                                      "17'", "18'", "20'", "22'", "25'", "30'", "35'", "40'", "50'", "60'", "80'",
                                      "120'", "240'" };
constexpr const char* imperial2[] = { "5'", "5'3", "5'6", "5'9", "6'", "6'3", "6'6", "6'9", "7'", "7'3", "7'6", "7'9",
                                      "8'", "8'6", "9'", "9'6", "10'", "10'6", "11'", "12'", "13'", "14'", "15'",
                                      "16'", "18'", "20'", "22'", "25'", "30'", "40'", "50'", "60'", "80'", "120'",
                                      "240'" };
constexpr const char* imperial3[] = { "3'4", "3'6", "3'9", "4'", "4'3", "4'6", "4'9", "5'", "5'3", "5'6", "5'9",
                                      "6'", "6'3", "6'6", "7'", "7'6", "8'", "8'6", "9'", "10'", "11'", "12'",
                                      "13'", "14'", "16'", "18'", "20'", "25'", "30'", "40'", "60'", "120'" };
constexpr const char* imperial4[] = { "2'9", "2'10", "2'11", "3'", "3'1", "3'2", "3'3", "3'4", "3'5", "3'6", "3'7",
                                      "3'8", "3'9", "4'", "4'3", "4'6", "4'9", "5'", "5'3", "5'6", "5'9", "6'",
                                      "6'6", "7'", "7'6", "8'", "8'6", "9'", "10'", "11'", "12'", "13'", "15'",
                                      "17'", "20'", "25'", "30'", "40'", "60'", "120'" };
constexpr const char* imperial5[] = { "2'2", "2'3", "2'4", "2'5", "2'6", "2'7", "2'8", "2'9", "2'10", "2'11", "3'",
                                      "3'3", "3'6", "3'9", "4'", "4'3", "4'6", "4'9", "5'", "5'3", "5'6", "6'",
                                      "7'", "7'6", "8'", "9'", "10'", "11'", "13'", "15'", "20'", "30'", "40'",
                                      "80'" };
constexpr const char* imperial6[] = { "18\"", "19\"", "20\"", "21\"", "22\"", "23\"", "2'", "2'3", "2'6", "2'9",
                                      "3'", "3'3", "3'6", "3'9", "4'", "4'3", "4'6", "5'", "5'6", "6'", "7'",
                                      "8'", "10'", "12'", "15'", "20'", "30'", "60'" };
constexpr const char* imperial7[] = { "14\"", "15\"", "16\"", "17\"", "18\"", "19\"", "20\"", "21\"", "22\"", "23\"",
                                      "2'", "2'3", "2'6", "2'9", "3'", "3'3", "3'6", "3'9", "4'", "4'6", "5'",
                                      "5'6", "6'", "7'", "8'", "10'", "12'", "15'", "20'", "40'" };
constexpr const char* imperial8[] = { "14\"", "15\"", "16\"", "17\"", "18\"", "19\"", "20\"", "21\"", "22\"", "23\"",
                                      "2'", "2'3", "2'6", "2'9", "3'", "3'3", "3'6", "3'9", "4'", "4'6", "5'",
                                      "5'6", "6'", "7'", "8'", "9'", "10'", "12'", "15'", "20'", "30'", "60'" };

// Ordered by first distance, farthest first, so the first list that fits is also the one that
// starts nearest to the close focus. In both sets lists 7 and 8 start alike (.35 and 14 inches),
// but list 8 reaches farther: 20 m instead of 10 m, 60 feet instead of 40. That makes index 8 the
// fallback.
constexpr std::array<ValueTable, 9> metricTables { metric0, metric1, metric2, metric3, metric4,
                                                   metric5, metric6, metric7, metric8 };
constexpr std::array<ValueTable, 9> imperialTables { imperial0, imperial1, imperial2, imperial3, imperial4,
                                                     imperial5, imperial6, imperial7, imperial8 };

// The index counts whole stops from T0.7 at 0, so T2 is index 3. generateIrisTable uses the index
// times 1000 as the interpolation value and goes no higher than index 11, T32.
constexpr float stopTable[] = { 0.7f, 1.0f, 1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f, 32.0f, 45.0f, 64.0f };

// A value table's text in metres: "2.5", "8'3" (feet and inches), "9'" or "18\"" (inches).
float metres(std::string_view text)
{
    // strtof needs a terminating zero, which a string_view does not promise; the copy supplies it.
    const std::string s(text);
    if (const size_t feet = s.find('\''); feet != std::string::npos) {
        // strtof stops at the first character that cannot belong to the number. For "8'3" it reads
        // 8 before the foot mark and 3 after it, giving 8 * 0.3048 + 3 * 0.0254 = 2.5146 m. "9'"
        // has nothing after the mark and gets 0 inches.
        const float inches = feet + 1 < s.size() ? std::strtof(s.c_str() + feet + 1, nullptr) : 0.0f;
        return std::strtof(s.c_str(), nullptr) * 0.3048f + inches * 0.0254f;
    }
    if (s.find('"') != std::string::npos)
        return std::strtof(s.c_str(), nullptr) * 0.0254f;
    return std::strtof(s.c_str(), nullptr);
}

float wholeCentimetres(float metresValue)
{
    // Cuts instead of rounding: 1.609 m becomes 160 and then 1.6 m. Rounding up could select a
    // value list that starts farther away than the lens focuses.
    return float(int(metresValue * 100.0f)) / 100.0f;
}

// The interpolation value is separate from the engraved one because each axis interpolates on its
// own quantity: focus on the reciprocal of the distance, iris on the stop number, zoom on the
// focal length itself.
gen::ScaleValues entry(int32_t flags, int32_t encoder, float engraved, const char* text, float interpol)
{
    gen::ScaleValues value {};
    value.TableEntryFlags = flags;
    value.EncoderValue = encoder;
    value.EngravedValue = engraved;
    sharedtext::write(value.PrimaryEngravedValueAsString, text);
    value.InterpolEngravedVal = interpol;
    return value;
}

void startGenericRange(gen::LensTable& table)
{
    // Clearing has to come first, because it zeroes the four range fields set below. It also
    // switches the table off, and the table stays off until its generator has finished.
    GenericTable::clearLensTable(table);
    table.LensTableMaxInterpolPos = table.LensTableUpperBound = highEncoder;
    table.LensTableMinInterpolPos = table.LensTableLowerBound = lowEncoder;
    // clearLensTable leaves these two flags alone, so values from an earlier table would survive
    // without these lines.
    table.LensTableMotorAtLeftSide = 0;
    table.LensTableInverse = 0;
}

// Takes metres and stores thousandths: 2.5 m becomes an engraved value of 2500 and an
// interpolation value of 1 / 2500 = 0.0004.
gen::ScaleValues valueMark(int32_t encoder, float v, const char* text)
{
    const float engraved = v * 1000.0f;
    return entry(InterpolMark, encoder, engraved, text, 1.0f / engraved);
}

const char* unitText(gen::LenUnit unit)
{
    return unit == gen::LenUnit::Meter ? "Meter" : unit == gen::LenUnit::Feet ? "Feet" : "?";
}

} // namespace

// Both members are references, not copies, so each run works on the current limits and writes
// straight into the lens block. The blocks must outlive this object.
GenericTable::GenericTable(const gen::BlockSet& blocks)
    : m_lens(blocks.get<gen::MemLens>())
    , m_motors(blocks.get<gen::MemMotors>())
{
}

bool GenericTable::handleEvent(const Notify& record)
{
    if (record.id == gen::VarGenerateGenericScalesChanged) {
        // The event alone starts nothing; the flag must be set as well. The event still counts as
        // handled when the flag is 0.
        if (m_lens.GenerateGenericScales) {
            LOG(LogAll, "Generate generic scales!");
            // Equal limits give no range to spread a scale over, so such an axis keeps the table
            // it has. The same test guards iris and zoom.
            if (m_motors.FocusMotor.RealLowerLimit != m_motors.FocusMotor.RealUpperLimit) {
                generateFocusTable(false);
                generateFocusTable(true);
                LOG(LogLight, "New generic focus scales generated");
            }
            if (m_motors.IrisMotor.RealLowerLimit != m_motors.IrisMotor.RealUpperLimit) {
                generateIrisTable();
                LOG(LogLight, "New generic iris scale generated");
            }
            if (m_motors.ZoomMotor.RealLowerLimit != m_motors.ZoomMotor.RealUpperLimit) {
                generateZoomTable();
                LOG(LogLight, "New generic zoom scale generated");
            }
        }
        if (m_lens.GenerateGenericScales) {
            // The request is reset before the post, so a receiver that reads the flag finds 0. If
            // the event comes back here, it therefore does not start a second run.
            m_lens.GenerateGenericScales = 0;
            post(gen::VarGenerateGenericScalesChanged, 0, 0);
        }
        return true;
    }
    if (record.id == gen::VarGenerateMissingScaleChanged) {
        LOG(LogAll, "Generate missing %s scale", unitText(m_lens.GenerateMissingScale));
        generateMissingScale(m_lens.GenerateMissingScale);
        return true;
    }
    return false;
}

void GenericTable::clearLensTable(gen::LensTable& table)
{
    table.TableActive = 0;
    table.LensTableMaxInterpolPos = 0;
    table.LensTableMinInterpolPos = 0;
    table.LensTableUpperBound = 0;
    table.LensTableLowerBound = 0;
    table.LensTableValueListSize = 0;
    // Zeroes the whole entry list, not just the entries in use, so a shorter new table leaves no
    // old entries behind its end. This needs an entry type that may be filled bytewise.
    std::memset(table.LensTableValueList, 0, sizeof table.LensTableValueList);
}

// Marks are spaced by the reciprocal of the distance: infinity sits at 256, and the closest mark
// of the chosen list lies 14592 counts above it. Each unit picks its own list, so a distance need
// not have the same position in the metre and feet tables.
void GenericTable::generateFocusTable(bool imperial)
{
    gen::LensTable& table = imperial ? m_lens.LensTableFocusImperial : m_lens.LensTableFocusMeter;
    const auto& tables = imperial ? imperialTables : metricTables;
    startGenericRange(table);

    const float close = wholeCentimetres(m_motors.FocusMotor.RealLowerLimit);
    size_t k = 8;
    for (size_t i = 0; i < tables.size(); ++i) {
        // Takes the first list that starts at or before the close focus. With 1.6 m, the lists
        // from 2.5 and 1.8 are passed over and the one from 1.5 is taken. If none starts near
        // enough, index 8 stays.
        if (metres(tables[i].front()) <= close) {
            k = i;
            break;
        }
    }
    const ValueTable values = tables[k];
    // Scaled so that dividing by the closest distance gives 14592 again. For the list from 1.5 m,
    // f is 21888: the 1.5 m mark lands at 14592 + 256 = 14848 and the 100 m mark at 218 + 256 =
    // 474.
    const float f = metres(values.front()) * 14592.0f;
    const size_t n = values.size();

    table.LensTableValueList[0] = entry(BoundEntry, lowEncoder, 0.0f, "", 1.0f);
    table.LensTableValueList[1] = entry(InterpolMark, 256, infinityValue, "\u221e", 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // The list is read from its far end, because the encoder position grows as the distance
        // shrinks. Entries thus stay in rising encoder order.
        const char* text = values[n - 1 - i];
        const float v = metres(text);
        table.LensTableValueList[2 + i] = valueMark(int32_t(f / v + 256.0f), v, text);
    }
    table.LensTableValueList[n + 2] = entry(BoundEntry, highEncoder, 0.0f, "", 1.0f);
    // The n marks plus two bounds and the infinity mark; the 36 distances from 1.5 m give 39
    // entries.
    table.LensTableValueListSize = int32_t(n + 3);
    table.TableActive = 1;
    post(imperial ? gen::VarLensTableFocusImperialChanged : gen::VarLensTableFocusMeterChanged, 0, 0);
    LOG(LogAll, "Generic focus table generated");
}

void GenericTable::generateIrisTable()
{
    gen::LensTable& table = m_lens.LensTableIris;
    startGenericRange(table);

    const unsigned lo = uint16_t(m_motors.IrisMotor.RealLowerLimit);
    const unsigned hi = uint16_t(m_motors.IrisMotor.RealUpperLimit);
    // The limits are in thousandths of a stop, and the 5 absorbs a small shortfall: 2995 still
    // counts as stop 3, T2.
    const int first = int((lo + 5) / 1000);
    // An upper limit above 10900 is taken as stop 11, T32, which also keeps the index inside
    // stopTable.
    const int last = hi <= 10900 ? int((hi + 5) / 1000) : 11;
    // A first stop beyond the last gives 0, and the table then holds only its two bounds.
    const int n = last >= first ? last - first + 1 : 0;
    // With a single stop there is no step; that stop sits at the low end.
    const float step = n > 1 ? float(highEncoder - lowEncoder) / float(n - 1) : 0.0f;

    int count = 0;
    table.LensTableValueList[count++] = entry(BoundEntry, lowEncoder, 0.0f, "", -1.0f);
    for (int i = 0; i < n; ++i) {
        // This is the position of the previous stop, from which the third-stop marks are measured.
        // They are added before the stop's own mark to keep the encoder order. With stops 3 to 8
        // the step is 16278 / 5 = 3255.6, so the marks after the first stop fall at 1190 and 2275
        // and the next stop at 3360.
        const float base = float(lowEncoder) + float(i - 1) * step;
        if (i > 0) {
            table.LensTableValueList[count++] = entry(MinorMark, int32_t(base + step / 3.0f), 0.0f, "", -1.0f);
            table.LensTableValueList[count++] = entry(MinorMark, int32_t(base + 2.0f * step / 3.0f), 0.0f, "", -1.0f);
        }
        const int position = first + i;
        const float stop = stopTable[position];
        char text[16];
        std::snprintf(text, sizeof text, stop == std::floor(stop) ? "%1.0f" : "%2.1f", double(stop));
        // The engraved value is the T-number, but interpolation uses the stop number, which grows
        // evenly along the scale: T2.8 is stored as 2800 with 4000.
        table.LensTableValueList[count++] = entry(InterpolMark, int32_t(float(lowEncoder) + float(i) * step),
                                                  stop * 1000.0f, text, float(position) * 1000.0f);
    }
    table.LensTableValueList[count++] = entry(BoundEntry, highEncoder, 0.0f, "", -1.0f);
    table.LensTableValueListSize = count;
    table.TableActive = 1;
    post(gen::VarLensTableIrisChanged, 0, 0);
    LOG(LogAll, "Generic iris table generated");
}

void GenericTable::generateZoomTable()
{
    gen::LensTable& table = m_lens.LensTableZoom;
    startGenericRange(table);

    // Gives thousandths of the limit, rounded through one extra digit: 24.6 becomes 246005 and
    // then 24600.
    const unsigned a = unsigned(5.0f + m_motors.ZoomMotor.RealLowerLimit * 10000.0f) / 10;
    const unsigned b = unsigned(5.0f + m_motors.ZoomMotor.RealUpperLimit * 10000.0f) / 10;
    char shortText[16];
    char longText[16];
    std::snprintf(shortText, sizeof shortText, "%1.0f", double(a) / 1000.0);
    // The integer division drops the fraction, while the short end's format rounds: 24.6 is
    // labelled 25 and 80.9 is labelled 80.
    std::snprintf(longText, sizeof longText, "%d", int(b / 1000));
    table.LensTableValueList[0] = entry(BoundEntry, lowEncoder, 0.0f, "", -1.0f);
    table.LensTableValueList[1] = entry(NumberMark, lowEncoder, float(a), shortText, float(a));
    table.LensTableValueList[2] = entry(NumberMark, highEncoder, float(b), longText, float(b));
    table.LensTableValueList[3] = entry(BoundEntry, highEncoder, 0.0f, "", -1.0f);
    // An upper end of 0 stops here. Size and active flag are still 0 from the clearing, and the
    // stored zoom limits keep their values.
    if (b == 0)
        return;
    setAndPost(m_lens.LensZoomMinValue, Notify { gen::VarLensZoomMinValueChanged, 0, 0 }, float(a) / 1000.0f);
    setAndPost(m_lens.LensZoomMaxValue, Notify { gen::VarLensZoomMaxValueChanged, 0, 0 }, float(b) / 1000.0f);
    table.LensTableValueListSize = 4;
    table.TableActive = 1;
    post(gen::VarLensTableZoomChanged, 0, 0);
    LOG(LogAll, "Generic zoom table generated");
}

// Any unit other than Meter selects feet as the destination. The new scale keeps the source's
// direction and range and gets its marks from the value lists.
void GenericTable::generateMissingScale(gen::LenUnit unit)
{
    const bool toMetric = unit == gen::LenUnit::Meter;
    gen::LensTable& destination = toMetric ? m_lens.LensTableFocusMeter : m_lens.LensTableFocusImperial;
    const gen::LensTable& source = toMetric ? m_lens.LensTableFocusImperial : m_lens.LensTableFocusMeter;
    const int size = std::clamp(source.LensTableValueListSize, 0, 256);
    int i = 1;
    // Skips infinity marks, whose interpolation value is 0, so that i and j end on the outermost
    // entries with a real distance.
    while (i < size && source.LensTableValueList[i].InterpolEngravedVal == 0.0f)
        ++i;
    int j = size - 2;
    while (j > 0 && source.LensTableValueList[j].InterpolEngravedVal == 0.0f)
        --j;
    // A source without a value mark has nothing to convert.
    if (!source.TableActive || destination.TableActive || i >= size - 1 || j < 1) {
        // An active destination also ends here, so an existing scale is not overwritten. An empty
        // source fails too, because j then starts at -2.
        LOG(LogLight, "Generating missing %s scale failed", unitText(unit));
        return;
    }
    const float a = source.LensTableValueList[i].EngravedValue;
    const float b = source.LensTableValueList[j].EngravedValue;
    const float close = wholeCentimetres(std::min(a, b) / 1000.0f);
    const float far = std::max(a, b) / 1000.0f;
    const auto& tables = toMetric ? metricTables : imperialTables;
    size_t k = 8;
    for (size_t t = 0; t < 8; ++t) {
        // The list must cover both ends. A feet source from 5' to 240' gives 1.52 m and 73.15 m,
        // so the metric list from 1.5 to 100 is taken.
        if (metres(tables[t].front()) <= close && metres(tables[t].back()) >= far) {
            k = t;
            break;
        }
    }
    const ValueTable values = tables[k];
    const size_t n = values.size();

    // All marks are computed from this copy, so a later change to the source table cannot mix two
    // states in one scale.
    const gen::LensTable from = source;
    clearLensTable(destination);
    destination.LensTableMaxInterpolPos = from.LensTableMaxInterpolPos;
    destination.LensTableMinInterpolPos = from.LensTableMinInterpolPos;
    destination.LensTableUpperBound = from.LensTableUpperBound;
    destination.LensTableLowerBound = from.LensTableLowerBound;
    destination.LensTableMotorAtLeftSide = 0;
    destination.LensTableInverse = 0;
    destination.LensTableValueList[0] = entry(BoundEntry, from.LensTableValueList[0].EncoderValue, 0.0f, "", 1.0f);
    const auto mark = [&](const char* text) {
        const float v = metres(text);
        // The position is looked up in the source scale by reciprocal distance, so both units show
        // the same distance at the same place.
        return valueMark(uint16_t(Calculations::getAbsValue(from, 1.0f / v, true)), v, text);
    };
    const auto infinity = [&](int sourceIndex) {
        // Reuses the position of the source entry next to its far bound.
        return entry(InterpolMark, from.LensTableValueList[sourceIndex].EncoderValue, infinityValue, "\u221e", 0.0f);
    };
    // Rising distances mean that the source runs from near to far, so infinity goes last.
    // Otherwise it goes first and the list is written backwards. Either way the marks fill entries
    // 1 to n + 1, and the closing bound follows at n + 2.
    if (a < b) {
        for (size_t e = 0; e < n; ++e)
            destination.LensTableValueList[1 + e] = mark(values[e]);
        destination.LensTableValueList[n + 1] = infinity(size - 2);
    } else {
        destination.LensTableValueList[1] = infinity(1);
        for (size_t e = 0; e < n; ++e)
            destination.LensTableValueList[2 + e] = mark(values[n - 1 - e]);
    }
    destination.LensTableValueList[n + 2] = entry(BoundEntry, from.LensTableValueList[size - 1].EncoderValue, 0.0f, "", 1.0f);
    destination.LensTableValueListSize = int32_t(n + 3);
    destination.TableActive = 1;
    post(toMetric ? gen::VarLensTableFocusMeterChanged : gen::VarLensTableFocusImperialChanged, 0, 0);
    LOG(LogAll, "Generating missing %s scale done", unitText(unit));
}
