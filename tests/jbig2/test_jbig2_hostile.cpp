// placeholder
#include <gtest/gtest.h>
TEST(JBIG2Hostile, Placeholder) {}
