#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProgramSuite.h"
#include "RawHttp.h"
#include "ShownTexts.h"
#include "TestPhotos.h"
#include "VistrelProcess.h"
#include "tests/support/Files.h"

namespace vistrel::e2e {

// Guards against a hang only; conversions under the sanitizers are far quicker.
inline constexpr auto kIntakePatience = std::chrono::seconds(60);

using TSize = std::pair<int, int>;

// The size of the photo "/image" answers at index (1 × 1 while there is none).
std::optional<TSize> ImageSize(int index);
// Polls "/image" at index until something other than the 1 × 1 marker comes back.
std::optional<TSize> AwaitImage(int index);
// Entries 0, 1, ... arrive with these sizes, and nothing after them.
void ExpectEntries(const std::vector<TSize>& sizes);

// Waits until a conversion has its working file in the program's folder tempDir.
bool AwaitConversionUnderway(const std::string& tempDir);
// Waits until the program's folder tempDir holds nothing but the two marker images.
bool AwaitOnlyMarkers(const std::string& tempDir);

// A writer that keeps the file open until Close.
class TSlowWriter {
  public:
    explicit TSlowWriter(const std::string& path);
    ~TSlowWriter() { Close(); }
    TSlowWriter(const TSlowWriter&) = delete;
    TSlowWriter& operator=(const TSlowWriter&) = delete;

    bool Write(const std::string& bytes);
    void Close();

  private:
    int fd_;
};

// A suite of intake tests on one program: each test starts on its folder and stops at its end.
template <typename Suite>
class TIntakeSuite : public TProgramSuite<Suite> {
  protected:
    using Base = TProgramSuite<Suite>;

    void TearDown() override {
        Get("/stop");
        Base::TearDown();
    }

    void Start(const std::string& dir) {
        const auto answer = Get("/start?dir=" + dir);
        ASSERT_TRUE(answer);
        ASSERT_EQ(JpegSize(answer->body), TSize(3, 1));
    }

    // Writes a file and waits until its announcement is in, so that the order is the order of
    // the calls.
    void Announce(const std::string& name, const std::string& bytes) {
        const int before = Base::Notices(kPhotoFound);
        support::writeFile(this->watched_ + "/" + name, bytes);
        ASSERT_TRUE(Base::program_->WaitLines(kNotice, kPhotoFound, before + 1)) << name;
    }

    // A stop while photos convert: a photo long to convert, one queued behind it and two more
    // written while the first converts, then "/stop". The stop is answered without waiting for
    // the conversions, whose results belong to the ended watch period: neither listed nor kept.
    // converted is the number of conversions told when the stop was answered.
    void StopBetweenTwoFiles(int& converted) {
        Start(this->watched_);
        // The first photo is long to convert, and the second waits behind it.
        {
            TSlowWriter writer(this->watched_ + "/big.jpg");
            ASSERT_TRUE(writer.Write(JpegPhoto(9000, 6750)));
            Announce("behind.jpg", JpegPhoto(490, 490));
        }
        const std::string late = JpegPhoto(500, 500);
        ASSERT_TRUE(AwaitConversionUnderway(Base::folder_->TempDir()));
        for (const char* name : {"late1.jpg", "late2.jpg"}) {
            Announce(name, late);
        }
        const auto stopped = Get("/stop");
        ASSERT_TRUE(stopped);
        EXPECT_EQ(JpegSize(stopped->body), TSize(1, 1));
        converted = Base::Notices(kPhotoConverted);
        // What the conversions under way made is removed once they are done.
        EXPECT_TRUE(AwaitOnlyMarkers(Base::folder_->TempDir())) << Base::program_->Stderr();
    }
};

}  // namespace vistrel::e2e
