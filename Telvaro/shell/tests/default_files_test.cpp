// The default files the program carries: written under the data root where missing,
// never over a file that is there.

#include "shell/default_files.h"
#include "test_kit.h"

#include "data_root.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DefaultFiles : public ::testing::Test {
protected:
    equipmenttest::DataRoot m_root;
    telvarotest::OffscreenPlatform m_platform;
    telvarotest::ProgramArguments m_args;
    QApplication m_app{m_args.argc, m_args.argv};
};

TEST_F(DefaultFiles, SplashPictureIsWrittenWhereMissingAndAnOperatorsOwnIsKept)
{
    // Catches a first start without the splash picture, and a start that overwrites the
    // picture the operator put there.
    ASSERT_TRUE(telvaro::defaultFiles().contains("C:\\Quivra\\QuivraProducts.bmp"));
    const fs::path picture = m_root.path() / "Quivra" / "QuivraProducts.bmp";
    EXPECT_TRUE(telvaro::writeDefaultFiles().contains("C:\\Quivra\\QuivraProducts.bmp"));
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_FALSE(QImage(QString::fromStdString(picture.string())).isNull()) << "a picture Qt can show";

    equipmenttest::writeFile(picture, "mine");
    EXPECT_TRUE(telvaro::writeDefaultFiles().isEmpty());
    EXPECT_EQ(equipmenttest::readFile(picture), "mine");

    // A data root that cannot be written: the file is named, nothing throws.
    fs::remove(picture);
    fs::permissions(m_root.path() / "Quivra", fs::perms::owner_read | fs::perms::owner_exec);
    QStringList errors;
    const QStringList written = telvaro::writeDefaultFiles(&errors);
    fs::permissions(m_root.path() / "Quivra", fs::perms::owner_all);
    if (getuid() != 0) {  // root writes anywhere
        EXPECT_TRUE(written.isEmpty());
        EXPECT_TRUE(errors.contains("C:\\Quivra\\QuivraProducts.bmp"));
    }
}

TEST_F(DefaultFiles, MapConversionScriptsAreWrittenWhereTheConversionLooksForThem)
{
    // Catches a first start that leaves the map conversion without its scripts, so a wafer's
    // map cannot be read again at a resume.
    const QStringList written = telvaro::writeDefaultFiles();
    for (const char* name : {"script.js", "XMLscript.js"}) {
        EXPECT_TRUE(written.contains(QStringLiteral("C:\\Quivra\\") + QLatin1String(name))) << name;
        const fs::path file = m_root.path() / "Quivra" / name;
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_NE(equipmenttest::readFile(file).find("function"), std::string::npos) << name;
    }
}

}  // namespace
