// The file services the core reads a picture through, serving one picture
// held in memory: the bytes the provider took from Explorer's stream. No
// name reaches a file on disk.
#pragma once

#include <cstdint>

// Makes `bytes` (`length` of them) what the next openRead opens, whatever
// the name. The bytes must stay valid until the file is closed; nullptr
// makes every open fail.
void holdPicture(const uint8_t* bytes, uint32_t length);
