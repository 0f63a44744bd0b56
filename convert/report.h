// The converter's lines on standard error.
#pragma once

#include <string>

// Writes `text` to standard error as it is, in one write where the system
// allows.
void writeError(const std::string& text);

// The line of a picture that was not converted: "quillet-convert: PICTURE: WHY".
void reportFailure(const char* picture, const std::string& why);
