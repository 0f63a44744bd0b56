// The gallery model on folders held in memory: the order and the details of
// the entries, and the moves of the tiles and the view (selection, open,
// up, previous and next over pictures only, the mixed switch).
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decode/packed.h"
#include "gallery/gallery.h"
#include "support.h"
#include "tests/kit/disk_model.h"

namespace {

using namespace unit;
using gallery::Gallery;
using gallery::Listed;

using Bytes = std::vector<uint8_t>;

// A name in a folder: a folder, a file with its bytes, a file whose read
// fails, or something that is no file.
struct Node {
    std::string name;
    enum Kind { Folder, File, Unreadable, Special } kind;
    Bytes bytes;
};

Node folder(const std::string& name) { return {name, Node::Folder, {}}; }
Node file(const std::string& name, Bytes bytes) { return {name, Node::File, std::move(bytes)}; }

// The first bytes of a file of each kind: enough for the model to tell it.
Bytes head(uint8_t low, uint8_t high) { return Bytes{low, high, 1, 2, 3}; }
const Bytes Fli3C00 = head(0x00, 0x3C);
const Bytes Fli3B00 = head(0x00, 0x3B);
const Bytes TwoFrames = head(0xF0, 0x3F);
Bytes packedHeader(uint8_t flag) {
    Bytes b{0xF0, 0x3F};
    for (char c : std::string("FUNPAINT (MT) ")) b.push_back(static_cast<uint8_t>(c));
    b.push_back(flag);
    b.push_back(0xAD);
    return b;
}
const Bytes Text = {'h', 'i', '\n'};

// Folders by path; every path the model reads is checked against them.
struct Tree {
    std::map<std::string, std::vector<Node>> folders;
    std::vector<std::string> unlistable;  // folders whose listing fails

    const Node* find(const std::string& path) const {
        const size_t slash = path.rfind('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        const auto it = folders.find(parent);
        if (it == folders.end()) return nullptr;
        for (const Node& node : it->second) {
            if (node.name == path.substr(slash + 1)) return &node;
        }
        return nullptr;
    }
};

bool listTree(void* context, const char* path, gallery::ListSink sink) {
    const Tree& tree = *static_cast<const Tree*>(context);
    std::string folderPath = path;
    if (folderPath.size() > 1 && folderPath.back() == '/') folderPath.pop_back();
    for (const std::string& locked : tree.unlistable) {
        if (locked == folderPath) return false;
    }
    const auto it = tree.folders.find(folderPath);
    if (it == tree.folders.end()) return false;
    for (const Node& node : it->second) {
        const Listed kind = node.kind == Node::Folder    ? Listed::Folder
                            : node.kind == Node::Special ? Listed::NotAFile
                                                         : Listed::File;
        gallery::listed(sink, node.name.data(), static_cast<uint32_t>(node.name.size()), kind);
    }
    return true;
}

int32_t readTree(void* context, const char* path, uint8_t* buffer, uint32_t count) {
    const Node* node = static_cast<const Tree*>(context)->find(path);
    if (node == nullptr || node->kind != Node::File) {
        EXPECT_TRUE(node != nullptr && node->kind == Node::Unreadable) << "read of " << path;
        return -1;
    }
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(node->bytes.size()));
    std::copy_n(node->bytes.begin(), n, buffer);
    return static_cast<int32_t>(n);
}

gallery::GalleryFiles filesOf(Tree& tree) { return gallery::GalleryFiles{listTree, readTree, &tree}; }

// A disk image of the writer of the tests' disk model: each file a PRG (a
// text file a SEQ), in directory order.
Bytes diskOf(const std::vector<std::pair<std::string, Bytes>>& files) {
    diskmodel::Image image = diskmodel::blank();
    for (const auto& [name, bytes] : files) {
        diskmodel::addFile(image, diskmodel::padded(name), bytes, bytes == Text ? 1 : 2);
    }
    return image.bytes;
}

// The entries as "name [detail]" lines, in the order shown.
std::string shown(const Gallery& g) {
    std::string text;
    for (uint32_t i = 0; i < g.count(); ++i) {
        text += std::string(g.name(i)) + " [" + gallery::detailText(g.detail(i)) + "]\n";
    }
    return text;
}

// Gallery is large (its names and entries are static records in a program).
Gallery& freshGallery() {
    static Gallery* g = nullptr;
    delete g;
    g = new Gallery();
    return *g;
}

TEST(GalleryOrder, PlacesThenPicturesThenOtherFilesEachByName) {
    const struct {
        const char* what;
        std::vector<Node> folder;
        const char* order;
    } cases[] = {
        {"every kind, listed out of order",
         {file("zeta.txt", Text), folder("b"), file("a.fli", Fli3C00), file("B2.fp", TwoFrames),
          file("c.fli", Fli3B00), file("p.fp", packedHeader(0x80)), file("empty", {}), {"fifo", Node::Special, {}},
          {"broken", Node::Unreadable, {}}, folder("A"), file("one", {0x00})},
         "A [folder]\nb [folder]\na.fli [$3C00 FLI]\nB2.fp [$3FF0 two frames]\nc.fli [$3B00 FLI]\np.fp [packed]\n"
         "broken [cannot be read]\nempty [not a picture]\nfifo [cannot be read]\none [not a picture]\n"
         "zeta.txt [not a picture]\n"},
        {"numbers by value, leading zeros after",
         {file("pic10", Fli3C00), file("pic9", Fli3C00), file("Pic2", Fli3C00), file("pic010", Fli3C00),
          file("pic1a", Fli3C00), file("pic", Fli3C00), file("pic100000000000000000001", Fli3C00),
          file("pic99999999999999999999", Fli3C00)},
         "pic [$3C00 FLI]\npic1a [$3C00 FLI]\nPic2 [$3C00 FLI]\npic9 [$3C00 FLI]\npic010 [$3C00 FLI]\n"
         "pic10 [$3C00 FLI]\npic99999999999999999999 [$3C00 FLI]\npic100000000000000000001 [$3C00 FLI]\n"},
        {"letter case alike, then the bytes",
         {folder("b"), folder("A"), folder("a"), folder("B"), folder("_"), folder("\xC3\xA9")},
         "_ [folder]\nA [folder]\na [folder]\nB [folder]\nb [folder]\n\xC3\xA9 [folder]\n"},
        {"a packed header's flag and signature decide",
         {file("flag0", packedHeader(0)), file("flag1", packedHeader(1)),
          file("cut", [] {
              Bytes b = packedHeader(0x80);
              b.resize(16);
              return b;
          }()),
          file("other", [] {
              Bytes b = packedHeader(0x80);
              b[5] = 'X';
              return b;
          }())},
         "cut [$3FF0 two frames]\nflag0 [$3FF0 two frames]\nflag1 [packed]\nother [$3FF0 two frames]\n"},
        {"names no listing should give are left out",
         {folder("."), folder(".."), file(std::string("nul\0x", 5), Fli3C00), file("", Fli3C00), folder(".hidden")},
         ".hidden [folder]\n"},
        {"an empty folder", {}, ""},
        {"disk images, by their name, among the folders",
         {folder("zz"), file("Pics.D64", diskOf({{"A", Fli3C00}})), file("a.fli", Fli3C00), file("b.d64", Text),
          file("d64", Text), file("x.d64.txt", Text)},
         "b.d64 [disk image]\nPics.D64 [disk image]\nzz [folder]\na.fli [$3C00 FLI]\nd64 [not a picture]\n"
         "x.d64.txt [not a picture]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        tree.folders["/p"] = c.folder;
        Gallery& g = freshGallery();
        const auto files = filesOf(tree);
        ASSERT_TRUE(g.open("/p", files));
        EXPECT_EQ(shown(g), c.order);
        EXPECT_EQ(g.selected(), 0u);
        EXPECT_FALSE(g.viewing());
    }
}

// The moves, as words: "sel:N" select N, "name:NAME" select NAME, "open", "up", "leave", "next",
// "prev", "mix", "from:PATH" open PATH. After them the state reads
// "PLACE NAME" with " view" while viewing and " plain" with the mixed switch off.
std::string afterMoves(Tree& tree, const std::string& moves, const char* start = "/p") {
    Gallery& g = freshGallery();
    const auto files = filesOf(tree);
    EXPECT_TRUE(g.open(start, files));
    std::istringstream words(moves);
    std::string word;
    std::string answers;
    while (words >> word) {
        if (word.rfind("sel:", 0) == 0) g.select(std::stoll(word.substr(4)));
        else if (word.rfind("name:", 0) == 0) answers += g.selectName(word.substr(5).c_str()) ? "" : "!name ";
        else if (word.rfind("from:", 0) == 0) answers += g.open(word.substr(5).c_str(), files) ? "" : "!open ";
        else if (word == "open") answers += g.openSelected(files) == gallery::Opened::Nothing ? "!open " : "";
        else if (word == "up") answers += g.goUp(files) ? "" : "!up ";
        else if (word == "leave") g.leaveView();
        else if (word == "next") g.nextPicture();
        else if (word == "prev") g.previousPicture();
        else if (word == "mix") g.switchMixed();
        else ADD_FAILURE() << "unknown move " << word;
    }
    std::string state = answers + g.place() + " " + (g.count() > 0 ? g.name(g.selected()) : "-");
    if (g.viewing()) state += " view";
    if (!g.mixed()) state += " plain";
    return state;
}

// A row of a table of moves: the moves from the start, and the state they leave.
struct Move {
    const char* moves;
    const char* state;
};

void expectMoves(Tree& tree, const std::vector<Move>& rows, const char* start = "/p") {
    for (const Move& row : rows) {
        SCOPED_TRACE(row.moves);
        EXPECT_EQ(afterMoves(tree, row.moves, start), row.state);
    }
}

TEST(GalleryMoves, SelectionOpenUpAndThePicturesOnly) {
    Tree tree;
    // Shown as: d, locked, sub, a.fli, b.fp, c.fli, notes.txt.
    tree.folders["/"] = {folder("p"), file("top.fli", Fli3C00)};
    tree.folders["/p"] = {folder("sub"),          file("a.fli", Fli3C00), file("notes.txt", Text),
                          file("b.fp", TwoFrames), file("c.fli", Fli3B00), folder("d"), folder("locked")};
    tree.folders["/p/sub"] = {file("x.fli", Fli3C00), file("y.txt", Text)};
    tree.folders["/p/d"] = {};
    tree.unlistable = {"/p/locked"};
    expectMoves(tree, {
        {"", "/p d"},
        {"sel:3", "/p a.fli"},
        {"sel:99", "/p notes.txt"},
        {"sel:-3", "/p d"},
        {"sel:3 open", "/p a.fli view"},
        {"sel:3 open next", "/p b.fp view"},
        {"sel:5 open next", "/p a.fli view"},  // past the file that is no picture and the folders
        {"sel:3 open prev", "/p c.fli view"},
        {"sel:3 open next next next next", "/p b.fp view"},
        {"sel:4 open next leave", "/p c.fli"},
        {"sel:4 open leave next", "/p b.fp"},  // no view, no step
        {"sel:6 open", "!open /p notes.txt"},
        {"sel:2 open", "/p/sub x.fli"},
        {"sel:2 open open next", "/p/sub x.fli view"},  // the only picture
        {"sel:2 open up", "/p sub"},
        {"sel:2 open sel:0 open leave up", "/p sub"},
        {"sel:0 open", "/p/d -"},
        {"sel:0 open open next", "!open /p/d -"},
        {"sel:0 open up", "/p d"},
        {"sel:1 open", "!open /p locked"},
        {"up", "/ p"},
        {"up up", "!up / p"},
        {"from:/p/sub/ up", "/p sub"},
        {"from:/nowhere", "!open /p d"},
        {"sel:4 open mix", "/p b.fp view plain"},
        {"mix sel:2 open up sel:3 open", "/p a.fli view plain"},
        {"mix mix", "/p d"},
        {"name:c.fli open", "/p c.fli view"},
        {"sel:4 name:C.fli", "!name /p b.fp"},
    });
}

TEST(GalleryMoves, TheNamesGivenAPlaceOfTheirOwn) {
    Tree tree;
    const Bytes disk = diskOf({{"C", Fli3C00}});
    tree.folders["/p"] = {file("b.fli", Fli3C00), folder("sub"), file("x.d64", disk)};
    tree.folders["/p/sub"] = {file("y.fli", Fli3C00)};
    tree.folders["/q"] = {file("a.txt", Text), file("a.fli", Fli3B00)};
    // The host's place of the names it was given: paths, each as named.
    tree.folders[""] = {file("/q/a.txt", {}), file("/p/b.fli", {}), folder("/p/sub"), file("/p/x.d64", {}),
                        file("/q/a.fli", {})};
    expectMoves(tree, {
        {"", " /p/sub"},
        {"sel:2 open", " /p/b.fli view"},
        {"sel:2 open next", " /q/a.fli view"},
        {"sel:2 open next next", " /p/b.fli view"},  // past /q/a.txt and the places
        {"sel:0 open", "/p/sub y.fli"},
        {"sel:0 open up", "/p sub"},
        {"sel:1 open", "/p/x.d64 C"},
        {"up", "!up  /p/sub"},
        {"sel:4 open", "!open  /q/a.txt"},
    }, "");
    Gallery& g = freshGallery();
    ASSERT_TRUE(g.open("", filesOf(tree)));
    EXPECT_EQ(shown(g), "/p/sub [folder]\n/p/x.d64 [disk image]\n/p/b.fli [$3C00 FLI]\n/q/a.fli [$3B00 FLI]\n"
                        "/q/a.txt [not a picture]\n");
    char path[16];
    ASSERT_TRUE(g.pathOf(2, path, sizeof(path)));
    EXPECT_STREQ(path, "/p/b.fli");
}

TEST(GalleryMoves, AFolderNameWithoutItsFolderGoesNowhere) {
    Tree tree;
    tree.folders["pics"] = {file("a.fli", Fli3C00)};
    Gallery& g = freshGallery();
    const auto files = filesOf(tree);
    ASSERT_TRUE(g.open("pics", files));
    EXPECT_FALSE(g.goUp(files));
    EXPECT_STREQ(g.place(), "pics");
    char path[16];
    ASSERT_TRUE(g.pathOf(0, path, sizeof(path)));
    EXPECT_STREQ(path, "pics/a.fli");
    EXPECT_FALSE(g.pathOf(0, path, 10)) << "no room for the terminator";
}

class GalleryRead : public CoreTest {};

// readPicture leaves the buffer as the viewer's loadPicture does for the same bytes.
TEST_F(GalleryRead, ThePictureBufferAsTheViewerLoadsIt) {
    Bytes packed = packedHeader(0x80);
    packed.insert(packed.end(), {0x11, 0xAD, 200, 0x22, 0xAD, 1, 0xAD, 0x33, 0xAD, 0});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"a short $3C00 file", [] {
             Bytes b = layout1File();
             b.resize(100);
             return b;
         }()},
        {"a whole two-frame file", layout2File()},
        {"a packed file", packed},
        {"an empty file", {}},
        {"a file longer than the buffer", Bytes(PictureBufferSize + 7, 0x5A)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::machine.files["/p/f"] = c.bytes;
        static uint8_t viewer[PictureBufferSize];
        static uint8_t model[PictureBufferSize];
        std::fill_n(viewer, PictureBufferSize, 0xEE);
        std::fill_n(model, PictureBufferSize, 0xEE);
        ASSERT_EQ(loadPicture("/p/f", viewer), LoadResult::Loaded);
        // The same bytes as a file and as a file on a disk image.
        Tree tree;
        tree.folders["/p"] = {file("f", c.bytes)};
        tree.folders["/p"].push_back(file("d.d64", diskOf({{"F", c.bytes}})));
        const auto files = filesOf(tree);
        Gallery& g = freshGallery();
        ASSERT_TRUE(g.open("/p", files));
        for (const char* place : {"/p", "/p/d.d64"}) {
            SCOPED_TRACE(place);
            ASSERT_TRUE(g.open(place, files));
            ASSERT_EQ(g.count(), std::string(place) == "/p" ? 2u : 1u);
            ASSERT_TRUE(g.selectName(std::string(place) == "/p" ? "f" : "F"));
            gallery::PictureAt at{};
            ASSERT_TRUE(g.pictureAt(g.selected(), at));
            EXPECT_EQ(at.onDisk, g.onDisk());
            static gallery::DiskBuffer disk;
            std::fill_n(model, PictureBufferSize, 0xEE);
            ASSERT_TRUE(gallery::readPicture(files, at, model, disk));
            EXPECT_TRUE(std::equal(viewer, viewer + PictureBufferSize, model));
        }
    }
    Tree tree;
    tree.folders["/p"] = {{"f", Node::Unreadable, {}}};
    static uint8_t model[PictureBufferSize];
    static gallery::DiskBuffer disk;
    gallery::PictureAt at{"/p/f", false, 0, 0};
    EXPECT_FALSE(gallery::readPicture(filesOf(tree), at, model, disk));
    at.onDisk = true;
    EXPECT_FALSE(gallery::readPicture(filesOf(tree), at, model, disk)) << "a disk image that cannot be read";
}

TEST(GalleryDisk, TheDirectorysFilesInOrderWithWhatCannotBeRead) {
    diskmodel::Image image = diskmodel::blank();
    diskmodel::addFile(image, diskmodel::padded("PIC10"), layout1File(), 2);
    diskmodel::addFile(image, diskmodel::padded("NOTES"), Text, 1);
    const auto loop = diskmodel::addFile(image, diskmodel::padded("BROKEN"), layout1File(), 2);
    image.sector(loop.back().track, loop.back().sector)[0] = static_cast<uint8_t>(loop.front().track);
    image.sector(loop.back().track, loop.back().sector)[1] = static_cast<uint8_t>(loop.front().sector);
    diskmodel::addFile(image, diskmodel::padded("PIC9"), packedHeader(0x80), 3);
    diskmodel::addFile(image, diskmodel::padded("EMPTY"), {}, 2);
    diskmodel::addFile(image, {0x5C, 'X'}, Fli3B00, 2);  // "£X"
    diskmodel::addFile(image, diskmodel::padded("GONE"), Fli3C00, 2);
    diskmodel::entryAt(image, image.nextEntry - 1)[2] = 0x00;  // scratched
    Tree tree;
    tree.folders["/q"] = {file("disk.d64", image.bytes), file("cut.d64", Bytes(image.bytes.begin(),
                                                                               image.bytes.begin() + 17 * 21 * 256))};
    Gallery& g = freshGallery();
    const auto files = filesOf(tree);
    ASSERT_TRUE(g.open("/q/disk.d64", files));
    EXPECT_TRUE(g.onDisk());
    EXPECT_EQ(shown(g), "PIC9 [packed]\nPIC10 [$3C00 FLI]\n\xC2\xA3X [$3B00 FLI]\nBROKEN [cannot be read]\n"
                        "EMPTY [not a picture]\nNOTES [not a picture]\n");
    ASSERT_TRUE(g.open("/q/cut.d64", files)) << "an image cut before its directory lists nothing";
    EXPECT_EQ(shown(g), "");
}

TEST(GalleryDisk, InAndOutOfADiskImage) {
    Tree tree;
    tree.folders["/q"] = {file("x.fli", Fli3C00),
                          file("disk.d64", diskOf({{"B", TwoFrames}, {"A", Fli3C00}, {"T", Text}})), folder("f")};
    expectMoves(tree, {
        {"sel:0 open", "/q/disk.d64 A"},
        {"sel:0 open open next", "/q/disk.d64 B view"},
        {"sel:0 open open next next", "/q/disk.d64 A view"},  // past T
        {"sel:0 open sel:2 open", "!open /q/disk.d64 T"},
        {"sel:0 open up", "/q disk.d64"},
        {"sel:0 open open up", "/q disk.d64"},
        {"from:/q/disk.d64 up", "/q disk.d64"},
        {"from:/q/x.fli", "!open /q disk.d64"},
    }, "/q");
}

}  // namespace
