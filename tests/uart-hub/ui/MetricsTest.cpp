// The cached text metrics against the literal measurement (its own program: the literal way
// resets cairo's static data, which must happen before any cached face is opened).

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

TEST(TextMetrics, CachedAgreesWithTheLiteralMeasurement)
{
    uitest::Fonts fonts;
    const char* const texts[] = { "", "T 2.8", "1.4", "\xE2\x88\x9E", "Wgjy|", "12' 6\"", "0.35 m" };
    std::vector<std::tuple<int, int, const char*>> cases;
    for (int font : { 0, 1 })
        for (int size : { 20, 35, 45, 55 })
            for (const char* text : texts)
                cases.emplace_back(font, size, text);

    std::vector<TextExtents> literal(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [font, size, text] = cases[i];
        ASSERT_TRUE(uitest::measureTextLiteral(font, size, text, &literal[i]));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [font, size, text] = cases[i];
        TextExtents cached;
        ASSERT_TRUE(Ui::measureText(font, size, text, &cached));
        const TextExtents& l = literal[i];
        EXPECT_EQ(std::vector<int>({ cached.x_bearing, cached.y_bearing, cached.width, cached.height }),
                  std::vector<int>({ l.x_bearing, l.y_bearing, l.width, l.height }))
            << font << " " << size << " '" << text << "'";
    }
}

} // namespace
