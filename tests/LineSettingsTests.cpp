/*
 * Checks ParseLineSettings, which reads a serial line setting either as four comma-separated
 * fields or as key=value words, and gives no value for text that fits neither form.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/SerialPort.h"

namespace zv {
namespace {

TEST(LineSettings, ReadsTheCommaAndKeyForms) {
    struct Case {
        std::string_view text;
        LineSettings expected;
    };
    // Spaces around comma fields are allowed, parity is stored lower-cased and stop bits 1.5
    // become 2; keys may come in any order and case, missing parity, data and stop count as n, 8
    // and 1, and extra flag keys pass.
    const Case cases[] = {
        {"115200,n,8,1", {115200, 'n', 8, 1}},
        {"115200,n, 8, 1", {115200, 'n', 8, 1}},
        {" 9600 , E , 7 , 2 ", {9600, 'e', 7, 2}},
        {"19200,o,5,1.5", {19200, 'o', 5, 2}},
        {"4000000,m,6,1", {4000000, 'm', 6, 1}},
        {"baud=115200 parity=N data=8 stop=1", {115200, 'n', 8, 1}},
        {"stop=2  data=7 parity=e baud=57600", {57600, 'e', 7, 2}},
        {"BAUD=1200 Parity=S", {1200, 's', 8, 1}},
        {"baud=50 to=off xon=on odsr=off octs=ON dtr=hs rts=tg idsr=off", {50, 'n', 8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto line = ParseLineSettings(c.text);
        // Asserted so an empty result ends the case before it is dereferenced.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->baud, c.expected.baud);
        EXPECT_EQ(line->parity, c.expected.parity);
        EXPECT_EQ(line->dataBits, c.expected.dataBits);
        EXPECT_EQ(line->stopBits, c.expected.stopBits);
    }
}

TEST(LineSettings, RefusesUnknownForms) {
    // Also refused: a leading plus or zero, data bits outside 5 to 8, stop 3 or 1.0, no baud key,
    // repeated or unknown keys, a space after the equals sign and mixed forms.
    const std::string_view cases[] = {
        "",
        "115200",
        "115200,n,8",
        "115200,n,8,1,x",
        "115200;n;8;1",
        "COM1:115200,n,8,1",
        "115201,n,8,1",  // no such termios rate
        "0,n,8,1",
        "+9600,n,8,1",
        "09600,n,8,1",
        "115200,x,8,1",
        "115200,no,8,1",
        "115200,n,4,1",
        "115200,n,9,1",
        "115200,n,8,3",
        "115200,n,8,1.0",
        "parity=n data=8 stop=1",
        "baud=115200 baud=9600",
        "baud=115200 speed=fast",
        "baud= 115200",
        "baud=115200,parity=n",
        "baud=115200 parity=n data=8 stop=1 115200",
    };
    for (const std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseLineSettings(text).has_value());
    }
}

}  // namespace
}  // namespace zv
