// Packed two-frame pictures: unpacked in place when they are loaded.
#include <algorithm>
#include <cstring>

#include "decode/packed.h"
#include "decode/picture.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;
using Bytes = std::vector<uint8_t>;

uint8_t Buffer[PictureBufferSize];

constexpr size_t DataAt = 18;
constexpr uint8_t Fixed = 0xAD;  // the escape byte of the packer with flag 0x80

// A packed file's header: load address, signature, flag, escape byte.
Bytes header(uint8_t flag, uint8_t escape, const char* signature = "FUNPAINT (MT) ") {
    Bytes file(DataAt);
    file[0] = 0xF0;
    file[1] = 0x3F;
    std::copy_n(signature, 14, file.begin() + 2);
    file[16] = flag;
    file[17] = escape;
    return file;
}

Bytes operator+(const Bytes& a, const Bytes& b) {
    Bytes sum(a.size() + b.size());
    std::copy(a.begin(), a.end(), sum.begin());
    std::copy(b.begin(), b.end(), sum.begin() + static_cast<std::ptrdiff_t>(a.size()));
    return sum;
}

Bytes repeat(size_t count, uint8_t value) { return Bytes(count, value); }

// Literal bytes that hold no escape byte (0xAD, 0x42 or 0): 1..100 again and again.
Bytes literals(size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(1 + i % 100);
    return out;
}

// The buffer a loaded packed file must leave: the header as read, the
// unpacked data, zeros behind it.
Bytes unpacked(const Bytes& head, const Bytes& data) {
    Bytes buffer = head + data;
    buffer.resize(PictureBufferSize, 0);
    return buffer;
}

Bytes load(const Bytes& file) {
    fake::reset();
    machine.files["PIC"] = file;
    std::memset(Buffer, 0x5A, sizeof Buffer);
    EXPECT_EQ(loadPicture("PIC", Buffer), LoadResult::Loaded);
    return Bytes(Buffer, Buffer + PictureBufferSize);
}

class Packed : public CoreTest {};

TEST_F(Packed, UnpackedAsLoaded) {
    const Bytes fixed = header(0x80, Fixed);
    const Bytes rare = header(0x01, 0x42);
    const Bytes zero = header(0x01, 0x00);
    const Bytes end = {Fixed, 0};
    // A file that fills the buffer: 34,999 bytes, whose packed data is read up to 2 bytes before its end.
    const size_t toDataEnd = PictureBufferSize - 2 - DataAt;
    const struct {
        const char* what;
        Bytes file;
        Bytes data;  // what the buffer holds from byte 18 on, zeros after it
        Unpacking how;
    } cases[] = {
        {"flag 0x80: literals, a run, a literal escape byte, the end mark",
         fixed + Bytes{1, 2, Fixed, 5, 7, 3, Fixed, 1, Fixed, 9} + end, {1, 2, 7, 7, 7, 7, 7, 3, Fixed, 9},
         Unpacking::EndMark},
        {"flag 0x01: the escape byte is the file's own",
         rare + Bytes{Fixed, 0x42, 4, 0, 0x42, 1, 0x42, 0x42, 0}, {Fixed, 0, 0, 0, 0, 0x42}, Unpacking::EndMark},
        {"escape byte 0: zeros only in runs, 0 0 ends", zero + Bytes{7, 0, 3, 9, 0, 0, 8}, {7, 9, 9, 9},
         Unpacking::EndMark},
        {"a count of 255", fixed + Bytes{Fixed, 255, 6} + end, repeat(255, 6), Unpacking::EndMark},
        {"padding after the end mark is ignored", fixed + Bytes{4, Fixed, 4, 5} + end + repeat(65, 0x1A),
         {4, 5, 5, 5, 5}, Unpacking::EndMark},
        {"the end mark first: all black", fixed + end + literals(100), {}, Unpacking::EndMark},
        {"data ending without an end mark: the rest black", fixed + literals(300), literals(300), Unpacking::Full},
        {"an escape byte as the file's last byte", fixed + Bytes{3, 4, Fixed}, {3, 4}, Unpacking::EndMark},
        {"an escape byte and a count as the file's last bytes", fixed + Bytes{3, Fixed, 9}, {3},
         Unpacking::Full},
        {"an escape byte as the last byte of the data read",
         [&] {
             Bytes file = fixed + Bytes{1};
             while (file.size() + 3 <= PictureBufferSize - 2) file = file + Bytes{Fixed, 1, Fixed};
             return file + Bytes{Fixed, 5, 5};
         }(),
         Bytes{1} + repeat((toDataEnd - 1) / 3, Fixed), Unpacking::Truncated},
        {"the data exactly fills the unpacked file, junk after it",
         fixed + literals(PackedFileBytes - DataAt - 10) + Bytes{Fixed, 10, 3} + literals(500),
         literals(PackedFileBytes - DataAt - 10) + repeat(10, 3), Unpacking::Full},
        {"a run past the unpacked file is cut there",
         fixed + literals(PackedFileBytes - DataAt - 10) + Bytes{Fixed, 200, 3} + end,
         literals(PackedFileBytes - DataAt - 10) + repeat(10, 3), Unpacking::Full},
        {"literals past the unpacked file are cut there", fixed + literals(PictureBufferSize),
         literals(PackedFileBytes - DataAt), Unpacking::Full},
        {"an escape byte and a count as the last two bytes of the data read",
         [&] {
             Bytes file = fixed;
             while (file.size() + 3 <= PictureBufferSize - 2) file = file + Bytes{Fixed, 1, Fixed};
             return file + Bytes{Fixed, 1, Fixed};
         }(),
         repeat((PictureBufferSize - 2 - DataAt) / 3, Fixed), Unpacking::Truncated},
        {"a run that would overwrite unread data: cut before it, the rest black",
         [&] {
             Bytes file = fixed + literals(1000) + Bytes{Fixed, 200, 7};
             while (file.size() + 3 <= PictureBufferSize) file = file + Bytes{Fixed, 1, Fixed};
             return file;
         }(),
         literals(1000), Unpacking::Overtaken},
        {"a first run that ends exactly at the next unread byte: written whole",
         [&] {
             // The data moved to the buffer's end starts 200 bytes after the
             // first run's value, so the run of 200 just fits.
             Bytes file = fixed + Bytes{Fixed, 200, 7};
             while (file.size() < PictureBufferSize - 2 - 200 + 3) file = file + Bytes{Fixed, 1, Fixed};
             return file + end;
         }(),
         repeat(200, 7) + repeat((toDataEnd - 200) / 3, Fixed), Unpacking::EndMark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes loaded = load(c.file);
        const Bytes head(c.file.begin(), c.file.begin() + DataAt);
        EXPECT_EQ(loaded, unpacked(head, c.data));
        EXPECT_EQ(machine.log, (std::vector<std::string>{"openRead PIC", "readFile PIC 34999", "closeFile PIC"}));
        EXPECT_EQ(machine.out, "") << "unpacking prints nothing";
        static uint8_t modelled[PictureBufferSize];
        model::loadBuffer(c.file.data(), c.file.size(), modelled);
        EXPECT_EQ(Bytes(modelled, modelled + PictureBufferSize), loaded) << "as the reference model unpacks it";
        // Unpacking the file straight from its bytes tells how its data ended.
        std::memset(Buffer, 0, sizeof Buffer);
        std::copy_n(c.file.begin(), std::min<size_t>(c.file.size(), PictureBufferSize), Buffer);
        EXPECT_EQ(unpackPicture(Buffer), c.how);
        EXPECT_EQ(Bytes(Buffer, Buffer + PictureBufferSize), loaded);
    }
}

TEST_F(Packed, AnyOtherFileIsLoadedAsItIs) {
    const Bytes data = Bytes{Fixed, 5, 7, 1, 2, Fixed, 0} + literals(2000);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"flag 0", header(0x00, Fixed) + data},
        {"a signature with one byte changed", header(0x80, Fixed, "FUNPAINT (MT)_") + data},
        {"a signature in lower case", header(0x80, Fixed, "funpaint (mt) ") + data},
        {"the signature behind another load address", [&] {
             Bytes file = header(0x80, Fixed) + data;
             file[0] = 0x00;
             file[1] = 0x3C;
             return file;
         }()},
        {"the header alone, cut inside the signature", [&] {
             Bytes file = header(0x80, Fixed);
             file.resize(9);
             return file;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected = c.file;
        expected.resize(PictureBufferSize, 0);
        EXPECT_EQ(load(c.file), expected);
    }
}

// `picture` (a two-frame file of PackedFileBytes) packed as the packers write
// it: runs of 4 or more and every escape byte as runs of at most 255, then the end mark.
Bytes pack(const Bytes& picture, uint8_t flag, uint8_t escape) {
    Bytes file = header(flag, escape);
    for (size_t at = DataAt; at < picture.size();) {
        size_t n = 1;
        while (at + n < picture.size() && picture[at + n] == picture[at] && n < 255) ++n;
        if (n >= 4 || picture[at] == escape) {
            file.insert(file.end(), {escape, static_cast<uint8_t>(n), picture[at]});
        } else {
            file.insert(file.end(), n, picture[at]);
        }
        at += n;
    }
    file.insert(file.end(), {escape, 0});
    return file;
}

// What loading `picture` unpacked gives: the picture, zeros behind it.
Bytes asLoaded(const Bytes& picture) {
    Bytes b = picture;
    b.resize(PictureBufferSize, 0);
    return b;
}

TEST_F(Packed, BothPackersOfAPictureGiveThePicture) {
    // A two-frame file of every kind of stretch: noise, long runs, the escape bytes in runs of 1 to 300.
    Bytes picture = layout2File(5);
    for (size_t at = 3000; at < 3400; ++at) picture[at] = 0;
    for (size_t at = 9000, n = 1; at + n < 30000 && n <= 300; at += 2 * n + 1, ++n) {
        std::fill_n(picture.begin() + at, n, n % 2 ? Fixed : 0x42);
    }
    picture.resize(PackedFileBytes, 0);
    for (const uint8_t flag : {uint8_t{0x80}, uint8_t{0x01}}) {
        SCOPED_TRACE(flag);
        Bytes loaded = load(pack(picture, flag, flag == 0x80 ? Fixed : 0x42));
        for (size_t i = 2; i < DataAt; ++i) loaded[i] = picture[i];
        EXPECT_EQ(loaded, asLoaded(picture));
    }
}

TEST_F(Packed, RoomForUnpackingInPlace) {
    // The worst a packer writes: long runs first, then the escape byte alone again and again (three
    // packed bytes each). The buffer holds up to 651 of them; with one more a run would overwrite
    // packed data still to be read.
    for (const size_t alone : {size_t{651}, size_t{652}}) {
        SCOPED_TRACE(alone);
        Bytes picture(PackedFileBytes, 0);
        picture[0] = 0xF0;
        picture[1] = 0x3F;
        for (size_t at = PackedFileBytes - 2 * alone; at < PackedFileBytes; at += 2) {
            picture[at] = Fixed;
            picture[at + 1] = 1;
        }
        Bytes buffer = asLoaded(pack(picture, 0x80, Fixed));
        std::copy(buffer.begin(), buffer.end(), Buffer);
        EXPECT_EQ(unpackPicture(Buffer), alone == 651 ? Unpacking::Full : Unpacking::Overtaken);
        if (alone == 651) {
            for (size_t i = 2; i < DataAt; ++i) Buffer[i] = picture[i];
            EXPECT_EQ(Bytes(Buffer, Buffer + PictureBufferSize), asLoaded(picture));
        }
    }
}

}  // namespace
