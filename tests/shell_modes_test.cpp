// The mode switch and the window-handle parse of the command line.
#include <gtest/gtest.h>

#include "shell/EkranKoruYordam.h"

using EkranKoruYordam::mode_of;
using EkranKoruYordam::parse_handle;

TEST(CommandLine, ModeIsFirstTwoCharactersInUpperCase) {
    const struct {
        const char* text;
        const char* mode;
    } cases[] = {
        {"", "/S"},          {"/s", "/S"},       {"/S", "/S"},        {"/s extra", "/S"},
        {"/c", "/C"},        {"/C:1234", "/C"},  {"/p 1234", "/P"},   {"/a", "/A"},
        {"/x", "/X"},        {"-s", "-S"},       {"s", "S"},          {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(mode_of(c.text), c.mode) << '"' << c.text << '"';
}

TEST(CommandLine, HandleParse) {
    const struct {
        const char* text;
        plat::HWND handle;
    } cases[] = {
        {"/P 1234", 1234},
        {"/P1234", 1234},
        {"/p   77xyz", 77},
        {"/P", 0},
        {"/P letters", 0},
        {"/P:1234", 0},   // a colon is not part of a number
        {"/P 12.5", 12},  // halves go to even
        {"/P 13.5", 14},
        {"/P 12.51", 13},
        {"/P -3", -3},
        {"/P +8", 8},
        {"/P .5", 0},
        {"/P 2147483647", 2147483647},
        {"/P -2147483648", -2147483647 - 1},
        // Outside the signed 32-bit range no window may be named.
        {"/P 2147483648", 0},
        {"/P -2147483649", 0},
        {"/P 99999999999999999999", 0},
        {"/A 4321", 4321},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_handle(c.text), c.handle) << '"' << c.text << '"';
}
