// The document's number texts: written with "." whatever the locale, read back exactly;
// an older file's one "," is taken, anything else that is no whole number is refused.

#include "exchange/xml_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using telvaro::XmlDoc;

TEST(XmlDocNumbers, WrittenTextReadsBackTheSameDouble)
{
    // Catches a lossy or locale-dependent number text.
    for (double v : {0.0, 1.5, -5.25, 25.4, 1.0 / 3.0, 1e-12, 123456789.125, -0.0}) {
        const std::string text = XmlDoc::numberText(v);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        const auto back = XmlDoc::readNumber(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, v) << text;
    }
    EXPECT_EQ(XmlDoc::numberText(-0.0), "0");
}

TEST(XmlDocNumbers, ReaderTakesOneCommaAndRefusesOtherText)
{
    // Catches a silent zero for text that is no number.
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    const Row rows[] = {
        {"1,5", 1.5}, {"1.5", 1.5}, {"-2", -2.0}, {"+3", 3.0}, {"1e3", 1000.0},
        {"abc", std::nullopt}, {"", std::nullopt}, {"1,5,0", std::nullopt}, {"1.5,0", std::nullopt},
        {"1.5x", std::nullopt}, {" 1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(XmlDoc::readNumber(row.text), row.value) << row.text;
    EXPECT_EQ(XmlDoc::readInteger("2"), 2);
    EXPECT_EQ(XmlDoc::readInteger("True"), std::nullopt);
    EXPECT_EQ(XmlDoc::readInteger("1.0"), std::nullopt);
}

}  // namespace
