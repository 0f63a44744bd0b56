// Host tool: puts an MZ header of our own in front of the flat DOS image and
// prints the memory map.
//
//   mz_wrap IMAGE SYMBOLS OUTPUT
//
// IMAGE is the flat image linked at offset 0100h, SYMBOLS the `nm` listing of
// the linked program (for the section bounds of dos.ld). The header sets CS
// and SS 16 paragraphs back from the load segment, so the program starts at
// PSP:0100h with the PSP, code, data, bss and stack in one segment, and needs
// no relocations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SegmentBytes = 0x10000;
constexpr uint32_t ImageOffset = 0x100;   // where DOS puts the load module within the PSP's segment
constexpr uint16_t HeaderParagraphs = 2;  // 28 header bytes, padded to 32
constexpr uint16_t ParagraphBytes = 16;
constexpr uint16_t PageBytes = 512;
constexpr uint16_t BackOneHundred = 0xFFF0;  // -10h paragraphs: from the load segment back to the PSP

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "mz_wrap: " << why << "\n";
    std::exit(1);
}

std::map<std::string, uint32_t> readSymbols(const char* path) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    std::map<std::string, uint32_t> symbols;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (fields >> value >> type >> name) symbols[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    }
    return symbols;
}

uint32_t symbol(const std::map<std::string, uint32_t>& symbols, const char* name) {
    auto found = symbols.find(name);
    if (found == symbols.end()) fail(std::string("symbol missing: ") + name);
    return found->second;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: mz_wrap IMAGE SYMBOLS OUTPUT");
    std::ifstream imageFile(argv[1], std::ios::binary);
    if (!imageFile) fail(std::string("cannot read ") + argv[1]);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(imageFile)), std::istreambuf_iterator<char>());
    const auto symbols = readSymbols(argv[2]);

    const uint32_t textStart = symbol(symbols, "__text_start");
    const uint32_t textEnd = symbol(symbols, "__text_end");
    const uint32_t dataEnd = symbol(symbols, "__data_end");
    const uint32_t bssStart = symbol(symbols, "__bss_start");
    const uint32_t bssEnd = symbol(symbols, "__bss_end");
    const uint32_t stackBottom = symbol(symbols, "__stack_bottom");
    const uint32_t stackTop = symbol(symbols, "__stack_top");
    if (textStart != ImageOffset) fail("the image does not start at 0100h");
    if (ImageOffset + image.size() != dataEnd) fail("the image size does not match its symbols");

    std::printf("%s memory map (one 64 KiB segment, offsets from the PSP):\n", argv[3]);
    std::printf("  PSP    0000h  %6u bytes\n", ImageOffset);
    std::printf("  code   %04Xh  %6u bytes\n", textStart, textEnd - textStart);
    std::printf("  data   %04Xh  %6u bytes\n", textEnd, dataEnd - textEnd);
    std::printf("  bss    %04Xh  %6u bytes\n", bssStart, bssEnd - bssStart);
    std::printf("  stack  %04Xh  %6u bytes\n", stackBottom, stackTop - stackBottom);
    std::printf("  total  %6u of %u bytes, %u free\n", stackTop, SegmentBytes,
                stackTop <= SegmentBytes ? SegmentBytes - stackTop : 0);
    // The stack pointer must stay a 16-bit value below the segment's end.
    if (stackTop > SegmentBytes - ParagraphBytes) fail("code, data, bss and stack do not fit in one 64 KiB segment");

    const uint32_t fileBytes = HeaderParagraphs * ParagraphBytes + static_cast<uint32_t>(image.size());
    const uint32_t extraBytes = stackTop - dataEnd;  // bss, stack and the gap before it
    const uint32_t extraParagraphs = (extraBytes + ParagraphBytes - 1) / ParagraphBytes;

    std::vector<uint8_t> out;
    out.push_back('M');
    out.push_back('Z');
    put16(out, fileBytes % PageBytes);                   // bytes in the last page
    put16(out, (fileBytes + PageBytes - 1) / PageBytes); // pages, the last one partial
    put16(out, 0);                                       // relocations
    put16(out, HeaderParagraphs);                        // header size
    put16(out, extraParagraphs);                         // memory needed beyond the image
    put16(out, extraParagraphs);                         // memory wanted beyond the image
    put16(out, BackOneHundred);                          // SS, relative to the load segment
    put16(out, stackTop);                                // SP
    put16(out, 0);                                       // checksum (not checked)
    put16(out, ImageOffset);                             // IP
    put16(out, BackOneHundred);                          // CS, relative to the load segment
    put16(out, 0x1C);                                    // relocation table offset (empty table)
    put16(out, 0);                                       // overlay number
    while (out.size() < HeaderParagraphs * ParagraphBytes) out.push_back(0);
    out.insert(out.end(), image.begin(), image.end());

    std::ofstream exe(argv[3], std::ios::binary | std::ios::trunc);
    exe.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!exe) fail(std::string("cannot write ") + argv[3]);
    return 0;
}
