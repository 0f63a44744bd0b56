// Times quillet-convert as a user runs it: whole processes, PNG out.
//
//   convert_bench --converter PATH --floor PATH [--picture FILE] [--scratch DIR]
//                 [--runs N] [--batch N] [--batch-runs R]
//
// One conversion (PICTURE to a PNG) alternates N times with its floor, a
// process that reads the picture and writes a file of the PNG's size
// (convert_floor), and with the same conversion in another palette
// (--palette colodore); then R runs of one -d batch of N pictures (default
// 1,000). Every figure is a ratio of medians measured in this run. The last
// line is
//   convert x floor: C; batch x single: B on K cores; colodore x default: P
// where B is the batch's time per picture over one whole conversion and P
// the conversion in Colodore over the one in the viewer's own palette.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/cores.h"

extern char** environ;

namespace {

struct Options {
    std::string converter;
    std::string floor;
    std::string picture = QUILLET_DEMO_DIR "/demo.fli";
    std::string scratch;
    int runs = 41;
    int batch = 1000;
    int batchRuns = 5;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

std::string Errors;  // where the programs' standard error goes

// Runs a program to its end with standard output and error in a file; its
// wall time, or a negative time when it did not end with status 0.
double timed(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const double start = now();
    pid_t pid;
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double took = now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "convert_bench: %s\n", what.c_str());
    std::ifstream errors(Errors);
    std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    if (!text.empty()) std::fprintf(stderr, "%s", text.c_str());
    std::exit(1);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

long fileSize(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--converter") o.converter = value;
        else if (key == "--floor") o.floor = value;
        else if (key == "--picture") o.picture = value;
        else if (key == "--scratch") o.scratch = value;
        else if (key == "--runs") o.runs = std::max(1, std::atoi(value));
        else if (key == "--batch") o.batch = std::max(1, std::atoi(value));
        else if (key == "--batch-runs") o.batchRuns = std::max(1, std::atoi(value));
        else fail("unknown option " + key);
    }
    if (argc % 2 == 0 || o.converter.empty() || o.floor.empty()) {
        fail("usage: convert_bench --converter PATH --floor PATH [--picture FILE] [--scratch DIR] [--runs N] "
             "[--batch N] [--batch-runs R]");
    }
    if (o.scratch.empty()) o.scratch = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::string folder = o.scratch + "/quillet-convert-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) fail("cannot make a folder in " + o.scratch);
    Errors = folder + "/errors.txt";
    const std::string picture = folder + "/picture.fli";
    const std::string png = folder + "/picture.png";
    const std::string floorOutput = folder + "/floor.png";
    if (!copyFile(o.picture, picture)) fail("cannot copy " + o.picture);

    // One conversion first: the PNG's size is what the floor writes.
    if (timed({o.converter, picture, png}) < 0) fail("the conversion failed");
    const long pngBytes = fileSize(png);
    std::vector<double> convert;
    std::vector<double> floor;
    std::vector<double> colodore;
    for (int i = 0; i < o.runs; ++i) {
        convert.push_back(timed({o.converter, picture, png}));
        floor.push_back(timed({o.floor, picture, floorOutput, std::to_string(pngBytes)}));
        colodore.push_back(timed({o.converter, "--palette", "colodore", picture, png}));
        if (convert.back() < 0) fail("a conversion failed");
        if (floor.back() < 0) fail("the floor failed");
        if (colodore.back() < 0) fail("a conversion in Colodore failed");
    }
    const double single = median(convert);
    const double floorTime = median(floor);
    const double inColodore = median(colodore);

    const std::string pictures = folder + "/pictures";
    const std::string outputs = folder + "/outputs";
    mkdir(pictures.c_str(), 0777);
    std::vector<std::string> batch = {o.converter, "-d", outputs};
    for (int i = 0; i < o.batch; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%04d.fli", i);
        batch.push_back(pictures + name);
        if (!copyFile(picture, batch.back())) fail("cannot copy the picture for the batch");
    }
    std::vector<double> batches;
    for (int i = 0; i < o.batchRuns; ++i) {
        batches.push_back(timed(batch));
        if (batches.back() < 0) fail("the batch failed");
    }
    const double perPicture = median(batches) / o.batch;
    const unsigned cores = usableCores();

    std::printf("picture %s: a %ld-byte PNG; work in %s\n", o.picture.c_str(), pngBytes, o.scratch.c_str());
    std::printf("one conversion: median %.0f us of %d; floor (one read, one %ld-byte write): median %.0f us\n",
                single * 1e6, o.runs, pngBytes, floorTime * 1e6);
    std::printf("batch of %d with -d on %u cores: median %.1f ms of %d, %.1f us per picture\n", o.batch, cores,
                median(batches) * 1e3, o.batchRuns, perPicture * 1e6);
    std::printf("in Colodore (--palette colodore): median %.0f us of %d\n", inColodore * 1e6, o.runs);
    std::printf("convert x floor: %.2f; batch x single: %.3f on %u cores; colodore x default: %.3f\n",
                single / floorTime, perPicture / single, cores, inColodore / single);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
