/*
 * Checks that the fixture file's exact bytes, quotes included, are compiled in.
 */
#include <gtest/gtest.h>

#include "embedded/embed_fixture.hpp"

TEST(EmbedText, BytesOfTheFileAreCompiledIn) { EXPECT_EQ(embedded::embed_fixture(), "hello \"world\""); }
