#include <gtest/gtest.h>

#include "java/java_support.h"

TEST(JavaConversions, Placeholder) {}
