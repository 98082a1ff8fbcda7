#include "app/operations.h"

#include <gtest/gtest.h>

TEST(OperationTable, HasItsDistinctOperations) { EXPECT_EQ(operation_table().size(), 15u); }
