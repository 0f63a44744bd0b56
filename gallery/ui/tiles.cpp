#include "gallery/ui/tiles.h"

#include <cstring>

#include "decode/show.h"
#include "palette/choice.h"
#include "platform/platform.h"

std::mutex ScreenLock;

bool drawTile(const gallery::GalleryFiles& files, const gallery::PictureAt& at, uint8_t* rgb) {
    // Per thread, for the thread's whole life: a picture, a disk image and a screen.
    thread_local uint8_t picture[PictureBufferSize];
    thread_local gallery::DiskBuffer disk;
    thread_local uint8_t screen[ScreenBytes];
    if (!gallery::readPicture(files, at, picture, disk)) return false;
    ColourTable colours;
    RegisterTriples registers;
    {
        const std::lock_guard<std::mutex> hold(ScreenLock);
        const ShownPicture shown = showLoadedPicture(at.path, picture, true, colours, registers, ShowOn::ScreenOnly);
        if (shown.layout == nullptr) return false;
        for (uint16_t row = 0; row < ScreenHeight; ++row) readScreenRow(row, screen + row * ScreenWidth);
        // In the colours the screen shows, as every thumbnail.
        screenColours(nullptr, shown.mode == RenderMode::Mixed, colours);
    }
    for (uint32_t row = 0; row < TileFit.height; ++row) {
        scaleThumbnailRow(screen, colours, TileFit, row, rgb + row * TileFit.width * 3);
    }
    return true;
}

void TileWorkers::start(unsigned threads, const gallery::GalleryFiles& files, void (*drawn)(void*), void* context) {
    Files = files;
    Told = drawn;
    ToldContext = context;
    for (unsigned i = 0; i < threads; ++i) Threads.emplace_back([this] { work(); });
}

void TileWorkers::stop() {
    {
        const std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
}

void TileWorkers::setFolder(std::vector<std::unique_ptr<gallery::PictureAt>> pictures) {
    const std::lock_guard<std::mutex> hold(Lock);
    ++Generation;
    // A worker still drawing a tile of the place before holds its own copy.
    Pictures = std::move(pictures);
    States.assign(Pictures.size(), State::Idle);
    Tiles.clear();
    Tiles.resize(Pictures.size());
    Queue.clear();
    Held = Drawn = WithTile = 0;
    for (const auto& picture : Pictures) WithTile += picture != nullptr ? 1 : 0;
}

void TileWorkers::want(const std::vector<uint32_t>& order) {
    {
        const std::lock_guard<std::mutex> hold(Lock);
        for (const uint32_t index : Queue) {
            if (States[index] == State::Queued) States[index] = State::Idle;
        }
        Queue.clear();
        std::vector<bool> wanted(Pictures.size(), false);
        for (const uint32_t index : order) {
            if (index >= Pictures.size() || Pictures[index] == nullptr || wanted[index]) continue;
            wanted[index] = true;
            if (States[index] == State::Idle && Queue.size() < TileBudget) {
                States[index] = State::Queued;
                Queue.push_back(index);
            }
        }
        // Room for the tiles queued: held ones that are no longer wanted go.
        for (uint32_t index = 0; index < Tiles.size() && Held + Queue.size() > TileBudget; ++index) {
            if (Tiles[index] != nullptr && !wanted[index]) {
                Tiles[index].reset();
                States[index] = State::Idle;
                --Held;
            }
        }
    }
    Wake.notify_all();
}

const uint8_t* TileWorkers::tile(uint32_t index) {
    const std::lock_guard<std::mutex> hold(Lock);
    return index < Tiles.size() ? Tiles[index].get() : nullptr;
}

bool TileWorkers::failed(uint32_t index) {
    const std::lock_guard<std::mutex> hold(Lock);
    return index < States.size() && States[index] == State::Failed;
}

uint32_t TileWorkers::drawnCount() {
    const std::lock_guard<std::mutex> hold(Lock);
    return Drawn;
}

uint32_t TileWorkers::tileCount() {
    const std::lock_guard<std::mutex> hold(Lock);
    return WithTile;
}

void TileWorkers::work() {
    std::unique_lock<std::mutex> hold(Lock);
    for (;;) {
        Wake.wait(hold, [this] { return Stopping || !Queue.empty(); });
        if (Stopping) return;
        const uint32_t index = Queue.front();
        Queue.pop_front();
        States[index] = State::Drawing;
        const uint64_t generation = Generation;
        const auto at = std::make_unique<gallery::PictureAt>(*Pictures[index]);
        hold.unlock();
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[TileBytes]);
        const bool drawn = drawTile(Files, *at, rgb.get());
        hold.lock();
        if (generation != Generation) continue;
        if (drawn) {
            Tiles[index] = std::move(rgb);
            States[index] = State::Drawn;
            ++Held;
            ++Drawn;
        } else {
            States[index] = State::Failed;
        }
        hold.unlock();
        if (Told != nullptr) Told(ToldContext);
        hold.lock();
    }
}
