// The tiles of a folder: the core's thumbnails of its pictures (two frames in
// mixed colours), drawn by worker threads so that the thread that handles
// input never waits for one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery.h"
#include "thumbnail/thumbnail.h"

// The side tiles fit in, and their shape (96 x 60).
constexpr uint32_t TileSide = 96;
constexpr ThumbnailShape TileFit = thumbnailShape(TileSide);
constexpr uint32_t TileBytes = TileFit.width * TileFit.height * 3;

// The most tiles held at once (about 20 MB); in a bigger folder those
// farthest from the tiles wanted first are let go and drawn again when wanted.
constexpr uint32_t TileBudget = 1200;

// The renderer draws into the one screen of the process (ScreenMemory): every
// drawing, the view's too, holds this lock while it draws and copies the screen.
extern std::mutex ScreenLock;

class TileWorkers {
public:
    // Starts `threads` workers reading through `files`; `drawn` is called on
    // a worker's thread after each tile it finishes (to wake the thread that
    // shows them).
    void start(unsigned threads, const gallery::GalleryFiles& files, void (*drawn)(void*), void* context);
    // Stops and joins the workers.
    void stop();

    // A new place: where each entry's picture is read, nullptr for entries
    // without a tile.
    // Tiles of the folder before are let go; a worker still drawing one
    // throws it away.
    void setFolder(std::vector<std::unique_ptr<gallery::PictureAt>> pictures);

    // The entries whose tiles are wanted, the most wanted first: those not
    // drawn yet are queued in this order (and no others), at most TileBudget
    // of them. When the tiles held and those queued are more than
    // TileBudget, held tiles not in `order` are let go until they are not.
    void want(const std::vector<uint32_t>& order);

    // The tile of entry `index` (TileFit, RGB rows), or nullptr while it
    // is not drawn. Valid until the next setFolder or want.
    const uint8_t* tile(uint32_t index);

    // True when the picture of entry `index` could not be read or drawn (it
    // changed since it was listed, say).
    bool failed(uint32_t index);

    // How many tiles of this folder were drawn, and how many entries have one.
    uint32_t drawnCount();
    uint32_t tileCount();

private:
    enum class State : uint8_t { Idle, Queued, Drawing, Drawn, Failed };
    void work();

    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    uint64_t Generation = 0;
    std::vector<std::unique_ptr<gallery::PictureAt>> Pictures;
    std::vector<State> States;
    std::vector<std::unique_ptr<uint8_t[]>> Tiles;
    std::deque<uint32_t> Queue;
    uint32_t Held = 0;
    uint32_t Drawn = 0;
    uint32_t WithTile = 0;
    gallery::GalleryFiles Files{};
    void (*Told)(void*) = nullptr;
    void* ToldContext = nullptr;
    std::vector<std::thread> Threads;
};

// Draws the thumbnail of the picture `at` into `rgb` (TileBytes). False
// when it cannot be read or holds no picture. Thread-safe.
bool drawTile(const gallery::GalleryFiles& files, const gallery::PictureAt& at, uint8_t* rgb);
