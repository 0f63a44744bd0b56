// The eight console messages, byte for byte.
#include "app/messages.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

// The text of message `number` (1 the banner) in the reference model.
std::string expectedText(MessageNumber number) { return number == 1 ? Banner : message(number); }

TEST(Messages, EachIsPrintedExactlyByNumber) {
    for (MessageNumber number = 1; number <= 8; ++number) {
        SCOPED_TRACE(number);
        fake::reset();
        printMessage(number);
        EXPECT_EQ(machine.out, expectedText(number));
        EXPECT_EQ(machine.printTexts, 1u) << "one message is one printText";
    }
}

TEST(Messages, LineBreaksAreLineFeedThenCarriageReturn) {
    for (MessageNumber number = 1; number <= 8; ++number) {
        SCOPED_TRACE(number);
        fake::reset();
        printMessage(number);
        const std::string& out = machine.out;
        ASSERT_GE(out.size(), 3u);
        if (number == 1) {
            EXPECT_EQ(out.substr(0, 3), std::string("\n\rQ")) << "the banner starts with one LF, CR";
        } else {
            EXPECT_EQ(out.substr(0, 3), std::string("\n\n\r"));
        }
        EXPECT_NE(out.back(), '\n');
        EXPECT_NE(out.back(), '\r');
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r') {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(out[i - 1], '\n') << "CR at " << i << " not after LF";
            }
            if (out[i] == '\n' && i + 1 < out.size() && out[i + 1] != '\n') {
                EXPECT_EQ(out[i + 1], '\r') << "LF at " << i << " not followed by CR";
            }
        }
        EXPECT_EQ(out.find('$'), std::string::npos);
    }
}

TEST(Messages, RepeatedAndOutOfOrderCallsGiveTheSameText) {
    // The block is walked from its start on every call.
    fake::reset();
    printMessage(8);
    printMessage(2);
    printMessage(8);
    printMessage(1);
    EXPECT_EQ(machine.out, message(8) + message(2) + message(8) + Banner);
}

}  // namespace
