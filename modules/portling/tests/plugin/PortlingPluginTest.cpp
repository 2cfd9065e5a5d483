// The Portling plug-in as the program loads it.

#include <gtest/gtest.h>

TEST(PortlingPlugin, Placeholder) {}
