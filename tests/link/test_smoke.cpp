#include "link/interface_session.h"

#include <gtest/gtest.h>

TEST(StatusTexts, KnownAndUnknownCodes)
{
    EXPECT_EQ(statusText(4), "Error: I/O error");
    EXPECT_EQ(statusText(18), "Error: other error");
    EXPECT_EQ(statusText(19), "Error: unexpected error");
}
