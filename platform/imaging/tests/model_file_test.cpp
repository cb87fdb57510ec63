// Model files are outside input: every damaged, foreign or missing file is refused with
// an error and leaves no model behind.

#include "imaging_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace imaging::testing {
namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The file with its checksum made right again, so that a check behind it is reached.
std::vector<uint8_t> resealed(std::vector<uint8_t> b) {
  const uint32_t c = crc(b.data(), b.size() - 4);
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<uint8_t>(c >> (8 * i));
  return b;
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putF64(std::vector<uint8_t>& b, size_t at, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

class ImagingAcceptanceModelFiles : public ImagingTest {
 protected:
  void SetUp() override {
    ImagingTest::SetUp();
    cv::Mat p(120, 140, CV_8U, cv::Scalar(40));
    cv::rectangle(p, {50, 40}, {90, 60}, cv::Scalar(220), cv::FILLED);
    cv::circle(p, {60, 75}, 6, cv::Scalar(150), cv::FILLED);
    const MId image = put(p);
    MpatAllocModel(M_DEFAULT_HOST, image, 40, 30, 60, 60, M_NORMALIZED + M_CIRCULAR_OVERSCAN, &m_model);
    ASSERT_NE(m_model, 0);
    ASSERT_EQ(MpatSave(file("good.mmo").c_str(), m_model), 1);
    m_good = readBytes(file("good.mmo"));
    ASSERT_GT(m_good.size(), 200u);
    m_live = hooks::liveObjects();
  }

  // Restoring the file must give 0, write 0, leave the error and allocate nothing.
  void expectRefused(const std::string& path, MInt error) {
    MId model = 12345;
    EXPECT_EQ(MpatRestore(M_DEFAULT_HOST, path.c_str(), &model), 0);
    EXPECT_EQ(model, 0);
    EXPECT_EQ(lastError(), error);
    EXPECT_EQ(hooks::liveObjects(), m_live);
  }

  MId m_model = 0;
  std::vector<uint8_t> m_good;
  size_t m_live = 0;
};

TEST_F(ImagingAcceptanceModelFiles, DamagedForeignAndMissingFilesAreRefusedWithoutAModel) {
  // Catches a restore that trusts sizes from the file (a crash or a huge allocation), or
  // that hands back a half-read model.
  ASSERT_NE(MpatRestore(M_DEFAULT_HOST, file("good.mmo").c_str(), nullptr), 0) << "the intact file must restore";
  m_live = hooks::liveObjects();

  std::vector<uint8_t> random(m_good.size());
  cv::RNG rng(99);
  for (auto& b : random) b = static_cast<uint8_t>(rng.uniform(0, 256));
  std::vector<uint8_t> bitmap;
  {
    MId picture = 0;
    MbufAlloc2d(M_DEFAULT_HOST, 16, 16, 8 + M_UNSIGNED, M_IMAGE, &picture);
    MbufExport(file("foreign.bmp").c_str(), M_BMP, picture);
    MbufFree(picture);
    bitmap = readBytes(file("foreign.bmp"));
    m_live = hooks::liveObjects();
  }
  auto changed = [&](const std::function<void(std::vector<uint8_t>&)>& change, bool reseal) {
    std::vector<uint8_t> b = m_good;
    change(b);
    return reseal ? resealed(b) : b;
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"empty", {}},
      {"truncated in the header", std::vector<uint8_t>(m_good.begin(), m_good.begin() + 50)},
      {"truncated in the pixels", std::vector<uint8_t>(m_good.begin(), m_good.end() - 100)},
      {"one byte short", std::vector<uint8_t>(m_good.begin(), m_good.end() - 1)},
      {"one byte too many", changed([](auto& b) { b.push_back(0); }, false)},
      {"wrong magic", changed([](auto& b) { b[0] = 'X'; }, true)},
      {"wrong version", changed([](auto& b) { putU32(b, 8, 2); }, true)},
      {"random bytes", random},
      {"a bitmap", bitmap},
      {"a pixel flipped", changed([](auto& b) { b[200] ^= 0x10; }, false)},
      {"checksum wrong", changed([](auto& b) { b.back() ^= 0xFF; }, false)},
      {"length field lies", changed([](auto& b) { putU32(b, 12, 0xFFFFFFF0u); }, true)},
      {"model larger than its patch", changed([](auto& b) { putU32(b, 16, 5000); }, true)},
      {"window outside the patch", changed([](auto& b) { putU32(b, 32, 100000); }, true)},
      {"huge patch", changed([](auto& b) { putU32(b, 24, 0x7FFFFFFF); putU32(b, 28, 0x7FFFFFFF); }, true)},
      {"unknown model type", changed([](auto& b) { putU32(b, 40, 77); }, true)},
      {"acceptance not a number", changed([](auto& b) { putF64(b, 64, std::nan("")); }, true)},
      {"angle range beyond half a turn", changed([](auto& b) { putF64(b, 88, 500.0); }, true)},
      {"pixel flag neither 0 nor 255", changed([](auto& b) { b[b.size() - 10] = 7; }, true)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(file("bad.mmo"), row.bytes);
    expectRefused(file("bad.mmo"), M_FORMAT_ERROR);
  }
  {
    SCOPED_TRACE("missing");
    expectRefused(file("nothing here.mmo"), M_FILE_ERROR);
  }
  {
    SCOPED_TRACE("a folder");
    std::filesystem::create_directory(m_root / "folder.mmo");
    expectRefused(file("folder.mmo"), M_FILE_ERROR);
  }
}

TEST_F(ImagingAcceptanceModelFiles, MutatedFilesNeverCrashAndNeverGiveAModel) {
  // A bounded fuzz run over the intact file: flipped bytes, cuts and insertions.
  cv::RNG rng(2024);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> b = m_good;
    switch (rng.uniform(0, 3)) {
      case 0:
        for (int k = rng.uniform(1, 5); k > 0; --k) b[static_cast<size_t>(rng.uniform(0, static_cast<int>(b.size())))] ^= static_cast<uint8_t>(rng.uniform(1, 256));
        break;
      case 1: b.resize(static_cast<size_t>(rng.uniform(0, static_cast<int>(b.size())))); break;
      default: b.insert(b.begin() + rng.uniform(0, static_cast<int>(b.size())), static_cast<uint8_t>(rng.uniform(0, 256))); break;
    }
    // Half of the rounds get a correct checksum, so the checks behind it see the damage.
    if (round % 2 == 0 && b.size() >= 8) b = resealed(b);
    writeBytes(file("fuzz.mmo"), b);
    MId model = 0;
    MpatRestore(M_DEFAULT_HOST, file("fuzz.mmo").c_str(), &model);
    if (model == 0) {
      ++refused;
      EXPECT_NE(lastError(), M_NULL_ERROR);
      EXPECT_EQ(hooks::liveObjects(), m_live);
      continue;
    }
    // A resealed change that only touched values still in range may load; it must
    // then be a usable model.
    MId result = 0;
    MpatAllocResult(M_DEFAULT_HOST, 1, &result);
    MId image = 0;
    MbufAlloc2d(M_DEFAULT_HOST, 140, 120, 8 + M_UNSIGNED, M_IMAGE, &image);
    EXPECT_EQ(MpatFindModel(image, model, result), 1);
    MbufFree(image);
    MpatFree(result);
    MpatFree(model);
    EXPECT_EQ(hooks::liveObjects(), m_live);
  }
  EXPECT_GT(refused, 250);
}

TEST_F(ImagingAcceptanceModelFiles, SavingWhereNoFileCanBeWrittenFailsAndKeepsTheOldFile) {
  // Catches a save that reports success without a file, or that truncates the old file
  // before the new content is there.
  EXPECT_EQ(MpatSave(file("no folder/eye.mmo").c_str(), m_model), 0);
  EXPECT_EQ(lastError(), M_FILE_ERROR);
  EXPECT_EQ(MpatSave("", m_model), 0);
  // A model that cannot be saved (unknown handle) leaves the existing file whole.
  EXPECT_EQ(MpatSave(file("good.mmo").c_str(), 999999), 0);
  EXPECT_EQ(readBytes(file("good.mmo")), m_good);
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace imaging::testing
