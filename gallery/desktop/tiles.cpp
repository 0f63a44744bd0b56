#include "gallery/desktop/tiles.h"

#include <cstring>

#include "decode/show.h"
#include "platform/platform.h"

std::mutex ScreenLock;

bool drawTile(const gallery::GalleryFiles& files, const char* path, uint8_t* rgb) {
    // Per thread, for the thread's whole life: a picture and a screen.
    thread_local uint8_t picture[PictureBufferSize];
    thread_local uint8_t screen[ScreenBytes];
    if (!gallery::readPicture(files, path, picture)) return false;
    ColourTable colours;
    RegisterTriples registers;
    {
        const std::lock_guard<std::mutex> hold(ScreenLock);
        const ShownPicture shown = showLoadedPicture(path, picture, true, colours, registers, ShowOn::ScreenOnly);
        if (shown.layout == nullptr) return false;
        for (uint16_t row = 0; row < ScreenHeight; ++row) readScreenRow(row, screen + row * ScreenWidth);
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

void TileWorkers::setFolder(std::vector<std::string> paths) {
    const std::lock_guard<std::mutex> hold(Lock);
    ++Generation;
    Paths = std::move(paths);
    States.assign(Paths.size(), State::Idle);
    Tiles.clear();
    Tiles.resize(Paths.size());
    Queue.clear();
    Held = Drawn = WithTile = 0;
    for (const std::string& path : Paths) WithTile += path.empty() ? 0 : 1;
}

void TileWorkers::want(const std::vector<uint32_t>& order) {
    {
        const std::lock_guard<std::mutex> hold(Lock);
        for (const uint32_t index : Queue) {
            if (States[index] == State::Queued) States[index] = State::Idle;
        }
        Queue.clear();
        std::vector<bool> wanted(Paths.size(), false);
        for (const uint32_t index : order) {
            if (index >= Paths.size() || Paths[index].empty() || wanted[index]) continue;
            wanted[index] = true;
            if (States[index] == State::Idle && Queue.size() < TileBudget) {
                States[index] = State::Queued;
                Queue.push_back(index);
            }
        }
        for (uint32_t index = 0; index < Tiles.size() && Held > TileBudget; ++index) {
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
        const std::string path = Paths[index];
        hold.unlock();
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[TileBytes]);
        const bool drawn = drawTile(Files, path.c_str(), rgb.get());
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
