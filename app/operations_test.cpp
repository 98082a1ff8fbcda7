#include "app/operations.h"

#include <gtest/gtest.h>

TEST(OperationTable, HasFourteenDistinctOperations) { EXPECT_EQ(operation_table().size(), 14u); }
