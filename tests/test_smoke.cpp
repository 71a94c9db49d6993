// The build links and the resource table is present.
#include <gtest/gtest.h>
#include "core/resource_data.h"
TEST(Build, ResourcesEmbedded) {
    EXPECT_GE(kEmbeddedResourceCount, 1u);
}
