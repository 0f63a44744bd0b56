#include "platform/shared/key_port.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t EscapeScanCode = 0x01;

// The port's events, oldest first; the port shows Port[0].
constexpr uint8_t PortLineSize = 16;
uint8_t Port[PortLineSize] = {0};
uint8_t PortCount = 1;
bool PortFrontRead = true;

constexpr uint16_t KeyQueueSize = 256;
uint8_t KeyQueue[KeyQueueSize];
uint16_t QueueHead = 0;
uint16_t QueueCount = 0;

}  // namespace

void setPort(uint8_t scanCode) {
    const uint8_t last = Port[PortCount - 1];
    const bool lastUnread = PortCount > 1 || !PortFrontRead;
    if (lastUnread && (last & ReleaseBit) == 0 && PortCount < PortLineSize) {
        Port[PortCount++] = scanCode;
        return;
    }
    Port[PortCount - 1] = scanCode;
    if (PortCount == 1) PortFrontRead = false;
}

uint8_t readPort() {
    const uint8_t value = Port[0];
    if (PortCount == 1) {
        PortFrontRead = true;
        return value;
    }
    for (uint8_t i = 1; i < PortCount; ++i) Port[i - 1] = Port[i];
    --PortCount;
    PortFrontRead = false;
    return value;
}

void queueKey(uint8_t byte) {
    if (QueueCount == KeyQueueSize) return;
    KeyQueue[(QueueHead + QueueCount) % KeyQueueSize] = byte;
    ++QueueCount;
}

bool keyQueued() { return QueueCount > 0; }

uint8_t takeKey() {
    const uint8_t byte = KeyQueue[QueueHead];
    QueueHead = static_cast<uint16_t>((QueueHead + 1) % KeyQueueSize);
    --QueueCount;
    return byte;
}

uint8_t readKeyboardPort() {
    handleWindowEvents();
    presentWindow();
    if (quitRequested()) return static_cast<uint8_t>(EscapeScanCode | ReleaseBit);
    return readPort();
}

uint8_t readKey() {
    for (;;) {
        handleWindowEvents();
        if (quitRequested()) return EscapeKey;
        if (keyQueued()) return takeKey();
        presentWindow();
        waitForWindowEvents();
    }
}
