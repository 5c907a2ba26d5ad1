#pragma once

#include <gtest/gtest.h>

#include "base/invariant.h"

// Expects `statement` to raise oxa::InvariantViolation with exactly `message`.
#define EXPECT_INVARIANT(statement, message)                   \
  EXPECT_THROW(                                                \
      {                                                        \
        try {                                                  \
          statement;                                           \
        } catch (const ::oxa::InvariantViolation& violation) { \
          EXPECT_STREQ(violation.what(), message);             \
          throw;                                               \
        }                                                      \
      },                                                       \
      ::oxa::InvariantViolation)
