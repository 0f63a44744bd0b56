// quillet-gallery's tile workers on pictures held in memory: every tile
// wanted is drawn and is the core's thumbnail, no more than the budget is
// queued or held, a later want lets go of the tiles it no longer names, and
// a new place starts with none.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "decode/show.h"
#include "gallery/ui/tiles.h"
#include "palette/choice.h"
#include "platform/sdl/desktop.h"

// The desktop file services' quit request, which nothing here makes.
volatile std::sig_atomic_t QuitRequested = 0;

namespace {

// Every path reads as the same $3C00 picture: its load address, then bytes
// whose bit pairs and nibbles give pixels of four colours.
const std::vector<uint8_t>& pictureBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(17218);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 7 == 0 ? 0x5A : 0x1B + i % 3);
        b[0] = 0x00;
        b[1] = 0x3C;
        return b;
    }();
    return bytes;
}

int32_t readPictureBytes(void*, const char* path, uint8_t* buffer, uint32_t count) {
    if (std::strncmp(path, "/unreadable", 11) == 0) return -1;
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(pictureBytes().size()));
    std::memcpy(buffer, pictureBytes().data(), n);
    return static_cast<int32_t>(n);
}

bool listNothing(void*, const char*, gallery::ListSink) { return false; }

std::mutex DrawnLock;
std::condition_variable DrawnWake;

void tileDrawn(void*) {
    const std::lock_guard<std::mutex> hold(DrawnLock);
    DrawnWake.notify_all();
}

class Tiles : public ::testing::Test {
protected:
    void SetUp() override { workers.start(4, files, tileDrawn, nullptr); }
    void TearDown() override { workers.stop(); }

    // A place of `count` entries, a picture each but those in `without`.
    void place(uint32_t count, const std::vector<uint32_t>& without = {}, const char* prefix = "/p/") {
        std::vector<std::unique_ptr<gallery::PictureAt>> pictures(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (std::find(without.begin(), without.end(), i) != without.end()) continue;
            pictures[i] = std::make_unique<gallery::PictureAt>();
            std::snprintf(pictures[i]->path, sizeof(pictures[i]->path), "%s%u", prefix, i);
        }
        workers.setFolder(std::move(pictures));
    }

    // Waits (at most 30 s) until `count` tiles were drawn; false if they were not.
    bool drawn(uint32_t count) {
        std::unique_lock<std::mutex> hold(DrawnLock);
        return DrawnWake.wait_for(hold, std::chrono::seconds(30), [&] { return workers.drawnCount() >= count; });
    }

    uint32_t held(uint32_t count) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) n += workers.tile(i) != nullptr ? 1 : 0;
        return n;
    }

    gallery::GalleryFiles files{listNothing, readPictureBytes, nullptr};
    TileWorkers workers;
};

std::vector<uint32_t> range(uint32_t first, uint32_t end) {
    std::vector<uint32_t> r(end - first);
    std::iota(r.begin(), r.end(), first);
    return r;
}

// The core's thumbnail of the picture, drawn here as the converter draws it:
// the screen in the colours it shows, scaled.
std::vector<uint8_t> expectedTile() {
    static uint8_t picture[PictureBufferSize];
    startPicture(picture);
    std::memcpy(picture, pictureBytes().data(), pictureBytes().size());
    ColourTable colours;
    RegisterTriples registers;
    std::vector<uint8_t> screen(ScreenBytes);
    {
        const std::lock_guard<std::mutex> hold(ScreenLock);
        const ShownPicture shown = showLoadedPicture("", picture, true, colours, registers, ShowOn::ScreenOnly);
        for (uint16_t row = 0; row < ScreenHeight; ++row) readScreenRow(row, screen.data() + row * ScreenWidth);
        screenColours(nullptr, shown.mode == RenderMode::Mixed, colours);
    }
    std::vector<uint8_t> rgb(TileBytes);
    for (uint32_t row = 0; row < TileFit.height; ++row) {
        scaleThumbnailRow(screen.data(), colours, TileFit, row, rgb.data() + row * TileFit.width * 3);
    }
    return rgb;
}

TEST_F(Tiles, EveryTileWantedIsTheCoresThumbnail) {
    place(50, {3, 7});
    EXPECT_EQ(workers.tileCount(), 48u);
    workers.want(range(0, 50));
    ASSERT_TRUE(drawn(48));
    const std::vector<uint8_t> want = expectedTile();
    for (uint32_t i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* tile = workers.tile(i);
        if (i == 3 || i == 7) {
            EXPECT_EQ(tile, nullptr);
            continue;
        }
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), tile));
    }
}

TEST_F(Tiles, NoMoreThanTheBudgetAndWhatALaterWantLeavesOutLetGo) {
    const uint32_t count = TileBudget + 300;
    place(count);
    workers.want(range(0, count));
    ASSERT_TRUE(drawn(TileBudget));
    EXPECT_EQ(held(count), TileBudget) << "only the budget is queued";
    EXPECT_EQ(workers.tile(count - 1), nullptr);
    // Only the other end wanted: as many of the tiles it leaves out go as
    // make room for it.
    std::vector<uint32_t> order = range(count - 300, count);
    workers.want(order);
    ASSERT_TRUE(drawn(TileBudget + 300));
    EXPECT_EQ(held(count), TileBudget);
    for (const uint32_t i : order) EXPECT_NE(workers.tile(i), nullptr) << i;
}

TEST_F(Tiles, ANewPlaceStartsWithNoTiles) {
    place(20);
    workers.want(range(0, 20));
    ASSERT_TRUE(drawn(20));
    place(10, {}, "/unreadable/");
    EXPECT_EQ(workers.drawnCount(), 0u);
    EXPECT_EQ(held(20), 0u);
    workers.want(range(0, 10));
    for (int wait = 0; wait < 3000 && !workers.failed(9); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(workers.failed(9)) << "a picture that cannot be read is told apart from one not drawn yet";
    place(5);
    workers.want(range(0, 5));
    ASSERT_TRUE(drawn(5));
    EXPECT_EQ(held(20), 5u) << "no tile of the place before, none of what cannot be read";
}

}  // namespace
