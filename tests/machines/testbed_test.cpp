// The test bed itself: machines with host names and process-ID spaces of their own,
// each with its own FUSE client of the volumes, seeing one another's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/machines/testbed.h"
#include "tests/support/lines.h"

namespace {

using machines::TestBed;

using testsupport::SplitLines;

TEST(TestBed, MachinesAreApartAndShareTheVolumes) {
  TestBed bed(2);
  if (bed.Skipped()) GTEST_SKIP() << bed.Why();
  ASSERT_TRUE(bed.Ready());
  const std::string look = "hostname; readlink /proc/self/ns/pid; stat -f -c %t /proc/self/cwd";
  for (const char* volume :
       {machines::kDatabaseProfile, machines::kDefaults, machines::kDirectMount}) {
    SCOPED_TRACE(volume);
    const std::string share = bed.Share(volume);
    const machines::Outcome write =
        bed.Run(1, {"sh", "-c", look + "; echo from-1 >note"}, {}, share);
    ASSERT_EQ(write.status, 0) << write.output;
    const machines::Outcome read = bed.Run(2, {"sh", "-c", look + "; cat note"}, {}, share);
    ASSERT_EQ(read.status, 0) << read.output;
    const std::vector<std::string> one = SplitLines(write.output), two = SplitLines(read.output);
    ASSERT_EQ(one.size(), 3u) << write.output;
    ASSERT_EQ(two.size(), 4u) << read.output;
    EXPECT_EQ(one[0], "machine1");
    EXPECT_EQ(two[0], "machine2");
    // Each machine a process-ID space of its own, the folder a FUSE mount on both.
    EXPECT_NE(one[1], two[1]);
    EXPECT_EQ(one[2], "65735546");
    EXPECT_EQ(two[2], "65735546");
    EXPECT_EQ(two[3], "from-1");
  }
}

}  // namespace
