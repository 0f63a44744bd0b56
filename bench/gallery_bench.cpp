// The gallery's times on a folder of many pictures, as quillet-gallery takes
// them: the folder listed and sorted (each file's first bytes read), then the
// tiles drawn by the worker threads, those of the first screen wanted first.
// Prints the time to the first screenful of tiles and to the last tile
// (medians of the runs), each against its target.
//
//   gallery_bench [--pictures N] [--threads T] [--runs R] [--scratch DIR]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gallery/desktop/folder_files.h"
#include "gallery/ui/tiles.h"
#include "gallery/gallery.h"
#include "platform/sdl/desktop.h"

// The desktop file services' quit request, which nothing here makes.
volatile std::sig_atomic_t QuitRequested = 0;

namespace {

// The first screen of the program's window as it opens on a display of
// 1280 x 1024 or more (1024 x 720): nine
// columns of seven whole rows and the row partly below them.
constexpr uint32_t FirstScreenTiles = 9 * 8;
constexpr double FirstScreenTargetMs = 150;
constexpr double AllTilesTargetMs = 1000;

struct Options {
    uint32_t pictures = 1000;
    unsigned threads = 4;
    int runs = 5;
    std::string scratch = "/dev/shm";
};

std::vector<uint8_t> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo pictures in turn, each copy with a byte of its own so that no two
// files are alike.
void makeFolder(const std::string& folder, uint32_t count) {
    const char* names[] = {"demo.fli", "demo3b.fli", "interlace.fp"};
    std::vector<std::vector<uint8_t>> demos;
    for (const char* name : names) demos.push_back(readWhole(std::string(QUILLET_DEMO_DIR) + "/" + name));
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes = demos[i % demos.size()];
        if (bytes.size() > 4000) bytes[4000] = static_cast<uint8_t>(i);
        char name[64];
        std::snprintf(name, sizeof(name), "/picture %u.%s", i, i % 3 == 2 ? "fp" : "fli");
        std::ofstream(folder + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    }
}

std::mutex DoneLock;
std::condition_variable DoneWake;

void tileDrawn(void*) {
    const std::lock_guard<std::mutex> hold(DoneLock);
    DoneWake.notify_all();
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pictures") options.pictures = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (option == "--threads") options.threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (option == "--runs") options.runs = std::atoi(argv[i + 1]);
        else if (option == "--scratch") options.scratch = argv[i + 1];
    }
    std::string folder = options.scratch + "/quillet-gallery-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    makeFolder(folder, options.pictures);

    const gallery::GalleryFiles files = folderFiles();
    static gallery::Gallery model;
    TileWorkers workers;
    workers.start(options.threads, files, tileDrawn, nullptr);
    std::vector<double> firstScreen;
    std::vector<double> allTiles;
    for (int run = 0; run < options.runs; ++run) {
        const Clock::time_point start = Clock::now();
        if (!model.open(folder.c_str(), files)) return 1;
        std::vector<std::unique_ptr<gallery::PictureAt>> pictures(model.count());
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < model.count(); ++i) {
            auto at = std::make_unique<gallery::PictureAt>();
            if (gallery::groupOf(model.detail(i)) == gallery::Group::Picture && model.pictureAt(i, *at)) {
                pictures[i] = std::move(at);
            }
            order.push_back(i);
        }
        workers.setFolder(std::move(pictures));
        workers.want(order);
        const uint32_t total = workers.tileCount();
        const uint32_t first = std::min(FirstScreenTiles, total);
        std::unique_lock<std::mutex> hold(DoneLock);
        DoneWake.wait(hold, [&] { return workers.drawnCount() >= first; });
        firstScreen.push_back(msSince(start));
        DoneWake.wait(hold, [&] { return workers.drawnCount() >= total; });
        allTiles.push_back(msSince(start));
        if (total != options.pictures) {
            std::fprintf(stderr, "gallery_bench: %u tiles for %u pictures\n", total, options.pictures);
            return 1;
        }
    }
    workers.stop();
    std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "gallery_bench: %s left behind\n", folder.c_str());

    const double first = median(firstScreen);
    const double all = median(allTiles);
    std::printf("gallery of %u pictures on %u threads: first screen (%u tiles) %.1f ms, all tiles %.1f ms\n",
                options.pictures, options.threads, FirstScreenTiles, first, all);
    std::printf("gallery first screen x 150 ms: %.3f; all tiles x 1 s: %.3f\n", first / FirstScreenTargetMs,
                all / AllTilesTargetMs);
    return 0;
}
